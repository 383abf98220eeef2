/*
 * Reads page counts and sizes from the text pdfinfo prints, has pdftoppm render pages as pictures,
 * and recognises words on pages that carry little text. Rendering starts from the sizes: they are
 * read first, then each picture's own header is compared with its page at the resolution used.
 * Conversion to pictures and thumbnails both list the work folder after the run and match pictures
 * to pages by position. Recognition renders one page at a time and turns pixel boxes into PDF
 * points. A failure travels up as a result value, except in recognition, where a failed page is
 * set aside and reported only if the document had no text at all.
 */
#include "moteurs/pdf/pages.hpp"

#include "moteurs/pdf/erreurs_pdf.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>

#include "commun/produit.hpp"
#include "commun/refus.hpp"
#include "commun/utf8.hpp"
#include "moteurs/analyse/analyseurs.hpp"
#include "moteurs/images/fichiers.hpp"
#include "moteurs/pdf/lecture_lignes.hpp"
#include "nommage/noms.hpp"
#include "nommage/sortie.hpp"
#include "nommage/travail.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

using lecture::blanc;
using lecture::lignes;
using lecture::rogner;

// The whole of `t` has to be a number: "612" gives 612, while "612pts" or an empty piece gives
// nothing.
std::optional<double> flottant(std::string_view t) {
  double v = 0;
  auto [fin, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || fin != t.data() + t.size()) return std::nullopt;
  return v;
}

// Cuts at runs of blanks and yields no empty piece: "612 x 792 pts" gives "612", "x", "792",
// "pts". The pieces are views into `t`, so its text must outlive them.
std::vector<std::string_view> morceaux(std::string_view t) {
  std::vector<std::string_view> m;
  size_t i = 0;
  while (i < t.size()) {
    while (i < t.size() && blanc(t[i])) ++i;
    size_t debut = i;
    while (i < t.size() && !blanc(t[i])) ++i;
    if (i > debut) m.push_back(t.substr(debut, i - debut));
  }
  return m;
}

// A path as Poppler's programs take it: absolute, so that a name starting with "-" is never
// read as an option.
std::string chemin_poppler(const fs::path& chemin) {
  // When the absolute path cannot be worked out, the path is passed as it came.
  std::error_code ec;
  const fs::path absolu = fs::absolute(chemin, ec);
  return (ec ? chemin : absolu).string();
}

// What pdfinfo prints of `pdf` with the options `options`.
ResultatV<std::string> sortie_pdfinfo(NumeroTache tache, const ProgrammesPdf& programmes,
                                      std::vector<std::string> options, const fs::path& pdf) {
  // The same string serves as argument and as declared read, so that the program opens exactly the
  // path its `Portee` names.
  const std::string chemin = chemin_poppler(pdf);
  options.push_back(chemin);
  auto capture =
      ESSAYER(programmes.lancer(tache, "pdfinfo", options, Portee{.lectures = {chemin}}));
  return utf8_avec_remplacement(capture.sortie_standard);
}

std::string nom_texte(const fs::path& chemin) {
  return utf8_avec_remplacement(chemin.filename().string());
}

// pdftoppm renders a page too large for its resolution as a 1×1 picture and still exits 0:
// a picture smaller than its page at `dpi` (a pixel or two of slack) is refused. pdfinfo gives
// the crop box and pdftoppm renders the whole media box, which can be larger.
ResultatVide verifier_rendu(const fs::path& image, const std::vector<TaillePage>& tailles,
                            size_t indice, uint32_t dpi, const fs::path& pdf) {
  // Pages are counted from 0 in the code and from 1 in the message.
  auto refus = [&] {
    return echec(Erreur::non_pris_en_charge("page " + std::to_string(indice + 1) + " de " +
                                            nom_texte(pdf) + " impossible à rendre à " +
                                            std::to_string(dpi) + " dpi"));
  };
  ESSAYER_VIDE(verifier_produit(image));
  const auto dimensions = dimensions_image_fichier(image);
  // No picture at all: what was written is not one.
  if (!dimensions) return echec(refuser(Refus::ImageProduite, pdf));
  // pdfinfo may have yielded fewer sizes than there are pages; such a page has nothing to be
  // compared with, and its picture passes once its header is readable.
  if (indice >= tailles.size()) return {};
  // Sizes are in points, 72 to the inch: a page 595 points wide at 150 dpi should give 1239.6
  // pixels, so with the slack 1238 passes and 1237 is refused. There is no upper bound, because of
  // the larger media box.
  const double l = tailles[indice].largeur * dpi / 72.0;
  const double h = tailles[indice].hauteur * dpi / 72.0;
  constexpr double marge = 2;
  if (dimensions->first + marge >= l && dimensions->second + marge >= h) return {};
  return refus();
}

