/*
 * Shrinks images by running encoding passes and measuring what each one wrote. compresser_images
 * decodes the options, derives a byte target for each input and hands the file to
 * compresser_une_image, which prepares a readable source and gives chercher_compression a callback
 * that writes one pass and returns its size. The search touches no files itself: it adjusts a
 * ParametresPasse, which arguments_compression turns into ImageMagick arguments. The output of the
 * last pass is the result, so the search has to end on the settings it wants kept.
 */
#include "moteurs/images/compression.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "catalogue/catalogue.hpp"
#include "commun/produit.hpp"
#include "commun/refus.hpp"
#include "moteurs/images/cadre_outils.hpp"
#include "nommage/contexte_tache.hpp"
#include "nommage/travail.hpp"

namespace vireol {

namespace fs = std::filesystem;
using options::OptionsCompressionImage;
using options::Prereglage;

namespace {

// The largest value makes an output that cannot be measured count as over the target, so the
// search goes on instead of accepting it.
constexpr uint64_t illisible = std::numeric_limits<uint64_t>::max();

uint32_t qualite_de_depart(std::string_view extension, Prereglage prereglage) {
  const bool fort = prereglage == Prereglage::fort;
  if (extension == "jpg") return fort ? 62 : 82;
  if (extension == "webp") return fort ? 60 : 80;
  if (extension == "avif") return fort ? 42 : 60;
  // PNG, TIFF and HEIC land here. The 85 matters for TIFF: it is the threshold at which
  // arguments_compression picks lossless Zip over JPEG.
  return fort ? 70 : 85;
}

uint64_t taille_fichier(const fs::path& chemin) {
  std::error_code ec;
  auto taille = fs::file_size(chemin, ec);
  return ec ? illisible : taille;
}

}  // namespace

std::optional<uint64_t> cible_compression(const OptionsCompressionImage& options,
                                          uint64_t taille_entree) {
  if (options.octets) return *options.octets;
  if (!options.reduction) return std::nullopt;
  double r = *options.reduction;
  // std::clamp lets NaN through, and converting NaN to an integer is undefined, so it becomes a
  // reduction of 0 first.
  if (std::isnan(r)) r = 0;
  r = std::clamp(r, 0.0, 99.0);
  // With 1,000,000 bytes and a reduction of 60, the target is 400,000. The cap of 99 keeps the
  // factor above zero.
  return static_cast<uint64_t>(static_cast<double>(taille_entree) * (1 - r / 100));
}

std::vector<std::string> arguments_compression(const fs::path& entree, const fs::path& destination,
                                               const OptionsCompressionImage& options,
                                               const ParametresPasse& passe) {
  std::vector<std::string> a{premiere_image_magick(entree)};
  if (options.cote && *options.cote != 0) {
    const std::string cote = std::to_string(*options.cote);
    // The ">" flag only shrinks pictures larger than the box and keeps their proportions; smaller
    // ones are not enlarged.
    a.insert(a.end(), {"-resize", cote + "x" + cote + ">"});
  }
  // This second resize applies after the first, so the percentage is taken from the already
  // bounded size. A scale of 0.475 is written "47.500%".
  if (passe.echelle < 1) {
    char texte[64];
    std::snprintf(texte, sizeof texte, "%.3f%%", passe.echelle * 100);
    a.insert(a.end(), {"-resize", texte});
  }
  const std::string extension = extension_de(destination.string()).value_or("");
  const bool fort = options.prereglage == Prereglage::fort;
  const std::string qualite = std::to_string(passe.qualite);
  if (extension == "jpg") {
    a.insert(a.end(), {"-sampling-factor", fort ? "4:2:0" : "4:2:2", "-interlace", "JPEG",
                       "-quality", qualite});
  } else if (extension == "png") {
    if (passe.palette)
      a.insert(a.end(), {"-dither", "FloydSteinberg", "-colors", std::to_string(passe.couleurs)});
    // PNG is lossless and takes no quality here; only the palette and the scale can make it
    // smaller.
    a.insert(a.end(), {"-depth", "8", "-define", "png:compression-level=9", "-define",
                       "png:compression-filter=5"});
  } else if (extension == "webp") {
    a.insert(a.end(), {"-quality", qualite, "-define", "webp:method=6"});
  } else if (extension == "avif") {
    a.insert(a.end(), {"-quality", qualite});
  } else if (extension == "tiff") {
    // Outside the fort preset, the first pass has quality 85 and is written losslessly. The search
    // then starts from 84 or less, which switches the TIFF to JPEG.
    if (!fort && passe.qualite >= 85)
      a.insert(a.end(), {"-compress", "Zip"});
    else
      a.insert(a.end(), {"-compress", "JPEG", "-quality", qualite});
  }
  const std::string sortie = chemin_magick(destination);
  // The PNG8: prefix forces an indexed file, whatever format the extension alone would give.
  a.push_back(extension == "png" && passe.palette ? "PNG8:" + sortie : sortie);
  return a;
}

ResultatVide magick_compresser(NumeroTache tache, const fs::path& entree, const fs::path& destination,
                               const OptionsCompressionImage& options, const ParametresPasse& passe,
                               const LanceurProgramme& lancer) {
  return lancer_magick(tache, arguments_compression(entree, destination, options, passe),
                       portee_magick({entree}, {destination}), lancer);
}

ResultatVide chercher_compression(std::string_view extension, Prereglage prereglage,
                                  std::optional<uint64_t> cible, const PasseCompression& passe) {
  // libheif's encoders write HEIC and AVIF at a fixed quality.
  const bool heic = extension == "heic" || extension == "avif";
  const uint32_t q = qualite_de_depart(extension, prereglage);
  ParametresPasse p{!heic && extension == "png" && prereglage == Prereglage::fort, 256, 1, q};
  uint64_t taille = ESSAYER(passe(p));
  // Without a target, the preset's first pass is the result, and its size is not looked at.
  if (!cible || taille <= *cible) return {};

  bool qualite_trouvee = false;
  if (heic) {
    // The HEIC writer encodes at a fixed quality: only the size helps.
  } else if (extension != "png") {
    // Binary search for the highest quality that meets the target, below the starting quality that
    // has just failed. For a JPEG starting at 82 the range is 5 to 81, so 43 is tried first: if it
    // fits, 44 to 81 remains, otherwise 5 to 42.
    uint32_t bas = 5, haut = q - 1;
    std::optional<uint32_t> meilleure;
    while (bas <= haut) {
      const uint32_t milieu = (bas + haut) / 2;
      p.qualite = milieu;
      taille = ESSAYER(passe(p));
      if (taille <= *cible) {
        meilleure = milieu;
        bas = milieu + 1;
      } else if (milieu == 5) {
        break;
      } else {
        haut = milieu - 1;
      }
    }
    // The last quality tried may not be the best one that fitted, so the chosen value is set again
    // and the loop below writes it once more. If none fitted, scaling starts from the floor of 5.
    p.qualite = meilleure.value_or(5);
    qualite_trouvee = meilleure.has_value();
  } else {
    p.palette = true;
    // Returning at the first fit keeps the largest palette that meets the target, and that pass is
    // already the one on disk. If even 8 colours are too many, scaling continues with 8.
    for (uint32_t couleurs : {256u, 128u, 64u, 32u, 16u, 8u}) {
      p.couleurs = couleurs;
      taille = ESSAYER(passe(p));
      if (taille <= *cible) return {};
    }
  }

  for (int i = 0; i < 8; ++i) {
    taille = ESSAYER(passe(p));
    // A quality known to fit needs only this one rewriting pass, with no scaling.
    if (taille <= *cible || qualite_trouvee) return {};
    // Bytes grow roughly with the pixel count, hence with the square of the scale. For a target of
    // 250,000 and a result of 1,000,000 the ratio is 0.5, and the 0.95 margin gives a factor of
    // 0.475. The bounds make each step shrink the sides by at least 10% and at most 70%, even when
    // the size was unreadable.
    const double rapport = std::sqrt(static_cast<double>(*cible) / static_cast<double>(taille));
    p.echelle *= std::min(0.9, std::max(0.3, 0.95 * rapport));
  }
  // After eight passes the last output stands, even if it is still above the target.
  return {};
}

ResultatVide compresser_une_image(NumeroTache tache, const fs::path& source,
                                  const fs::path& destination,
                                  const OptionsCompressionImage& options,
                                  std::optional<uint64_t> cible,
                                  const ProgrammesImage& programmes) {
  const std::string extension = extension_de(destination.string()).value_or("");
  // The picture is read as the conversions read it (HEIC and AVIF with their alpha channel); an
  // AVIF is written by libheif's encoder (ImageMagick 6 would drop its alpha channel), like a
  // HEIC.
  const auto lue = ESSAYER(image_magick(tache, source, programmes.lancer));
  // This path may lie in a temporary folder held by lue, so lue has to live until the last pass is
  // done.
  const fs::path& entree = lue.chemin();
  // A scaled pass keeps at least one pixel on each side: a target that only a smaller picture
  // would meet cannot be met (the picture's size is read once, at the first scaled pass).
  std::optional<uint32_t> plus_petit_cote;
  auto garder_un_pixel = [&](const ParametresPasse& p) -> ResultatVide {
    if (p.echelle >= 1 || !cible) return {};
    if (!plus_petit_cote) {
      const auto d = ESSAYER(dimensions_image(tache, entree, programmes.lancer));
      plus_petit_cote = std::min(d.largeur, d.hauteur);
    }
    // A refusal here goes back through the pass callback as an error and ends the search before
    // anything is drawn at that scale.
    if (p.echelle * *plus_petit_cote < 1) return echec(refuser_taille(source, *cible));
    return {};
  };
  if (extension != "heic" && extension != "avif") {
    // Each pass writes straight onto destination, so no move is needed when the search ends.
    return chercher_compression(
        extension, options.prereglage, cible, [&](const ParametresPasse& p) -> ResultatV<uint64_t> {
          ESSAYER_VIDE(garder_un_pixel(p));
          ESSAYER_VIDE(
              magick_compresser(tache, entree, destination, options, p, programmes.lancer));
          return taille_fichier(destination);
        });
  }
  auto dossier = ESSAYER(creer_dossier_travail());
  const fs::path png = dossier.chemin() / "passe.png";
  const fs::path heic = dossier.chemin() / ("image." + extension);
  ESSAYER_VIDE(chercher_compression(
      extension, options.prereglage, cible, [&](const ParametresPasse& p) -> ResultatV<uint64_t> {
        ESSAYER_VIDE(garder_un_pixel(p));
        // The .png name selects the PNG branch of arguments_compression. The quality therefore has
        // no effect, and the scale is what changes between passes.
        ESSAYER_VIDE(magick_compresser(tache, entree, png, options, p, programmes.lancer));
        // The encoders read ImageMagick's own picture; the last pass's output makes way (this
        // process writes a new one, never over a name).
        ESSAYER_VIDE(verifier_intermediaire(png, Refus::ImageProduite, source));
        std::error_code ec;
        fs::remove(heic, ec);
        ESSAYER_VIDE(convertir_image(tache, png, extension, heic, programmes));
        return taille_fichier(heic);
      }));
  // The encoded file leaves the work folder only once the search has succeeded, so destination
  // receives no intermediate pass.
  return placer_produit(heic)(destination);
}

ResultatV<std::vector<fs::path>> compresser_images(ContexteTache& tache,
                                                   const std::vector<fs::path>& fichiers,
                                                   const nlohmann::json& options_json,
                                                   const RappelProgression& progression) {
  const auto options =
      ESSAYER(options::decoder_options_compression_image("compress", options_json));
  std::vector<fs::path> sorties;
  for (size_t i = 0; i < fichiers.size(); ++i) {
    const fs::path& entree = fichiers[i];
    std::error_code ec;
    const uint64_t taille = fs::file_size(entree, ec);
    // The first failure ends the whole batch with an error, and the paths of outputs already
    // finished are not returned.
    if (ec) return echec(Erreur::io(ec));
    const auto cible = cible_compression(options, taille);
    const std::string extension = extension_sortie_image(entree);
    auto sortie = ESSAYER(creer_sortie_directe(
        tache, entree, "compress", extension, [&](const fs::path& destination) -> ResultatVide {
          ESSAYER_VIDE(compresser_une_image(tache.id(), entree, destination, options, cible));
          // Sizes are compared only when the format is unchanged. An SVG written as PNG stays even
          // if it is larger, since the input could not stand in for it.
          if (extension_de(entree.string()) != extension) return {};
          return garder_le_plus_petit(entree, destination);
        }));
    sorties.push_back(std::move(sortie));
    if (progression) progression(static_cast<float>(i + 1) / static_cast<float>(fichiers.size()));
  }
  return sorties;
}

}  // namespace vireol
