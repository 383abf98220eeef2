#include "moteurs/images/conversion.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "catalogue/catalogue.hpp"
#include "commun/lecture_ecriture.hpp"
#include "commun/produit.hpp"
#include "commun/refus.hpp"
#include "commun/utf8.hpp"
#include "moteurs/images/fichiers.hpp"
#include "moteurs/images/heic.hpp"
#include "moteurs/images/svg_pdf.hpp"
#include "nommage/chemins.hpp"
#include "nommage/liens_travail.hpp"
#include "nommage/noms.hpp"
#include "nommage/travail.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

fs::path absolu(const fs::path& chemin) {
  std::error_code code;
  fs::path resultat = fs::absolute(chemin, code);
  return code ? chemin : resultat;
}

// The first frame or page of a picture.
std::string premiere_image(const fs::path& chemin) { return chemin_magick(chemin) + "[0]"; }

bool contient(const std::vector<std::string>& liste, std::string_view nom) {
  return std::find(liste.begin(), liste.end(), nom) != liste.end();
}

struct Taille {
  uint32_t largeur = 0;
  uint32_t hauteur = 0;
};

uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Width and height from the header chunk of the PNG file that ImageMagick wrote from `source`
// (bytes 16 to 23).
ResultatV<Taille> taille_png(const fs::path& png, const fs::path& source) {
  auto octets = ESSAYER(lire_debut(png, 24));
  if (octets.size() < 24) return echec(refuser(Refus::ImageProduite, source));
  return Taille{be32(octets.data() + 16), be32(octets.data() + 20)};
}

// A normalised PNG (and its alpha picture) encoded as HEIC, with the source's RGB profile and,
// when ExifTool is there, the EXIF data of `origine` less the orientation (the pixels are
// already turned). `entree` is the picture read: `origine` itself, or its decoded copy.
ResultatVide vers_heic(NumeroTache tache, const fs::path& entree, const fs::path& origine,
                       const fs::path& sortie, const ProgrammesImage& programmes) {
  auto capture = ESSAYER(programmes.lancer(
      tache, "magick", {"identify", "-format", "%[opaque] %[profiles]", premiere_image(entree)},
      portee_magick({entree})));
  const SondeImage sonde = lire_sonde(utf8_avec_remplacement(capture.sortie_standard));

  auto dossier = ESSAYER(creer_dossier_travail());
  const fs::path image = dossier.chemin() / "image.png";
  const fs::path alpha = dossier.chemin() / "alpha.png";
  const fs::path profil = dossier.chemin() / "profil.icc";

  ESSAYER_VIDE(programmes.lancer(
      tache, "magick", arguments_png_normalise(entree, sonde.transparence, image, alpha),
      portee_magick({entree}, {image, alpha})));
  // Read here and by FFmpeg: ImageMagick's own pictures, nothing it left in their place.
  ESSAYER_VIDE(verifier_intermediaire(image, Refus::ImageProduite, origine));
  if (sonde.transparence)
    ESSAYER_VIDE(verifier_intermediaire(alpha, Refus::ImageProduite, origine));

  std::optional<Octets> icc;
  if (contient(sonde.profils, "icc")) {
    ESSAYER_VIDE(programmes.lancer(tache, "magick",
                                   {premiere_image(entree), "icc:" + chemin_magick(profil)},
                                   portee_magick({entree}, {profil})));
    ESSAYER_VIDE(verifier_intermediaire(profil, Refus::ImageProduite, origine));
    const std::string octets = ESSAYER(lire_produit_borne(profil));
    icc = profil_rgb(Octets(octets.begin(), octets.end()));
  }

  const Taille taille = ESSAYER(taille_png(image, origine));
  ESSAYER_VIDE(ecrire_heic(tache, image, taille.largeur, taille.hauteur,
                           sonde.transparence ? std::optional(alpha) : std::nullopt, icc, sortie,
                           programmes.lancer));

  if (contient(sonde.profils, "exif") && programmes.present("exiftool")) {
    // ExifTool reads "%f", "%d"... in the source of -tagsFromFile as parts of the target's name
    // (with no escape), so it reads the source through a link of a fixed name.
    const fs::path source = dossier.chemin() / "source";
    ESSAYER_VIDE(creer_lien_travail(absolu(origine), source));
    auto texte_entree = ESSAYER(chemin_texte(source));
    auto texte_sortie = ESSAYER(chemin_texte(absolu(sortie)));
    // ExifTool failing on the HEIC just written is told of what was produced, as its reading
    // back is.
    auto copie = programmes.exiftool(
        tache,
        {"-overwrite_original", "-m", "-tagsFromFile", texte_entree, "-EXIF:all",
         "--EXIF:Orientation", texte_sortie},
        portee_magick({source}, {fs::path(texte_sortie)}));
    if (!copie.ok()) return echec(refus_sur_echec(copie.erreur(), Refus::ImageProduite, origine));
  }
  return {};
}

