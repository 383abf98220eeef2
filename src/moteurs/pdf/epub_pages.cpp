/*
 * Turns a PDF into a pre-paginated EPUB in one pass. pdf_en_epub_pages reads the page sizes, has
 * pdftoppm render the pages into a folder of the workshop, then writes the ZIP entry by entry. For
 * each page, ajouter_page stores the picture and its XHTML and extends the fragments in
 * ListesPages, so the navigation and the package, built from those fragments, must come after the
 * last page. The title is escaped once and reused in the generated markup. A single clock reading
 * dates the entries and feeds the identifier, which siphash13 derives from it and the output path.
 */
#include "moteurs/pdf/epub_pages.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <optional>
#include <vector>

#include <minizip/zip.h>

#include "commun/lecture_ecriture.hpp"
#include "commun/produit.hpp"
#include "commun/refus.hpp"
#include "moteurs/pdf/pages.hpp"
#include "nommage/travail.hpp"

namespace vireol {

namespace fs = std::filesystem;

// Goes through the text once, so the ampersands it inserts are not escaped again; text that is
// already escaped is, however: "&lt;" becomes "&amp;lt;". Call it once per string. Bytes of
// multi-byte UTF-8 characters match no case and pass through unchanged.
std::string echapper_xml(std::string_view texte) {
  std::string r;
  r.reserve(texte.size());
  for (char c : texte) {
    switch (c) {
      case '&':
        r += "&amp;";
        break;
      case '<':
        r += "&lt;";
        break;
      case '>':
        r += "&gt;";
        break;
      case '"':
        r += "&quot;";
        break;
      default:
        r += c;
    }
  }
  return r;
}

namespace {

// b must stay between 1 and 63: with 0 the right shift would be by 64, which is undefined for a
// 64-bit value. The callers pass 13, 16, 17, 21 and 32.
uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct EtatSip {
  uint64_t v0 = 0x736f6d6570736575ull, v1 = 0x646f72616e646f6dull, v2 = 0x6c7967656e657261ull,
           v3 = 0x7465646279746573ull;
  // One SipHash round. The additions wrap modulo 2^64, which is defined for unsigned words, and
  // the order of the statements is part of the algorithm: swapping two that share a word changes
  // the hash.
  void tour() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  // Mixes in one 8-byte word: into v3 before the round and into v0 after it. The single round here
  // is the "1" of SipHash-1-3.
  void bloc(uint64_t m) {
    v3 ^= m;
    tour();
    v0 ^= m;
  }
};

}  // namespace

uint64_t siphash13(std::string_view octets) {
  EtatSip s;  // keys zero: the initial words are the constants themselves
  const size_t n = octets.size();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t m = 0;
    // Builds the word lowest byte first, whatever the machine's byte order. The cast to unsigned
    // char matters: a negative char such as 0xE9 would otherwise be sign-extended and its ones
    // would overwrite the higher bytes.
    for (int k = 0; k < 8; ++k) m |= uint64_t(static_cast<unsigned char>(octets[i + k])) << (8 * k);
    s.bloc(m);
  }
  // The last word carries the length modulo 256 in its top byte and the 0 to 7 leftover bytes
  // below. For 11 bytes, the loop takes 8, and this word holds the other 3 in bits 0 to 23 and
  // 0x0b in bits 56 to 63. It is mixed in even when nothing is left over, so an empty input still
  // goes through one block.
  uint64_t dernier = uint64_t(n & 0xff) << 56;
  for (int k = 0; i + k < n; ++k)
    dernier |= uint64_t(static_cast<unsigned char>(octets[i + k])) << (8 * k);
  s.bloc(dernier);
  // Marks the end of the message before the three closing rounds, the "3" of the name.
  s.v2 ^= 0xff;
  for (int k = 0; k < 3; ++k) s.tour();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::string identifiant_epub(const fs::path& sortie, std::chrono::system_clock::time_point t) {
  const int64_t ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  // The nanosecond count as 8 raw bytes, lowest first. The string may contain zero bytes, which is
  // why it is given its length and appended as a std::string.
  std::string temps(8, '\0');
  for (int k = 0; k < 8; ++k) temps[k] = static_cast<char>(static_cast<uint64_t>(ns) >> (8 * k));
  std::string chiffres;
  // One hash gives only 16 hexadecimal digits, so the same path and time are hashed twice behind a
  // different first byte to get 32. The same path and instant give the same identifier.
  for (char etiquette : {'\x01', '\x02'}) {
    // Sixteen digits and the terminating zero. The zero padding of %016llx keeps the width fixed,
    // without which the substr cuts below would fall in the wrong places.
    char hexa[17];
    std::snprintf(hexa, sizeof hexa, "%016llx",
                  static_cast<unsigned long long>(
                      siphash13(std::string(1, etiquette) + sortie.string() + temps)));
    chiffres += hexa;
  }
  return chiffres.substr(0, 8) + "-" + chiffres.substr(8, 4) + "-" + chiffres.substr(12, 4) + "-" +
         chiffres.substr(16, 4) + "-" + chiffres.substr(20, 12);
}

namespace {

// A page picture pdftoppm wrote, taken as a product of its run (commun/produit.hpp) within the
// size this process reads whole.
ResultatV<std::string> lire_octets(const fs::path& chemin) {
  // The two refusals tested here pass through as they are; other failures are replaced by a read
  // error that names the picture.
  auto octets = lire_produit_borne(chemin);
  if (!octets.ok() && !(octets.erreur() == refus_produit()) &&
      !(octets.erreur() == refus_resultat_trop_grand()))
    return echec(Erreur::io("lecture de " + chemin.string() + " impossible"));
  return octets;
}

// Rounds to the nearest whole number, halves away from zero: 595.28 gives 595 and 841.89 gives
// 842.
long long arrondi(double x) { return static_cast<long long>(std::round(x)); }

const char* const declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Owns the minizip handle. Check ouvert() first, then add the entries, then call fermer() to learn
// whether the archive was completed. The destructor closes the handle on an early return, when the
// result no longer matters.
class Zip {
 public:
  explicit Zip(const fs::path& chemin, std::tm temps) : temps_(temps) {
    z_ = zipOpen64(chemin.c_str(), APPEND_STATUS_CREATE);
  }
  ~Zip() {
    if (z_ != nullptr) zipClose(z_, nullptr);
  }
  bool ouvert() const { return z_ != nullptr; }

