#include "moteurs/metadonnees/retrait.hpp"

#include <algorithm>
#include <regex>
#include <system_error>

#include "binaires/localiser.hpp"
#include "catalogue/catalogue.hpp"
#include "commun/produit.hpp"
#include "commun/refus.hpp"
#include "commun/utf8.hpp"
#include "moteurs/images/cadre_outils.hpp"
#include "moteurs/images/conversion.hpp"
#include "moteurs/media/commun.hpp"
#include "moteurs/metadonnees/conteneur_heic.hpp"
#include "moteurs/metadonnees/jpeg_webp.hpp"
#include "moteurs/metadonnees/pdf.hpp"
#include "moteurs/pdf/outils_pdf.hpp"
#include "nommage/chemins.hpp"
#include "nommage/noms.hpp"
#include "nommage/sortie.hpp"
#include "nommage/travail.hpp"

namespace vireol::metadonnees {

namespace fs = std::filesystem;
using options::Modification;
using options::OptionsMetadonnees;

namespace {

constexpr IdOutil id_outil = "removeMetadata";

bool egal_sans_casse(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Checks every edit against what the reader shows of the file, and gives each the reader's
// own key, so that a key typed in another case never writes a second field beside the first.
ResultatVide verifier_modifications(std::vector<Modification>& modifications,
                                    const std::vector<GroupeMetadonnees>& groupes) {
  for (auto& m : modifications) {
    const ChampMetadonnees* trouve = nullptr;
    for (const auto& g : groupes) {
      if (g.id != m.groupe) continue;
      for (const auto& c : g.champs)
        if (c.modifiable && egal_sans_casse(c.cle, m.cle)) {
          trouve = &c;
          break;
        }
      if (trouve) break;
    }
    if (!trouve)
      return echec(
          Erreur::non_pris_en_charge("champ non modifiable : " + m.groupe + " / " + m.cle));
    m.cle = trouve->cle;
  }
  return {};
}

// A picture read as the conversions read it (a HEIC through libheif's decoder), told of
// `fichier`.
ResultatVide lire_image(NumeroTache tache, const fs::path& image, const fs::path& fichier) {
  const auto lue = ESSAYER(image_magick(tache, image));
  return exiger_image_ecrite(tache, lue.chemin(), fichier);
}

// A picture written from `entree` read back whole; one that does not read back is told by what
// reading `entree` itself says, else as what was produced.
ResultatVide relire_image(NumeroTache tache, const fs::path& ecrite, const fs::path& entree) {
  if (lire_image(tache, ecrite, entree).ok()) return {};
  ESSAYER_VIDE(lire_image(tache, entree, entree));
  return echec(refuser(Refus::ImageProduite, entree));
}

// The copy of a PDF keeps every page of its source; a JPEG's or a WebP's, rewritten here, is a
// picture read back whole, and so is any other picture whose fields ExifTool edited (`edite`):
// its byte-for-byte copy alone is taken as it is.
ResultatVide verifier_produit(NumeroTache tache, GenreMetadonnees genre, const fs::path& entree,
                              const fs::path& temporaire, bool edite) {
  if (genre == GenreMetadonnees::Jpeg || genre == GenreMetadonnees::Webp)
    return exiger_image_ecrite(tache, temporaire, entree);
  if (genre == GenreMetadonnees::Image) return edite ? relire_image(tache, temporaire, entree)
                                                     : ResultatVide{};
  if (genre != GenreMetadonnees::Pdf) return {};
  const uint32_t attendues = ESSAYER(nombre_pages_qpdf(tache, entree));
  const auto produites = nombre_pages_qpdf(tache, temporaire);
  const uint32_t n = produites.ok() ? produites.valeur() : 0;
  if (n != attendues) return echec(refuser_pages(entree, n, attendues));
  return {};
}

}  // namespace

std::vector<std::string> arguments_fixes(std::string_view a, std::string_view b, std::string_view c,
                                         std::string_view d, std::string_view e,
                                         std::string_view f) {
  return {std::string(a), std::string(b), std::string(c),
          std::string(d), std::string(e), std::string(f)};
}

std::string valeur_magick(std::string_view valeur) {
  std::string r;
  if (valeur.starts_with('@')) r = "\\";
  for (char c : valeur) {
    if (c == '\\' || c == '%') r += c;
    r += c;
  }
  return r;
}

ResultatV<std::vector<std::string>> arguments_nettoyer_image(NumeroTache tache,
                                                             const fs::path& entree,
                                                             const fs::path& sortie,
                                                             const OptionsMetadonnees& options,
                                                             const ProgrammesMetadonnees& p) {
  std::vector<std::string> a{chemin_magick(entree) + "[0]"};
  if (options.tout_retirer) {
    a.insert(a.end(), {"+profile", "!icc,*"});
    // Every property goes: the text chunks and comments (the group "texte" of the reader), and
    // what ImageMagick would otherwise write back as text, such as the "exif:" and "icc:"
    // properties it read from the file. Only its own "png:" and "jpeg:" notes stay, which it
    // never writes.
    for (const auto& nom : ESSAYER(proprietes_image(tache, entree, p)))
      if (!nom.starts_with("png:") && !nom.starts_with("jpeg:")) a.insert(a.end(), {"+set", nom});
    // zTXt stays allowed: ImageMagick 6 writes no iCCP chunk when both tEXt and zTXt are
    // excluded, and no property is left to write as text.
    a.insert(a.end(), {"-define", "png:exclude-chunk=date,time,exif,text,itxt"});
  }
  for (const auto& m : options.modifications) {
    if (m.groupe != "texte") continue;
    if (m.valeur)
      a.insert(a.end(), {"-set", m.cle, valeur_magick(*m.valeur)});
    else
      a.insert(a.end(), {"+set", m.cle});
  }
  a.push_back(chemin_magick(sortie));
  return a;
}

ResultatVide nettoyer_image(NumeroTache tache, const fs::path& entree, const fs::path& sortie,
                            const OptionsMetadonnees& options, const ProgrammesMetadonnees& p) {
  // Read as the conversions read it (HEIC and AVIF with their alpha channel).
  const auto lue = ESSAYER(image_magick(tache, entree, p.lancer));
  const auto arguments = ESSAYER(arguments_nettoyer_image(tache, lue.chemin(), sortie, options, p));
  // The values of the edits are what the user typed, never places.
  ESSAYER_VIDE(p.lancer(
      tache, "magick", arguments,
      Portee{.lectures = {fs::absolute(lue.chemin())}, .sorties = {fs::absolute(sortie)}}));
  return {};
}

namespace {

// The indexes of the streams of FFprobe's JSON that `retenu` keeps.
template <typename Critere>
std::vector<uint32_t> indices_flux(std::string_view json_ffprobe, Critere retenu) {
  std::vector<uint32_t> indices;
  const auto d = nlohmann::json::parse(json_ffprobe, nullptr, false);
  if (!d.is_object() || !d.contains("streams") || !d["streams"].is_array()) return indices;
  for (const auto& f : d["streams"]) {
    if (!f.is_object() || !f.contains("index") || !f["index"].is_number_unsigned()) continue;
    if (retenu(f)) indices.push_back(f["index"].get<uint32_t>());
  }
  return indices;
}

}  // namespace

std::vector<uint32_t> flux_pochettes(std::string_view json_ffprobe) {
  return indices_flux(json_ffprobe, [](const nlohmann::json& f) {
    const auto disposition = f.find("disposition");
    if (disposition == f.end() || !disposition->is_object()) return false;
    const auto image = disposition->find("attached_pic");
    return image != disposition->end() && *image == 1;
  });
}

std::vector<uint32_t> flux_temps_codes(std::string_view json_ffprobe) {
  return indices_flux(json_ffprobe, [](const nlohmann::json& f) {
    return f.value("codec_type", "") == "data" && f.value("codec_tag_string", "") == "tmcd";
  });
}

std::vector<uint32_t> flux_chapitres(std::string_view json_ffprobe) {
  return indices_flux(json_ffprobe, [](const nlohmann::json& f) {
    const std::string tag = f.value("codec_tag_string", "");
    return f.value("codec_type", "") == "data" && (tag == "text" || tag == "tx3g");
  });
}

std::string ligne_erreur_ffmpeg(std::string_view sortie) {
  // The first line it wrote (with "-v error" it writes nothing else), without the
  // "[mov @ 0x55d0…] " that names the part of FFmpeg and its place in memory.
  static const std::regex contexte(R"(^\[[^\]]* @ 0x[0-9a-fA-F]+\] *)");
  size_t debut = 0;
  while (debut < sortie.size()) {
    const size_t fin = std::min(sortie.find('\n', debut), sortie.size());
    std::string ligne(sortie.substr(debut, fin - debut));
    while (!ligne.empty() && (ligne.back() == '\r' || ligne.back() == ' ')) ligne.pop_back();
    ligne = std::regex_replace(ligne, contexte, "");
    if (!ligne.empty()) return ligne;
    debut = fin + 1;
  }
  return std::string(sortie);
}

std::vector<std::string> arguments_nettoyer_media(const fs::path& entree, const fs::path& sortie,
                                                  const OptionsMetadonnees& options,
                                                  const std::vector<uint32_t>& pochettes,
                                                  const std::vector<uint32_t>& temps_codes,
                                                  const std::vector<uint32_t>& chapitres) {
  // Errors alone on its standard error: what it says of a failure, never its stream map.
  std::vector<std::string> a{"-hide_banner", "-v", "error", "-y", "-i", entree_ffmpeg(entree)};
  const auto copie = arguments_fixes("-map", "0", "-c", "copy", "-fflags", "+bitexact");
  a.insert(a.end(), copie.begin(), copie.end());
  if (options.tout_retirer) {
    // Data streams (where action cameras and drones keep their GPS tracks) go too.
    // So do the cover pictures and the attachments, with their own metadata.
    a.insert(a.end(), {"-map", "-0:d", "-map", "-0:t"});
    for (uint32_t i : pochettes) a.insert(a.end(), {"-map", "-0:" + std::to_string(i)});
    const auto sans =
        arguments_fixes("-map_metadata", "-1", "-map_metadata:s", "-1", "-map_chapters", "-1");
    a.insert(a.end(), sans.begin(), sans.end());
  } else {
    for (const auto* flux : {&temps_codes, &chapitres})
      for (uint32_t i : *flux) a.insert(a.end(), {"-map", "-0:" + std::to_string(i)});
  }
  for (const auto& m : options.modifications) {
    std::string option;
    if (m.groupe == "fichier")
      option = "-metadata";
    else if (m.groupe.starts_with("piste:"))
      option = "-metadata:s:" + m.groupe.substr(6);
    else if (m.groupe.starts_with("chapitre:"))
      option = "-metadata:c:" + m.groupe.substr(9);
    else
      continue;
    a.insert(a.end(), {option, m.cle + "=" + m.valeur.value_or("")});
  }
  a.push_back(sortie_ffmpeg(sortie));
  return a;
}

ResultatVide nettoyer_media(NumeroTache tache, const fs::path& entree, const fs::path& sortie,
                            const OptionsMetadonnees& options, const ProgrammesMetadonnees& p) {
  // A file FFprobe cannot read is refused by name, as every audio and video tool refuses it.
  const InfosMedia source = ESSAYER(sonder_source(tache, entree));
  const auto capture =
      ESSAYER(p.lancer(tache, "ffprobe",
                       {"-v", "error", "-show_entries",
                        "stream=index,codec_type,codec_tag_string:stream_disposition=attached_pic",
                        "-of", "json", entree_ffmpeg(entree)},
                       Portee{.lectures = {sortie_ffmpeg(entree)}}));
  // The values of the edits are what the user typed, never places.
  auto copie = p.lancer(
      tache, "ffmpeg",
      arguments_nettoyer_media(entree, sortie, options, flux_pochettes(capture.sortie_standard),
                               flux_temps_codes(capture.sortie_standard),
                               flux_chapitres(capture.sortie_standard)),
      Portee{.lectures = {sortie_ffmpeg(entree)}, .sorties = {sortie_ffmpeg(sortie)}});
  if (!copie.ok()) {
    Erreur e = std::move(copie).erreur();
    // (A full disk is told as such further on, from the whole of it.)
    if (auto* ffmpeg = std::get_if<Erreur::Echec>(&e.genre);
        ffmpeg && ffmpeg->signal == 0 &&
        ffmpeg->sortie.find("No space left on device") == std::string::npos)
      ffmpeg->sortie = ligne_erreur_ffmpeg(ffmpeg->sortie);
    return echec(std::move(e));
  }
  // Every stream is copied: the copy lasts as long as the source, measured the same way.
  const double attendue = duree_ecrite(tache, entree).value_or(source.duree);
  return verifier_duree(tache, sortie, attendue, tolerance_duree(source), entree);
}

ResultatVide nettoyer_fichier(NumeroTache tache, GenreMetadonnees genre, const fs::path& entree,
                              const fs::path& sortie, const OptionsMetadonnees& options) {
  switch (genre) {
    case GenreMetadonnees::Jpeg:
      return nettoyer_jpeg(entree, sortie, options);
    case GenreMetadonnees::Webp:
      return nettoyer_webp(entree, sortie, options);
    case GenreMetadonnees::Media:
      return nettoyer_media(tache, entree, sortie, options);
    case GenreMetadonnees::Pdf:
      return nettoyer_pdf(tache, entree, sortie, options);
    case GenreMetadonnees::Image: {
      std::error_code ec;
      fs::copy_file(entree, sortie, fs::copy_options::overwrite_existing, ec);
      if (ec) return echec(Erreur::io(ec));
      return {};
    }
  }
  return {};
}

ResultatVide modifier_champs_exif(NumeroTache tache, const fs::path& sortie,
                                  const std::vector<Modification>& modifications,
                                  const LanceurExiftool& exiftool) {
  std::vector<std::string> a{"-overwrite_original", "-m"};
  for (const auto& m : modifications) {
    const std::string cle =
        m.cle.size() > 5 && m.cle.starts_with("exif:") ? m.cle.substr(5) : m.cle;
    a.push_back("-EXIF:" + cle + "=" + m.valeur.value_or(""));
  }
  // The file rewritten in place; the values are what the user typed, never places.
  const std::string fichier = ESSAYER(chemin_texte(sortie));
  a.push_back(fichier);
  const auto capture = ESSAYER(exiftool(tache, a, Portee{.sorties = {fichier}}));
  const std::string erreurs = utf8_avec_remplacement(capture.erreur_standard);
  size_t debut = 0;
  while (debut < erreurs.size()) {
    size_t fin = erreurs.find('\n', debut);
    if (fin == std::string::npos) fin = erreurs.size();
    std::string_view ligne(erreurs.data() + debut, fin - debut);
    if (ligne.ends_with('\r')) ligne.remove_suffix(1);
    if (ligne.starts_with("Warning:") && ligne.find("[minor]") == std::string_view::npos) {
      std::string_view reste = ligne.substr(8);
      const auto a_garder = reste.find_first_not_of(" \t\f\v");
      reste = a_garder == std::string_view::npos ? std::string_view() : reste.substr(a_garder);
      while (!reste.empty() &&
             std::string_view(" \t\f\v").find(reste.back()) != std::string_view::npos)
        reste.remove_suffix(1);
      return echec(
          Erreur::non_pris_en_charge("valeur refusée par ExifTool : " + std::string(reste)));
    }
    debut = fin + 1;
  }
  return {};
}

namespace {

// Writes an output with `ecrire` and reads it back with `verifier`. With EXIF edits, the file is
// written under a name of its own in a work folder ("image.<ext>": ExifTool takes its file names
// as text, which the user's may not be), edited there by ExifTool, read back, and only then moved
// onto `destination`. ExifTool failing on the file written is told of the output, as a failure
// to read it back is.
ResultatVide ecrire_avec_exif(NumeroTache tache, const fs::path& entree,
                              const fs::path& destination,
                              const std::vector<Modification>& modifications_exif,
                              const std::function<ResultatVide(const fs::path&)>& ecrire,
                              const std::function<ResultatVide(const fs::path&)>& verifier) {
  if (modifications_exif.empty()) {
    ESSAYER_VIDE(ecrire(destination));
    return verifier(destination);
  }
  const auto atelier = ESSAYER(creer_dossier_travail());
  const fs::path copie = atelier.chemin() / ("image" + destination.extension().string());
  ESSAYER_VIDE(ecrire(copie));
  if (auto modifie = modifier_champs_exif(tache, copie, modifications_exif); !modifie.ok())
    return echec(refus_sur_echec(modifie.erreur(), Refus::ImageProduite, entree));
  // Read back as ExifTool left it: its own file, nothing in its place.
  ESSAYER_VIDE(verifier_intermediaire(copie, Refus::ImageProduite, entree));
  ESSAYER_VIDE(verifier(copie));
  return placer_produit(copie)(destination);
}

// A picture ImageMagick writes again; what it wrote is read back, and an input it cannot read
// is named.
ResultatV<fs::path> sortie_par_magick(ContexteTache& tache, const fs::path& entree,
                                      const OptionsMetadonnees& options,
                                      const std::vector<Modification>& modifications_exif) {
  auto ecrite = creer_sortie_image(
      tache, entree, id_outil, extension_sortie_image(entree),
      [&](const fs::path& destination) -> ResultatVide {
        return ecrire_avec_exif(
            tache.id(), entree, destination, modifications_exif,
            [&](const fs::path& f) { return nettoyer_image(tache.id(), entree, f, options); },
            [&](const fs::path& f) { return exiger_image_ecrite(tache.id(), f, entree); });
      });
  if (!ecrite.ok())
    return echec(expliquer_echec_image(tache.id(), {entree}, std::move(ecrite).erreur()));
  return std::move(ecrite).valeur();
}

// Any other file, cleaned into a temporary file and checked before it takes the output's name.
ResultatV<fs::path> sortie_nettoyee(ContexteTache& tache, GenreMetadonnees genre,
                                    const fs::path& entree, const OptionsMetadonnees& options,
                                    const std::vector<Modification>& modifications_exif) {
  const auto extension = extension_de(entree.string());
  fs::path sortie = ESSAYER(
      nom_libre(nom_sortie(entree, id_outil,
                           extension ? std::optional<std::string_view>(*extension) : std::nullopt),
                false));
  auto ecrit = ecrire_sortie(tache, sortie, [&](const fs::path& temporaire) -> ResultatVide {
    return ecrire_avec_exif(
        tache.id(), entree, temporaire, modifications_exif,
        [&](const fs::path& f) { return nettoyer_fichier(tache.id(), genre, entree, f, options); },
        [&](const fs::path& f) {
          return verifier_produit(tache.id(), genre, entree, f, !modifications_exif.empty());
        });
  });
  if (!ecrit.ok())
    return echec(genre == GenreMetadonnees::Media ? refus_programme_media(ecrit.erreur(), entree)
                                                  : ecrit.erreur());
  return sortie;
}

// A HEIC without its metadata items, its coded pictures kept as they are (never encoded again),
// read back before it is kept. A file whose container does not parse is refused as unreadable;
// a copy that does not read back, by what reading the file itself says, else as what was
// produced.
ResultatV<fs::path> sortie_heic(ContexteTache& tache, const fs::path& entree) {
  fs::path sortie = ESSAYER(nom_libre(nom_sortie(entree, id_outil, "heic"), false));
  ESSAYER_VIDE(ecrire_sortie(tache, sortie, [&](const fs::path& temporaire) -> ResultatVide {
    if (auto r = nettoyer_heic(entree, temporaire); !r.ok())
      return echec(r.erreur().est_non_pris_en_charge() ? refuser(Refus::ImageIllisible, entree)
                                                       : r.erreur());
    return relire_image(tache.id(), temporaire, entree);
  }));
  return sortie;
}

}  // namespace

ResultatV<std::vector<fs::path>> retirer_metadonnees(ContexteTache& tache,
                                                     const std::vector<fs::path>& fichiers,
                                                     const nlohmann::json& json_options,
                                                     const RappelProgression& rappel) {
  auto options = ESSAYER(options::decoder_options_metadonnees(id_outil, json_options));
  if (fichiers.size() > 1 && !options.modifications.empty())
    return echec(Erreur::non_pris_en_charge("modifier des champs demande un seul fichier"));
  const bool route_magick = options.tout_retirer ||
                            std::any_of(options.modifications.begin(), options.modifications.end(),
                                        [](const Modification& m) { return m.groupe == "texte"; });

  std::vector<fs::path> sorties;
  for (size_t i = 0; i < fichiers.size(); ++i) {
    const fs::path& entree = fichiers[i];
    const auto genre = ESSAYER(genre_metadonnees(entree));
    if (genre == GenreMetadonnees::Media) (void)ESSAYER(sonder_media(tache.id(), entree));
    if (!options.modifications.empty())
      ESSAYER_VIDE(verifier_modifications(options.modifications,
                                          ESSAYER(lire_metadonnees(tache.id(), entree))));
    std::vector<Modification> modifications_exif;
    for (const auto& m : options.modifications)
      if (m.groupe == "exif") modifications_exif.push_back(m);

    fs::path sortie;
    if (genre == GenreMetadonnees::Image && options.tout_retirer && modifications_exif.empty() &&
        extension_de(entree.string()) == "heic")
      sortie = ESSAYER(sortie_heic(tache, entree));
    else if (genre == GenreMetadonnees::Image && route_magick)
      sortie = ESSAYER(sortie_par_magick(tache, entree, options, modifications_exif));
    else
      sortie = ESSAYER(sortie_nettoyee(tache, genre, entree, options, modifications_exif));
    sorties.push_back(sortie);
    if (rappel) rappel(static_cast<float>(i + 1) / static_cast<float>(fichiers.size()));
  }
  return sorties;
}

}  // namespace vireol::metadonnees