// AVIF through libheif's encoder, which keeps the alpha channel that ImageMagick 6 drops: the
// first frame, turned upright, as an 8-bit RGBA PNG in the work folder, then encoded. The
// encoder fails only on what ImageMagick wrote from `origine`.
ResultatVide vers_avif(NumeroTache tache, const fs::path& entree, const fs::path& origine,
                       const fs::path& dossier, const fs::path& sortie,
                       const ProgrammesImage& programmes) {
  const fs::path image = dossier / "image.png";
  ESSAYER_VIDE(programmes.lancer(tache, "magick", arguments_png_avif(entree, image),
                                 portee_magick({entree}, {image})));
  // The encoder is given ImageMagick's own PNG file only (it may abort on anything else).
  ESSAYER_VIDE(verifier_intermediaire(image, Refus::ImageProduite, origine));
  constexpr std::string_view signature_png = "\x89PNG\r\n\x1a\n";
  const auto debut = ESSAYER(lire_debut(image, signature_png.size()));
  if (!std::equal(signature_png.begin(), signature_png.end(), debut.begin(), debut.end(),
                  [](char a, uint8_t b) { return uint8_t(a) == b; }))
    return echec(refuser(Refus::ImageProduite, origine));
  auto encodage = programmes.lancer(tache, "heif-enc",
                                    {"-A", "-o", absolu(sortie).native(), absolu(image).native()},
                                    portee_magick({image}, {sortie}));
  if (!encodage.ok())
    return echec(refus_sur_echec(encodage.erreur(), Refus::ImageProduite, origine));
  return {};
}

}  // namespace

bool decode_par_libheif(std::string_view source) { return source == "heic" || source == "avif"; }

ResultatV<fs::path> decoder_par_libheif(NumeroTache tache, const fs::path& entree,
                                        const fs::path& dossier, const LanceurProgramme& lancer) {
  fs::path lue = dossier / "source.png";
  ESSAYER_VIDE(lancer(tache, "heif-convert", {absolu(entree).native(), absolu(lue).native()},
                      portee_magick({entree}, {lue})));
  // A file of several pictures is written as "source-1.png", "source-2.png"...: the first one
  // is read, as the first frame of any other source.
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(lue, ec))) lue = dossier / "source-1.png";
  return lue;
}

bool nom_lu_comme_motif(const fs::path& chemin) {
  return absolu(chemin).native().find_first_of("[]*?{}") != std::string::npos;
}

ResultatV<SourceMagick> source_magick(const fs::path& fichier) {
  if (!nom_lu_comme_motif(fichier)) return SourceMagick(fichier);
  auto dossier = ESSAYER(creer_dossier_travail());
  const std::string cle = extension_de(fichier.native()).value_or("");
  fs::path lien = dossier.chemin() / (cle.empty() ? "source" : "source." + cle);
  ESSAYER_VIDE(creer_lien_travail(absolu(fichier), lien));
  return SourceMagick(std::move(lien), std::move(dossier));
}