// The pictures of a document's pages: one per page, each pdftoppm's own (commun/produit.hpp)
// and held to its end, read through a window of its bytes.
ResultatVide verifier_images_pages(const std::vector<fs::path>& images, uint32_t pages,
                                   const fs::path& source) {
  // The count comes first: later checks pair picture and page by index, which means nothing if one
  // is missing.
  if (images.size() != pages) return echec(refuser_pages(source, images.size(), pages));
  for (const auto& image : images) {
    ESSAYER_VIDE(verifier_intermediaire(image, Refus::ImageProduite, source));
    if (fichier_image_entier(image) != true) return echec(refuser(Refus::ImageProduite, source));
  }
  return {};
}

// The count, then the sizes of pages 1 to n.
struct Pages {
  // `tailles` can be shorter than `nombre` when lines of pdfinfo could not be read, so an index
  // must be checked against its own length.
  uint32_t nombre = 0;
  std::vector<TaillePage> tailles;
};

// Runs pdfinfo twice, since the count from the first run is the last page asked of the second. A
// document of 0 pages returns without sizes and without error, leaving the decision to the caller.
ResultatV<Pages> lire_pages(NumeroTache tache, const fs::path& pdf,
                            const ProgrammesPdf& programmes) {
  Pages p;
  p.nombre = ESSAYER(nombre_pages(tache, pdf, programmes));
  if (p.nombre == 0) return p;
  const std::string sortie =
      ESSAYER(sortie_pdfinfo(tache, programmes, {"-f", "1", "-l", std::to_string(p.nombre)}, pdf));
  p.tailles = lire_tailles_pdfinfo(sortie);
  return p;
}

}  // namespace

const ReconnaissancePdf& reconnaissance_pdf() {
  static const ReconnaissancePdf r{
      [](NumeroTache tache, const fs::path& image) { return reconnaitre_image(tache, image); }};
  return r;
}

// The first readable "Pages:" line wins; an unreadable one is passed over and the search goes on.
// A count beyond 32 bits, such as 4294967296, is treated as unreadable rather than cut short.
std::optional<uint32_t> lire_pages_pdfinfo(std::string_view sortie) {
  std::optional<uint32_t> pages;
  lignes(sortie, [&](std::string_view ligne) {
    if (pages || !ligne.starts_with("Pages:")) return;
    std::string_view v = rogner(ligne.substr(6));
    if (v.starts_with('+')) v.remove_prefix(1);
    if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return;
    uint32_t n = 0;
    auto [fin, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec == std::errc() && fin == v.data() + v.size()) pages = n;
  });
  return pages;
}