  ResultatVide ajouter(const std::string& nom, std::string_view contenu, bool comprime) {
    zip_fileinfo info{};
    info.tmz_date.tm_sec = static_cast<uInt>(temps_.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(temps_.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(temps_.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(temps_.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(temps_.tm_mon);
    // tm_year counts from 1900 while minizip is given the full year: 125 becomes 2025. The month
    // counts from 0 on both sides and needs no shift.
    info.tmz_date.tm_year = static_cast<uInt>(temps_.tm_year + 1900);
    int r =
        zipOpenNewFileInZip64(z_, nom.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                              comprime ? Z_DEFLATED : 0, comprime ? Z_DEFAULT_COMPRESSION : 0, 0);
    // Each step runs only if the one before succeeded, so the code reported is that of the first
    // failure. Empty content skips the write and leaves an entry of zero length.
    if (r == ZIP_OK && !contenu.empty())
      r = zipWriteInFileInZip(z_, contenu.data(), static_cast<unsigned>(contenu.size()));
    if (r == ZIP_OK) r = zipCloseFileInZip(z_);
    if (r != ZIP_OK) return echec(erreur(r));
    return {};
  }

  ResultatVide fermer() {
    const int r = zipClose(z_, nullptr);
    // Cleared before the result is looked at, so that the destructor does not close the handle a
    // second time, even after a failure.
    z_ = nullptr;
    if (r != ZIP_OK) return echec(erreur(r));
    return {};
  }

 private:
  static Erreur erreur(int code) {
    return Erreur::io("écriture du livre EPUB impossible (code " + std::to_string(code) + ")");
  }
  zipFile z_ = nullptr;
  std::tm temps_;
};

// The folder of `atelier` where the pages are rendered, made.
ResultatV<fs::path> dossier_images(const fs::path& atelier) {
  const fs::path images = atelier / "epub";
  ESSAYER_VIDE(creer_dossier_de_produits(images));
  return images;
}

// The pictures rendered in `images`: one for each of the `pages`, or an error.
ResultatV<std::vector<fs::path>> images_rendues(const fs::path& images, size_t pages) {
  // The filter accepts any name, so an unexpected file in the listing also upsets the count and
  // fails the conversion.
  auto pictures = ESSAYER(lister_produits(images, [](const fs::path&) { return true; }));
  if (pictures.size() != pages)
    return echec(Erreur::non_pris_en_charge(std::to_string(pictures.size()) + " images pour " +
                                            std::to_string(pages) + " pages"));
  return pictures;
}

// Tells the reader where the package is. The full-path must match the entry name that
// pdf_en_epub_pages gives to paquet_opf's text.
std::string conteneur_xml() {
  return std::string(declaration) +
         "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
         "  <rootfiles><rootfile full-path=\"OEBPS/content.opf\" "
         "media-type=\"application/oebps-package+xml\"/></rootfiles>\n"
         "</container>\n";
}

// The page `n` of the book titled `t` (escaped), showing its picture at the page's size.
std::string page_xhtml(const std::string& n, const std::string& t, const std::string& largeur,
                       const std::string& hauteur) {
  return std::string(declaration) +
         "<!DOCTYPE html>\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"fr\" xml:lang=\"fr\">\n"
         "<head><meta charset=\"utf-8\"/><meta name=\"viewport\" content=\"width=" +
         largeur + ", height=" + hauteur + "\"/><title>" + t + ", page " + n +
         "</title>\n"
         "<style>html, body { margin: 0; padding: 0; } img { display: block; width: " +
         largeur + "px; height: " + hauteur +
         "px; }</style></head>\n"
         "<body><img src=\"images/page-" +
         n + ".jpg\" alt=\"Page " + n +
         "\"/></body>\n"
         "</html>\n";
}

// The lists the book's navigation and package name its pages in.
struct ListesPages {
  // XML fragments that grow by one page per ajouter_page call, so the order of the calls is the
  // reading order.
  std::string manifeste, epine, navigation;
};

// Adds the page `i` (its picture and its XHTML) to the book, and to the lists.
ResultatVide ajouter_page(Zip& zip, size_t i, const fs::path& picture,
                          const TaillePage& taille_page, const std::string& titre,
                          const std::string& t, ListesPages& listes) {
  const std::string n = std::to_string(i + 1);
  auto octets = ESSAYER(lire_octets(picture));
  // A page too large for the renderer comes out as a tiny picture: refuse it. The picture
  // may be larger than the page (pdftoppm renders the media box, the size is the crop box's).
  const auto taille = dimensions_image_fichier(picture);
  // Page sizes are in points, 72 to the inch, and the pictures are rendered at 150 dpi: 612 x 792
  // points should give 1275 x 1650 pixels. Two pixels of slack allow for rounding, so 1273 x 1648
  // still passes. A picture whose dimensions can't be read is refused too.
  const double l = taille_page.largeur * 150 / 72, h = taille_page.hauteur * 150 / 72;
  if (!taille || double(taille->first) < l - 2 || double(taille->second) < h - 2)
    return echec(Erreur::non_pris_en_charge("page " + n + " de " + titre + " non rendue"));
  // Stored without deflate, since JPEG data is already compressed.
  ESSAYER_VIDE(zip.ajouter("OEBPS/images/page-" + n + ".jpg", octets, false));
  // The page is laid out with one CSS pixel per point, not per rendered pixel: a 612-point page is
  // 612px wide and its 1275-pixel picture is scaled down to fit, keeping the extra detail for
  // zooming.
  const std::string largeur = std::to_string(arrondi(taille_page.largeur));
  const std::string hauteur = std::to_string(arrondi(taille_page.hauteur));
  ESSAYER_VIDE(zip.ajouter("OEBPS/page-" + n + ".xhtml", page_xhtml(n, t, largeur, hauteur), true));
  // The id "page-N" is what the spine's idref refers to, so both must change together. Only the
  // first page's picture is declared as the cover.
  listes.manifeste += "    <item id=\"page-" + n + "\" href=\"page-" + n +
                      ".xhtml\" media-type=\"application/xhtml+xml\"/>\n"
                      "    <item id=\"image-" +
                      n + "\" href=\"images/page-" + n + ".jpg\" media-type=\"image/jpeg\"" +
                      (i == 0 ? " properties=\"cover-image\"" : "") + "/>\n";
  listes.epine += "    <itemref idref=\"page-" + n + "\"/>\n";
  listes.navigation += "      <li><a href=\"page-" + n + ".xhtml\">Page " + n + "</a></li>\n";
  return {};
}

std::string navigation_xhtml(const std::string& t, const ListesPages& listes) {
  return std::string(declaration) +
         "<!DOCTYPE html>\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" "
         "lang=\"fr\" xml:lang=\"fr\">\n"
         "<head><meta charset=\"utf-8\"/><title>" +
         t +
         "</title></head>\n"
         "<body>\n"
         "  <nav epub:type=\"toc\" id=\"toc\"><h1>" +
         t +
         "</h1>\n"
         "    <ol>\n" +
         listes.navigation +
         "    </ol>\n"
         "  </nav>\n"
         "</body>\n"
         "</html>\n";
}

// The package: the book's identity (`identifiant`, its modification `date`) and its pages.
std::string paquet_opf(const std::string& t, const std::string& identifiant, const char* date,
                       const ListesPages& listes) {
  // `t` is inserted as it stands and must already be escaped. The package's unique-identifier
  // names the id of the dc:identifier element, so the two must agree.
  return std::string(declaration) +
         "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"id\" "
         "xml:lang=\"fr\">\n"
         "  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
         "    <dc:identifier id=\"id\">urn:uuid:" +
         identifiant +
         "</dc:identifier>\n"
         "    <dc:title>" +
         t +
         "</dc:title>\n"
         "    <dc:language>fr</dc:language>\n"
         "    <meta property=\"dcterms:modified\">" +
         date +
         "</meta>\n"
         "    <meta property=\"rendition:layout\">pre-paginated</meta>\n"
         "    <meta property=\"rendition:spread\">none</meta>\n"
         "  </metadata>\n"
         "  <manifest>\n"
         "    <item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
         "properties=\"nav\"/>\n" +
         listes.manifeste +
         "  </manifest>\n"
         "  <spine>\n" +
         listes.epine +
         "  </spine>\n"
         "</package>\n";
}

}  // namespace

ResultatVide pdf_en_epub_pages(NumeroTache tache, const fs::path& atelier, const std::string& pdf,
                               const std::string& titre, const fs::path& sortie,
                               const ProgrammesPdf& programmes, const HorlogeEpub& horloge) {
  // Read before rendering: the number of sizes is the page count that the pictures are checked
  // against.
  const auto tailles = ESSAYER(tailles_pages(tache, pdf, programmes));
  const fs::path images = ESSAYER(dossier_images(atelier));
  ESSAYER_VIDE(programmes.lancer(
      tache, "pdftoppm",
      {"-r", "150", "-jpeg", "-jpegopt", "quality=85", pdf, (images / "p").string()},
      Portee{.lectures = {pdf}, .ecritures = {images}}));
  // Listed and read: still the folder made here, holding pdftoppm's own pictures alone.
  ESSAYER_VIDE(verifier_produit(images));
  const auto pictures = ESSAYER(images_rendues(images, tailles.size()));

  const auto maintenant = horloge();
  const std::time_t secondes = std::chrono::system_clock::to_time_t(maintenant);
  // UTC, because the modification date written below ends in "Z".
  std::tm utc{};
  gmtime_r(&secondes, &utc);
  Zip zip(sortie, utc);
  if (!zip.ouvert())
    return echec(Erreur::io("écriture du livre EPUB impossible : " + sortie.string()));
  // EPUB requires this entry to be the first in the archive and uncompressed, so that the file
  // type can be recognised from its opening bytes.
  ESSAYER_VIDE(zip.ajouter("mimetype", "application/epub+zip", false));
  ESSAYER_VIDE(zip.ajouter("META-INF/container.xml", conteneur_xml(), true));
  // The escaped title is for the markup; the raw one is still passed to ajouter_page for its error
  // message.
  const std::string t = echapper_xml(titre);
  ListesPages listes;
  // images_rendues has made sure there are as many pictures as sizes, so tailles[i] exists for
  // each picture. Pairing them by index relies on the pictures being listed in page order.
  for (size_t i = 0; i < pictures.size(); ++i)
    ESSAYER_VIDE(ajouter_page(zip, i, pictures[i], tailles[i], titre, t, listes));
  ESSAYER_VIDE(zip.ajouter("OEBPS/nav.xhtml", navigation_xhtml(t, listes), true));
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &utc);
  const std::string identifiant = identifiant_epub(sortie, maintenant);
  ESSAYER_VIDE(zip.ajouter("OEBPS/content.opf", paquet_opf(t, identifiant, date, listes), true));
  // Closing writes the archive's central directory, so its result decides whether the book is
  // complete.
  return zip.fermer();
}

}  // namespace vireol