ResultatV<SourceMagick> image_magick(NumeroTache tache, const fs::path& fichier,
                                     const LanceurProgramme& lancer) {
  const std::string cle = extension_de(fichier.native()).value_or("");
  if (cle == "svg") {
    auto dossier = ESSAYER(creer_dossier_travail());
    fs::path dessin = dossier.chemin() / "source.png";
    ESSAYER_VIDE(svg_vers_png(tache, fichier, dessin));
    return SourceMagick(std::move(dessin), std::move(dossier));
  }
  if (!decode_par_libheif(cle)) return source_magick(fichier);
  auto dossier = ESSAYER(creer_dossier_travail());
  auto lue = decoder_par_libheif(tache, fichier, dossier.chemin(), lancer);
  if (!lue.ok()) return echec(refus_sur_echec(lue.erreur(), Refus::ImageIllisible, fichier));
  // What ImageMagick is given to read: the decoder's own picture, nothing it left in its place.
  // Every road reads what the decoder wrote: anything but a whole PNG (nothing, an empty or a
  // cut file) is what it produced, told of the user's file.
  ESSAYER_VIDE(verifier_intermediaire(lue.valeur(), Refus::ImageProduite, fichier));
  if (fichier_image_entier(lue.valeur()) != true)
    return echec(refuser(Refus::ImageProduite, fichier));
  return SourceMagick(std::move(lue).valeur(), std::move(dossier));
}

std::vector<std::string> arguments_png_avif(const fs::path& entree, const fs::path& image) {
  return {premiere_image(entree),         "-auto-orient", "-colorspace", "sRGB", "-depth", "8",
          "png32:" + chemin_magick(image)};
}

Portee portee_magick(const std::vector<fs::path>& lectures, const std::vector<fs::path>& sorties) {
  Portee portee;
  for (const auto& lecture : lectures) portee.lectures.push_back(absolu(lecture));
  for (const auto& sortie : sorties) portee.sorties.push_back(absolu(sortie));
  return portee;
}

std::string chemin_magick(const fs::path& chemin) {
  const fs::path complet = absolu(chemin);
  std::string texte;
  for (char c : complet.native()) {
    texte.push_back(c);
    if (c == '%') texte.push_back('%');
  }
  return texte;
}

std::optional<Octets> profil_rgb(Octets icc) {
  constexpr std::string_view rgb = "RGB ";
  if (icc.size() < 20 || !std::equal(rgb.begin(), rgb.end(), icc.begin() + 16)) return std::nullopt;
  return icc;
}

SondeImage lire_sonde(std::string_view texte) {
  SondeImage sonde;
  constexpr std::string_view faux = "false";
  sonde.transparence =
      texte.size() >= faux.size() &&
      std::equal(faux.begin(), faux.end(), texte.begin(), [](char attendu, char lu) {
        return attendu == (lu >= 'A' && lu <= 'Z' ? char(lu - 'A' + 'a') : lu);
      });

  auto blanc = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::vector<std::string_view> mots;
  size_t i = 0;
  while (i < texte.size() && mots.size() < 2) {
    while (i < texte.size() && blanc(texte[i])) ++i;
    size_t debut = i;
    while (i < texte.size() && !blanc(texte[i])) ++i;
    if (i > debut) mots.push_back(texte.substr(debut, i - debut));
  }
  std::string_view noms = mots.size() >= 2 ? mots[1] : std::string_view();
  for (;;) {
    size_t virgule = noms.find(',');
    sonde.profils.emplace_back(noms.substr(0, virgule));
    if (virgule == std::string_view::npos) break;
    noms.remove_prefix(virgule + 1);
  }
  return sonde;
}