// Sizes and rotations arrive on separate lines and are gathered in two lists, joined by position
// at the end. From "Page 1 size: 612 x 792 pts", the pieces after "size:" put the width at 0 and
// the height at 2, with the "x" between them.
std::vector<TaillePage> lire_tailles_pdfinfo(std::string_view sortie) {
  std::vector<TaillePage> tailles;
  std::vector<int32_t> rotations;
  lignes(sortie, [&](std::string_view ligne) {
    if (ligne.size() < 4 || !ligne.starts_with("Page")) return;
    std::string_view reste = ligne.substr(4);
    if (auto p = reste.find("size:"); p != std::string_view::npos) {
      auto m = morceaux(reste.substr(p + 5));
      if (m.size() < 3) return;
      auto l = flottant(m[0]), h = flottant(m[2]);
      if (l && h) tailles.push_back({*l, *h});
    } else if (auto q = reste.find("rot:"); q != std::string_view::npos) {
      std::string_view v = rogner(reste.substr(q + 4));
      if (v.starts_with('+')) v.remove_prefix(1);
      int32_t r = 0;
      auto [fin, ec] = std::from_chars(v.data(), v.data() + v.size(), r);
      // An unreadable rotation still takes its place as 0, so that the following ones stay beside
      // their own pages.
      rotations.push_back(!v.empty() && ec == std::errc() && fin == v.data() + v.size() ? r : 0);
    }
  });
  // A quarter turn either way swaps width and height. In C++ the remainder keeps the sign, hence
  // the added 180: -90 gives -90, then 90, and 270 gives 90 too, whereas 180 gives 0 and leaves
  // the page as it is.
  for (size_t i = 0; i < tailles.size() && i < rotations.size(); ++i)
    if (((rotations[i] % 180) + 180) % 180 == 90) std::swap(tailles[i].largeur, tailles[i].hauteur);
  return tailles;
}

ResultatV<uint32_t> nombre_pages(NumeroTache tache, const fs::path& pdf,
                                 const ProgrammesPdf& programmes) {
  const std::string sortie = ESSAYER(sortie_pdfinfo(tache, programmes, {}, pdf));
  auto n = lire_pages_pdfinfo(sortie);
  if (!n)
    return echec(Erreur::non_pris_en_charge(utf8_avec_remplacement(pdf.string()) +
                                            " : nombre de pages illisible"));
  return *n;
}

ResultatV<std::vector<TaillePage>> tailles_pages(NumeroTache tache, const fs::path& pdf,
                                                 const ProgrammesPdf& programmes) {
  Pages p = ESSAYER(lire_pages(tache, pdf, programmes));
  return std::move(p.tailles);
}

// `pdf` is the document rendered, while `source` names the output and the refusals; the two may
// differ. One page becomes a single file, several become a folder.
ResultatV<CheminsPdf> pdf_en_images(ContexteTache& tache, const fs::path& source,
                                    const fs::path& pdf, std::string_view cle,
                                    const ProgrammesPdf& programmes) {
  auto atelier = ESSAYER(creer_atelier());
  const fs::path& travail = atelier.chemin();
  // Any key other than "jpg" means PNG. Extension and option must agree, because the single
  // picture is looked up by a name built from `ext`.
  const std::string ext = cle == "jpg" ? "jpg" : "png";
  const std::string format = cle == "jpg" ? "-jpeg" : "-png";
  const Pages pages = ESSAYER(lire_pages(tache.id(), pdf, programmes));
  if (pages.nombre == 0) return echec(refuser(Refus::PdfIllisible, source));
  const std::string dpi = std::to_string(dpi_pages);
  // With -singlefile pdftoppm adds no page number, so the picture is exactly "p.png" or "p.jpg".
  if (pages.nombre == 1) {
    ESSAYER_VIDE(programmes.lancer(
        tache.id(), "pdftoppm",
        {"-r", dpi, format, "-singlefile", chemin_poppler(pdf), (travail / "p").string()},
        Portee{.lectures = {chemin_poppler(pdf)}, .ecritures = {travail}}));
    const fs::path image = travail / ("p." + ext);
    ESSAYER_VIDE(verifier_images_pages({image}, 1, source));
    ESSAYER_VIDE(verifier_rendu(image, pages.tailles, 0, dpi_pages, source));
    return creer_sortie_convertie(tache, source, ext, placer_produit(image));
  }
  ESSAYER_VIDE(programmes.lancer(
      tache.id(), "pdftoppm", {"-r", dpi, format, chemin_poppler(pdf), (travail / "p").string()},
      Portee{.lectures = {chemin_poppler(pdf)}, .ecritures = {travail}}));
  // Numbered pictures are named "p-" and the page number. The size check below takes the i-th one
  // for page i + 1, so it depends on this list being in page order.
  auto images = ESSAYER(lister_produits(
      travail, [](const fs::path& p) { return p.filename().string().starts_with("p-"); }));
  ESSAYER_VIDE(verifier_images_pages(images, pages.nombre, source));
  for (size_t i = 0; i < images.size(); ++i)
    ESSAYER_VIDE(verifier_rendu(images[i], pages.tailles, i, dpi_pages, source));
  // The extension is put on by the naming and taken off again, because the output here is a
  // folder.
  fs::path dossier = nom_converti(source, ext);
  dossier.replace_extension();
  return creer_sortie_dossier(tache, dossier, placer_pages(travail, radical_fichier(source)));
}