ResultatV<std::vector<std::string>> unites_densite(NumeroTache tache,
                                                   const std::vector<fs::path>& images,
                                                   const LanceurProgramme& lancer) {
  std::vector<std::string> arguments{"identify", "-format", "%U\n"};
  for (const auto& image : images) arguments.push_back(premiere_image(image));
  const auto capture = ESSAYER(lancer(tache, "magick", arguments, portee_magick(images)));
  std::vector<std::string> unites;
  std::string_view texte = capture.sortie_standard;
  while (!texte.empty()) {
    const size_t fin = texte.find('\n');
    unites.emplace_back(texte.substr(0, fin));
    if (fin == std::string_view::npos) break;
    texte.remove_prefix(fin + 1);
  }
  return unites;
}

std::vector<std::string> densite_page(std::string_view unite) {
  if (unite != "Undefined") return {};
  // Set on the picture itself: a "-density" setting would size every page of the document.
  return {"-set", "density", "72", "-set", "units", "PixelsPerInch"};
}

std::vector<std::string> arguments_conversion(const fs::path& entree, std::string_view source,
                                              std::string_view cible, const fs::path& sortie,
                                              std::string_view unite) {
  std::vector<std::string> arguments;
  // Every page of a TIFF becomes a page of the PDF. The whole file is read as it is named
  // (no frame selector, so no pattern in the name is interpreted).
  if (cible == "pdf" && source == "tiff")
    arguments.push_back(absolu(entree).native());
  else
    arguments.push_back(premiere_image(entree));
  arguments.push_back("-auto-orient");
  if (cible == "pdf") {
    const auto densite = densite_page(unite);
    arguments.insert(arguments.end(), densite.begin(), densite.end());
  }
  if (cible == "jpg") {
    for (const char* a : {"-background", "white", "-alpha", "remove", "-alpha", "off"})
      arguments.push_back(a);
  }
  arguments.push_back(chemin_magick(sortie));
  return arguments;
}

std::vector<std::string> arguments_png_normalise(const fs::path& entree, bool transparence,
                                                 const fs::path& image, const fs::path& alpha) {
  std::vector<std::string> arguments{premiere_image(entree), "-auto-orient", "-colorspace",
                                     "sRGB", "-depth", "8"};
  auto ajouter = [&](std::initializer_list<std::string> liste) {
    arguments.insert(arguments.end(), liste.begin(), liste.end());
  };
  if (transparence) {
    ajouter({"(", "+clone", "-alpha", "extract", "-colorspace", "gray", "-write",
             chemin_magick(alpha), "+delete", ")", "-background", "white", "-alpha",
             "background", "-alpha", "off"});
  } else {
    ajouter({"-background", "white", "-alpha", "remove", "-alpha", "off"});
  }
  arguments.push_back("png24:" + chemin_magick(image));
  return arguments;
}

namespace {

// The chunk walk of rendre_xmp_webp_lisible over the bytes `o` reads (o.taille(), o.lire(p, n)
// into a buffer, false past what it holds) and changes (o.changer(p, octet)).
template <typename Acces>
void marquer_xmp_webp(Acces& o) {
  uint8_t tete[12];
  const uint64_t taille = o.taille();
  const auto est = [](const uint8_t* octets, std::string_view code) {
    return std::equal(code.begin(), code.end(), octets,
                      [](char a, uint8_t b) { return uint8_t(a) == b; });
  };
  if (taille < 12 || !o.lire(0, tete, 12) || !est(tete, "RIFF") || !est(tete + 8, "WEBP")) return;
  std::optional<uint64_t> drapeaux;
  bool xmp = false;
  for (uint64_t p = 12; taille - p >= 8;) {
    uint8_t entete[8];
    if (!o.lire(p, entete, 8)) break;
    const uint64_t longueur = uint64_t(entete[4]) | uint64_t(entete[5]) << 8 |
                              uint64_t(entete[6]) << 16 | uint64_t(entete[7]) << 24;
    if (est(entete, "VP8X") && longueur >= 1 && taille - p > 8) drapeaux = p + 8;
    if (est(entete, std::string_view("XMP\0", 4))) {
      o.changer(p + 3, ' ');
      xmp = true;
    }
    if (longueur + (longueur % 2) > taille - p - 8) break;
    p += 8 + longueur + (longueur % 2);
  }
  uint8_t drapeau = 0;
  if (xmp && drapeaux && o.lire(*drapeaux, &drapeau, 1)) o.changer(*drapeaux, drapeau | 0x04);
}

// A picture in memory.
struct WebpEnMemoire {
  Octets& octets;
  uint64_t taille() const { return octets.size(); }
  bool lire(uint64_t p, uint8_t* vers, size_t n) const {
    if (p > octets.size() || octets.size() - p < n) return false;
    std::copy_n(octets.begin() + static_cast<std::ptrdiff_t>(p), n, vers);
    return true;
  }
  void changer(uint64_t p, uint8_t octet) { octets[p] = octet; }
};

// A picture in a file, read forward through a window of 64 KiB (a file of any size costs that
// much memory) and changed in place; the first failure of the system is kept.
class WebpEnFichier {
 public:
  WebpEnFichier(int fd, uint64_t taille) : fd_(fd), taille_(taille) {}
  uint64_t taille() const { return taille_; }
  bool lire(uint64_t p, uint8_t* vers, size_t n) {
    if (p < base_ || p + n > base_ + fenetre_.size()) {
      fenetre_.resize(64 * 1024);
      const ssize_t lu = ::pread(fd_, fenetre_.data(), fenetre_.size(), static_cast<off_t>(p));
      fenetre_.resize(lu > 0 ? static_cast<size_t>(lu) : 0);
      base_ = p;
      if (lu < 0 && erreur_ == 0) erreur_ = errno;
      if (fenetre_.size() < n) return false;
    }
    std::copy_n(fenetre_.begin() + static_cast<std::ptrdiff_t>(p - base_), n, vers);
    return true;
  }
  void changer(uint64_t p, uint8_t octet) {
    if (::pwrite(fd_, &octet, 1, static_cast<off_t>(p)) != 1 && erreur_ == 0)
      erreur_ = errno != 0 ? errno : EIO;
    if (p >= base_ && p < base_ + fenetre_.size()) fenetre_[p - base_] = octet;
  }
  int erreur() const { return erreur_; }

 private:
  int fd_;
  uint64_t taille_;
  std::vector<uint8_t> fenetre_;
  uint64_t base_ = 0;
  int erreur_ = 0;
};

// rendre_xmp_webp_lisible on the picture ImageMagick wrote, changed in place: its own file
// (commun/produit.hpp), never read whole.
ResultatVide rendre_xmp_webp_lisible_fichier(const fs::path& webp) {
  const auto fd = ESSAYER(ouvrir_produit(webp, O_RDWR));
  struct stat etat;
  if (::fstat(fd.get(), &etat) != 0) return echec(Erreur::io_errno(errno));
  WebpEnFichier fichier(fd.get(), static_cast<uint64_t>(etat.st_size));
  marquer_xmp_webp(fichier);
  if (fichier.erreur() != 0) return echec(Erreur::io_errno(fichier.erreur()));
  return {};
}

}  // namespace

void rendre_xmp_webp_lisible(Octets& webp) {
  WebpEnMemoire memoire{webp};
  marquer_xmp_webp(memoire);
}