// Recognises a line opening with two numbers, each followed by a space, as in "3 12 v-03.png". "3
// 12" alone is refused, as nothing follows the second number. Each call of the lambda consumes
// what it read, so the second starts where the first stopped.
bool page_ecrite_pdftoppm(std::string_view ligne) {
  auto nombre = [&ligne] {
    size_t n = 0;
    while (n < ligne.size() && ligne[n] >= '0' && ligne[n] <= '9') ++n;
    const bool lu = n > 0 && n < ligne.size() && ligne[n] == ' ';
    if (lu) ligne.remove_prefix(n + 1);
    return lu;
  };
  return nombre() && nombre();
}

// Works on a copy of the PDF inside the thumbnail folder, so the programs need access to that
// folder alone. The pictures returned live in it, and it is kept only after the last check.
ResultatV<CheminsPdf> vignettes_pdf(NumeroTache tache, const fs::path& pdf, uint32_t dpi,
                                    std::string_view fenetre, const RappelProgression& progression,
                                    const ProgrammesPdf& programmes) {
  // Removed with its content unless every picture is there.
  DossierTravail dossier = ESSAYER(creer_dossier_vignettes(fenetre));
  const fs::path entree = dossier.chemin() / "entree.pdf";
  std::error_code ec;
  fs::copy_file(pdf, entree, ec);
  if (ec) return echec(Erreur::io(ec));
  const std::vector<CopiePdf> document_source{{entree, pdf}};
  const Pages pages =
      ESSAYER(pour_l_utilisateur(lire_pages(tache, entree, programmes), document_source));
  // pdftoppm says each page written on its standard error: those lines count the pages, and
  // stay out of any error text.
  ComptePreparation compte(pages.nombre, progression);
  ESSAYER_VIDE(pour_l_utilisateur(
      programmes.lancer_suivi(tache, "pdftoppm",
                              {"-progress", "-r", std::to_string(dpi), "-png", entree.string(),
                               (dossier.chemin() / "v").string()},
                              Portee{.lectures = {entree}, .ecritures = {dossier.chemin()}},
                              [&compte](std::string_view ligne) {
                                if (!page_ecrite_pdftoppm(ligne)) return false;
                                compte.compter(1);
                                return true;
                              }),
      document_source));
  // The copy must go before the listing, whose filter accepts every file and would take it for a
  // picture.
  if (!fs::remove(entree, ec) || ec) return echec(Erreur::io(ec));
  auto images = ESSAYER(lister_produits(dossier.chemin(), [](const fs::path&) { return true; }));
  for (size_t i = 0; i < images.size(); ++i)
    ESSAYER_VIDE(verifier_rendu(images[i], pages.tailles, i, dpi, pdf));
  dossier.garder();
  return images;
}

// Recognition works on a grey version of the picture, and `facteur` brings its boxes back to the
// pixels of `image`: with a factor of 2, a word at x = 150 is returned at 300. The conversion to
// points in `reconnaitre_pages` relies on this.
ResultatV<std::vector<MotImage>> reconnaitre_image(NumeroTache tache, const fs::path& image) {
  const ImageGrise g = ESSAYER(image_en_gris(tache, image, limite_texte));
  std::vector<MotImage> mots = ESSAYER(reconnaitre_texte(tache, g.pixels, g.largeur, g.hauteur));
  for (MotImage& m : mots) {
    m.x *= g.facteur;
    m.y *= g.facteur;
    m.largeur *= g.facteur;
    m.hauteur *= g.facteur;
  }
  return mots;
}

// `comptes` holds one character count per page, and only pages below the threshold are rendered.
// The result has the same length; an empty entry means that recognition was skipped, failed or
// found no more than was there.
ResultatV<std::vector<std::optional<std::vector<Mot>>>> reconnaitre_pages(
    NumeroTache tache, const fs::path& travail, const fs::path& pdf,
    const std::vector<size_t>& comptes, const ProgrammesPdf& programmes,
    const ReconnaissancePdf& reconnaissance) {
  std::vector<std::optional<std::vector<Mot>>> pages(comptes.size());
  std::optional<Erreur> premiere;
  std::optional<std::vector<TaillePage>> tailles;
  for (size_t i = 0; i < comptes.size(); ++i) {
    if (comptes[i] >= seuil_reconnaissance) continue;
    const std::string p = std::to_string(i + 1);
    const fs::path image = travail / ("ocr-" + p + ".png");
    auto lire = [&]() -> ResultatV<std::vector<MotImage>> {
      // The sizes are read for the first page that needs them and then reused, so a document with
      // enough text everywhere costs no run of pdfinfo.
      if (!tailles) tailles = ESSAYER(tailles_pages(tache, pdf, programmes));
      ESSAYER_VIDE(
          programmes.lancer(tache, "pdftoppm",
                            {"-r", std::to_string(dpi_pages), "-png", "-f", p, "-l", p,
                             "-singlefile", chemin_poppler(pdf), (travail / ("ocr-" + p)).string()},
                            Portee{.lectures = {chemin_poppler(pdf)}, .ecritures = {travail}}));
      ESSAYER_VIDE(verifier_rendu(image, *tailles, i, dpi_pages, pdf));
      return reconnaissance.reconnaitre_image(tache, image);
    };
    auto mots = lire();
    // The picture goes whether or not reading succeeded, so they do not pile up in the work
    // folder; a failed removal is ignored.
    std::error_code ignore;
    fs::remove(image, ignore);
    if (!mots.ok()) {
      // The recognition program's end is the PDF's refusal, in words naming it.
      if (!premiere) premiere = refus_analyseur(mots.erreur(), pdf, Refus::PdfIllisible);
      continue;
    }
    constexpr double point = 72.0 / dpi_pages;
    std::vector<Mot> page;
    size_t compte = 0;
    for (const auto& m : mots.valeur()) {
      // Boxes change form as well as unit, from corner and size to two opposite corners. At 144
      // dpi a pixel would be half a point, so x = 200 with a width of 60 would span 100 to 130.
      page.push_back({m.texte, m.x * point, m.y * point, (m.x + m.largeur) * point,
                      (m.y + m.hauteur) * point});
      compte += nombre_alphanumeriques(m.texte);
    }
    // Strictly more characters are needed: on a tie the entry stays empty.
    if (compte > comptes[i]) pages[i] = std::move(page);
  }
  // A failure counts for the whole document only when every page had a count of 0. If one page had
  // text, failed pages are merely left empty.
  if (premiere && std::all_of(comptes.begin(), comptes.end(), [](size_t c) { return c == 0; }))
    return echec(std::move(*premiere));
  return pages;
}

// Counts code points, not bytes: "Été 12" gives 5. Signs such as ½ or Ⅷ count as numbers too.
size_t nombre_alphanumeriques(std::string_view texte) {
  size_t n = 0;
  const auto* s = reinterpret_cast<const uint8_t*>(texte.data());
  // ICU's macro indexes with 32-bit integers, so bytes past INT32_MAX are not counted.
  const int32_t longueur = static_cast<int32_t>(std::min<size_t>(texte.size(), INT32_MAX));
  for (int32_t i = 0; i < longueur;) {
    UChar32 c;
    U8_NEXT(s, i, longueur, c);
    // A malformed sequence gives a negative value; `U8_NEXT` has already moved past it, so the
    // loop still advances.
    if (c < 0) continue;
    const int8_t genre = u_charType(c);
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || genre == U_DECIMAL_DIGIT_NUMBER ||
        genre == U_LETTER_NUMBER || genre == U_OTHER_NUMBER)
      ++n;
  }
  return n;
}