bool marquer_titre_utf16(std::span<uint8_t> octets) {
  constexpr std::string_view cle = "/Title <";
  const std::string_view texte(reinterpret_cast<const char*>(octets.data()), octets.size());
  const size_t place = texte.rfind(cle);
  if (place == std::string_view::npos) return false;
  const size_t debut = place + cle.size();
  const size_t fin = texte.find('>', debut);
  if (fin == std::string_view::npos) return false;
  const std::string_view hexa = texte.substr(debut, fin - debut);
  const auto chiffre = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  const auto marque = [](std::string_view quatre) {
    return (quatre[0] == 'F' || quatre[0] == 'f') && (quatre[1] == 'E' || quatre[1] == 'e') &&
           (quatre[2] == 'F' || quatre[2] == 'f') && (quatre[3] == 'F' || quatre[3] == 'f');
  };
  if (hexa.size() < 4 || hexa.size() % 4 != 0 || !std::all_of(hexa.begin(), hexa.end(), chiffre) ||
      !hexa.ends_with("0000") || marque(hexa.substr(0, 4)))
    return false;
  const std::string marquee = "FEFF" + std::string(hexa.substr(0, hexa.size() - 4));
  std::copy(marquee.begin(), marquee.end(), octets.begin() + static_cast<std::ptrdiff_t>(debut));
  return true;
}

namespace {

// marquer_titre_utf16 on the end of the PDF file, changed in place.
ResultatVide marquer_titre_pdf(const fs::path& pdf) {
  // ImageMagick writes the document's Info last, just before the cross-reference table.
  constexpr off_t fin_lue = 64 * 1024;
  auto fd = ESSAYER(ouvrir_produit(pdf, O_RDWR));
  const off_t taille = ::lseek(fd.get(), 0, SEEK_END);
  if (taille < 0) return echec(Erreur::io_errno(errno));
  const off_t debut = taille > fin_lue ? taille - fin_lue : 0;
  std::vector<uint8_t> fin(static_cast<size_t>(taille - debut));
  if (::lseek(fd.get(), debut, SEEK_SET) < 0) return echec(Erreur::io_errno(errno));
  const size_t lus = ESSAYER(en_erreur(lire_complet(fd.get(), fin.data(), fin.size())));
  fin.resize(lus);
  if (!marquer_titre_utf16(fin)) return {};
  if (::lseek(fd.get(), debut, SEEK_SET) < 0) return echec(Erreur::io_errno(errno));
  return en_erreur(ecrire_complet(fd.get(), fin.data(), fin.size()));
}

}  // namespace