// Reads width and height from the header alone, without decoding the picture. Anything but a PNG
// or a JPEG with a readable frame header gives nothing.
std::optional<std::pair<uint32_t, uint32_t>> dimensions_image_fichier(const fs::path& image) {
  // A picture a program wrote: read only as a product of its run (commun/produit.hpp).
  const auto fd = ouvrir_produit(image);
  if (!fd.ok()) return std::nullopt;
  off_t position = 0;
  const auto lire = [&](char* octets, size_t n) {
    const ssize_t lu = ::pread(fd.valeur().get(), octets, n, position);
    // A short read is a failure, and the position moves only after a full one.
    if (lu != static_cast<ssize_t>(n)) return false;
    position += static_cast<off_t>(n);
    return true;
  };
  std::string debut(24, '\0');
  if (!lire(debut.data(), 24)) return std::nullopt;
  // Big-endian: 00 00 04 D8 gives 1240. Passing through uint8_t keeps bytes of 0x80 and above from
  // being sign-extended.
  auto u32 = [](const std::string& s, size_t i) {
    return uint32_t(uint8_t(s[i])) << 24 | uint32_t(uint8_t(s[i + 1])) << 16 |
           uint32_t(uint8_t(s[i + 2])) << 8 | uint32_t(uint8_t(s[i + 3]));
  };
  // After the 8 signature bytes come the chunk's length at 8, its type at 12, the width at 16 and
  // the height at 20, which is why 24 bytes suffice.
  if (debut.starts_with("\x89PNG\r\n\x1a\n") && debut.substr(12, 4) == "IHDR")
    return std::pair{u32(debut, 16), u32(debut, 20)};
  if (!debut.starts_with("\xFF\xD8")) return std::nullopt;
  // JPEG: walk the segments up to a start-of-frame marker.
  position = 2;
  const auto octet_suivant = [&]() -> int {
    char c;
    return lire(&c, 1) ? uint8_t(c) : EOF;
  };
  for (;;) {
    int octet = octet_suivant();
    // A marker is 0xFF and a code, and extra 0xFF bytes may pad the space before the code.
    if (octet != 0xFF) return std::nullopt;
    while (octet == 0xFF) octet = octet_suivant();
    if (octet == EOF) return std::nullopt;
    const int marqueur = octet;
    // These markers stand alone, with no length after them; reading one would misplace the walk.
    if (marqueur == 0xD8 || (marqueur >= 0xD0 && marqueur <= 0xD7) || marqueur == 0x01) continue;
    char l[2];
    if (!lire(l, 2)) return std::nullopt;
    const int longueur = uint8_t(l[0]) << 8 | uint8_t(l[1]);
    // The length includes its own two bytes, so a smaller value would move the position backwards.
    if (longueur < 2) return std::nullopt;
    // C0 to CF announce a frame, except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // coding).
    if (marqueur >= 0xC0 && marqueur <= 0xCF && marqueur != 0xC4 && marqueur != 0xC8 &&
        marqueur != 0xCC) {
      char sof[5];
      if (!lire(sof, 5)) return std::nullopt;
      // The frame holds precision, height, then width; the pair returned puts the width first.
      return std::pair{uint32_t(uint8_t(sof[3]) << 8 | uint8_t(sof[4])),
                       uint32_t(uint8_t(sof[1]) << 8 | uint8_t(sof[2]))};
    }
    // The length's two bytes are already read: a segment of length 16 leaves 14 to skip.
    position += longueur - 2;
  }
}

}  // namespace vireol