ResultatVide ecrire_pdf_magick(NumeroTache tache, std::vector<std::string> arguments,
                               const std::vector<fs::path>& lectures, const fs::path& sortie,
                               const LanceurProgramme& lancer) {
  std::string radical = separer_extension(nom_fichier(sortie).value_or("document")).radical;
  if (const size_t marque = radical.rfind(".vireol-tmp"); marque != std::string::npos && marque > 0)
    radical.resize(marque);
  auto dossier = ESSAYER(creer_dossier_travail_a_cote(sortie));
  const fs::path ecrit = dossier.chemin() / (radical + ".pdf");
  if (arguments.empty()) arguments.emplace_back();
  arguments.back() = chemin_magick(ecrit);
  ESSAYER_VIDE(lancer(tache, "magick", arguments, portee_magick(lectures, {ecrit})));
  // Read by qpdf, changed, then moved: ImageMagick's own document, nothing it left in its place.
  ESSAYER_VIDE(verifier_intermediaire(ecrit, Refus::DocumentProduit));
  // ImageMagick 6 writes the title in UTF-16 without its byte-order mark (and ends it with a
  // zero), which readers take for PDFDocEncoding and show with NULs: qpdf writes it again as
  // text, in PDFDocEncoding when it fits, else in UTF-16BE after FE FF.
  // A document qpdf cannot read is left to the page count that follows every PDF written; its
  // title is marked as UTF-16 where it lies (marquer_titre_utf16).
  const auto lu = lancer(tache, "qpdf", {"--json=2", "--json-key=qpdf", absolu(ecrit).string()},
                         portee_magick({ecrit}));
  const auto document = lu.ok() ? nlohmann::json::parse(lu.valeur().sortie_standard, nullptr, false)
                                : nlohmann::json();
  const auto* objets = document.is_object() && document.contains("qpdf") &&
                               document["qpdf"].is_array() && document["qpdf"].size() == 2 &&
                               document["qpdf"][1].is_object()
                           ? &document["qpdf"][1]
                           : nullptr;
  const auto* trailer = objets && objets->contains("trailer") ? &(*objets)["trailer"] : nullptr;
  std::string info;
  if (trailer && trailer->contains("value") && (*trailer)["value"].is_object() &&
      (*trailer)["value"].contains("/Info") && (*trailer)["value"]["/Info"].is_string())
    info = "obj:" + (*trailer)["value"]["/Info"].get<std::string>();
  std::error_code ec;
  if (info.empty() || !objets->contains(info) || !(*objets)[info].contains("value") ||
      !(*objets)[info]["value"].is_object()) {
    // Without qpdf the title is marked where ImageMagick wrote it.
    ESSAYER_VIDE(marquer_titre_pdf(ecrit));
    fs::rename(ecrit, sortie, ec);
    if (ec) return echec(Erreur::io(ec));
    return {};
  }
  nlohmann::json valeur = (*objets)[info]["value"];
  valeur["/Title"] = "u:" + utf8_avec_remplacement(radical);
  const nlohmann::json entete = {{"jsonversion", 2}};
  const nlohmann::json maj = {
      {"qpdf", nlohmann::json::array({entete, {{info, {{"value", std::move(valeur)}}}}})}};
  // Apart from the work folder, which ImageMagick and qpdf have written.
  const auto titre = ESSAYER(ecrire_fichier_propre("titre.json", maj.dump()));
  ESSAYER_VIDE(lancer(tache, "qpdf",
                      {absolu(ecrit).string(), "--update-from-json=" + titre.chemin.string(),
                       absolu(sortie).string()},
                      portee_magick({ecrit, titre.chemin}, {sortie})));
  return {};
}

ResultatVide convertir_image(NumeroTache tache, const fs::path& entree, std::string_view cible,
                             const fs::path& sortie, const ProgrammesImage& programmes) {
  const std::string source = extension_de(entree.native()).value_or("");
  if (cible == "pdf" && source == "svg") return svg_vers_pdf(tache, entree, sortie);

  // Every road reads the picture as ImageMagick is given it (a HEIC's or an AVIF's decoded
  // copy, a link of a plain name).
  const auto source_lue = ESSAYER(image_magick(tache, entree, programmes.lancer));
  const fs::path& lue = source_lue.chemin();

  if (cible == "heic") return vers_heic(tache, lue, entree, sortie, programmes);
  if (cible == "avif") {
    auto dossier = ESSAYER(creer_dossier_travail());
    return vers_avif(tache, lue, entree, dossier.chemin(), sortie, programmes);
  }
  std::string unite;
  if (cible == "pdf") {
    // The first page's unit stands for a TIFF's pages.
    const auto unites = ESSAYER(unites_densite(tache, {lue}, programmes.lancer));
    if (!unites.empty()) unite = unites.front();
  }
  auto arguments =
      arguments_conversion(lue, extension_de(lue.native()).value_or(""), cible, sortie, unite);
  if (cible == "pdf")
    return ecrire_pdf_magick(tache, std::move(arguments), {lue}, sortie, programmes.lancer);
  ESSAYER_VIDE(programmes.lancer(tache, "magick", arguments, portee_magick({lue}, {sortie})));
  if (cible == "webp") ESSAYER_VIDE(rendre_xmp_webp_lisible_fichier(sortie));
  return {};
}

ResultatVide convertir_image(NumeroTache tache, const fs::path& entree, std::string_view cible,
                             const fs::path& sortie) {
  return convertir_image(tache, entree, cible, sortie, ProgrammesImage{});
}

}  // namespace vireol
