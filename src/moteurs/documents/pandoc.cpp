#include "moteurs/documents/pandoc.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <system_error>

#include "binaires/executer.hpp"
#include "commun/lecture_ecriture.hpp"
#include "commun/pourcent.hpp"
#include "commun/produit.hpp"
#include "commun/refus.hpp"
#include "commun/utf8.hpp"
#include "moteurs/documents/couches.hpp"
#include "moteurs/documents/libreoffice.hpp"
#include "nommage/noms.hpp"
#include "nommage/sortie.hpp"
#include "nommage/travail.hpp"

namespace vireol {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::string_view_literals;

namespace {

constexpr std::string_view dossier_extraction = "vireol-medias-7c1f";
constexpr std::string_view entete_html =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n";
constexpr std::string_view pied_html = "</body></html>\n";

// The folder of the work folder that holds the pictures the writers read, named there by paths
// relative to it (a picture's source never names a work path, which a docx would keep as the
// picture's description); the writers run in it.
constexpr std::string_view dossier_ressources = "ressources";

// The filter of the reading pass: saves the document's own pictures (those inside a docx or
// an EPUB) in the resources folder beside the JSON output, each under the last part of its name
// when that is a plain one not yet taken (a number otherwise), and points the pictures there.
constexpr std::string_view filtre_medias =
    R"(-- Saves the pictures a document carries and points them at the copies.
function Pandoc(doc)
  local sortie = PANDOC_STATE.output_file
  local dossier = sortie:match("^(.*)/[^/]*$") .. "/ressources"
  local copies = {}
  local pris = {}
  local n = 0
  for chemin, _, contenu in pandoc.mediabag.items() do
    n = n + 1
    local nom = chemin:match("([^/\\]+)$") or ""
    if not nom:match("^[%w_][%w_%.%-]*$") or pris[nom] then
      nom = n .. "." .. (chemin:match("%.(%w+)$") or "bin")
      while pris[nom] do nom = "_" .. nom end
    end
    pris[nom] = true
    local f = assert(io.open(dossier .. "/" .. nom, "wb"))
    f:write(contenu)
    f:close()
    copies[chemin] = nom
  end
  return doc:walk { Image = function(image)
    local copie = copies[image.src]
    if copie then image.src = copie end
    return image
  end }
end
)";

// The resources folder beside a document read by entree_pandoc, which its pictures are named
// from; none for another input.
std::optional<fs::path> dossier_des_images(const fs::path& entree) {
  const fs::path ressources = entree.parent_path() / dossier_ressources;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(ressources, ec))) return std::nullopt;
  return ressources;
}

// A path as the program is given it to read or write in: absolute, the run's root being built
// from such paths.
fs::path absolu(const fs::path& chemin) {
  std::error_code ec;
  const fs::path a = fs::absolute(chemin, ec);
  return ec ? chemin : a;
}

// One pandoc run under its memory limit, reaching only what `portee` declares (the folder it runs
// in, `dossier` when given, besides); its status judged.
ResultatV<Capture> lancer_pandoc(NumeroTache tache, std::vector<std::string> arguments,
                                 Portee portee,
                                 const std::optional<fs::path>& dossier = std::nullopt) {
  auto commande = ESSAYER(commande_avec_arguments("pandoc", std::move(arguments)));
  for (auto liste : {&Portee::lectures, &Portee::ecritures})
    for (auto& place : portee.*liste) place = absolu(place);
  commande.portee = std::move(portee);
  commande.dossier = dossier;
  commande.limite_memoire = limite_memoire_pandoc;
  return verifier_statut("pandoc", ESSAYER(lancer_commande(tache, commande)));
}

ResultatVide ecrire_fichier(const fs::path& chemin, std::string_view contenu) {
  return en_erreur(ecrire_fichier_neuf(chemin, contenu));
}

// What pandoc wrote, read as a product of its run (commun/produit.hpp), within the size this
// process reads whole.
ResultatV<std::string> lire_fichier(const fs::path& chemin) { return lire_produit_borne(chemin); }

// One code point of valid UTF-8 at i, and its length.
char32_t lire_point(std::string_view s, size_t i, size_t& longueur) {
  const auto o = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = o(i);
  if (c < 0x80) {
    longueur = 1;
    return c;
  }
  if ((c >> 5) == 6 && i + 1 < s.size()) {
    longueur = 2;
    return ((c & 0x1F) << 6) | (o(i + 1) & 0x3F);
  }
  if ((c >> 4) == 14 && i + 2 < s.size()) {
    longueur = 3;
    return ((c & 0x0F) << 12) | ((o(i + 1) & 0x3F) << 6) | (o(i + 2) & 0x3F);
  }
  if (i + 3 < s.size()) {
    longueur = 4;
    return ((c & 0x07) << 18) | ((o(i + 1) & 0x3F) << 12) | ((o(i + 2) & 0x3F) << 6) |
           (o(i + 3) & 0x3F);
  }
  longueur = 1;
  return c;
}

bool est_blanc(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The line without Unicode white space at either end, and its number of characters.
std::string_view rogner(std::string_view s, size_t& caracteres) {
  std::vector<std::pair<size_t, size_t>> points;  // start, length
  for (size_t i = 0; i < s.size();) {
    size_t l = 1;
    lire_point(s, i, l);
    points.emplace_back(i, l);
    i += l;
  }
  size_t debut = 0, fin = points.size();
  auto blanc = [&](size_t k) {
    size_t l = 1;
    return est_blanc(lire_point(s, points[k].first, l));
  };
  while (debut < fin && blanc(debut)) ++debut;
  while (fin > debut && blanc(fin - 1)) --fin;
  caracteres = fin - debut;
  if (debut == fin) return {};
  const size_t a = points[debut].first;
  const size_t b = points[fin - 1].first + points[fin - 1].second;
  return s.substr(a, b - a);
}

void remplacer_tout(std::string& s, std::string_view quoi, std::string_view par) {
  for (size_t p = s.find(quoi); p != std::string::npos; p = s.find(quoi, p + par.size()))
    s.replace(p, quoi.size(), par);
}

bool commence_par(std::string_view s, std::string_view debut) {
  return s.substr(0, debut.size()) == debut;
}

// pandoc reads a picture's source as an address: "%", "?" and "#" of a path are escaped.
std::string source_pour_pandoc(const fs::path& chemin) {
  std::string r;
  for (char c : chemin.native()) {
    if (c == '%')
      r += "%25";
    else if (c == '?')
      r += "%3F";
    else if (c == '#')
      r += "%23";
    else
      r.push_back(c);
  }
  return r;
}

// The kind of picture the bytes begin with, as the extension its copy takes; none for anything
// else (a picture is told by its content, whatever its name says).
std::optional<std::string_view> genre_image(std::string_view o) {
  auto u = [&](size_t i) { return static_cast<unsigned char>(o[i]); };
  auto le32 = [&](size_t i) {
    return static_cast<uint32_t>(u(i) | u(i + 1) << 8 | u(i + 2) << 16) | uint32_t{u(i + 3)} << 24;
  };
  if (o.starts_with("\x89PNG\r\n\x1A\n")) return "png";
  if (o.starts_with("\xFF\xD8\xFF")) return "jpg";
  if (o.starts_with("GIF87a") || o.starts_with("GIF89a")) return "gif";
  if (o.size() >= 12 && o.starts_with("RIFF") && o.substr(8, 4) == "WEBP") return "webp";
  if (o.starts_with("II*\0"sv) || o.starts_with("MM\0*"sv)) return "tif";
  // "BM", the file size, four reserved zero bytes, the data offset, a known header size.
  if (o.size() >= 18 && o.starts_with("BM") && le32(6) == 0) {
    const uint32_t entete = le32(14);
    if (entete == 12 || entete == 40 || entete == 52 || entete == 56 || entete == 108 ||
        entete == 124)
      return "bmp";
  }
  return std::nullopt;
}

// A picture's path as pandoc reads it: percent-decoded, or taken as it is written when it does
// not decode ("100%.png"); none when it holds a NUL byte, which no name may hold.
std::optional<std::string> chemin_image(std::string_view src) {
  if (auto decode = decoder_pourcent(src)) return decode;
  if (src.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(src);
}

// The name a picture left out is told by: the last part of its path ("logo.svg"), or its whole
// source when that has none.
std::string nom_image(std::string_view src) {
  const auto chemin = chemin_image(src.substr(0, src.find_first_of("?#")));
  std::string nom = chemin ? *chemin : std::string(src);
  while (!nom.empty() && (nom.back() == '/' || nom.back() == '\\')) nom.pop_back();
  const auto fin = nom.find_last_of("/\\");
  if (fin != std::string::npos) nom.erase(0, fin + 1);
  return utf8_avec_remplacement(nom.empty() ? std::string(src) : nom);
}

// What the cleaning pass needs besides the document, and what it tells of it.
struct Nettoyage {
  fs::path dossier_source;              // empty: no picture is looked up beside the document
  fs::path ressources;                  // the resources folder (dossier_ressources)
  std::map<fs::path, fs::path> copies;  // picture beside the document → its copy, relative
  std::vector<std::string> laissees;    // the pictures left out, by name, each once
};

// A relative path whose every step is a plain name (no "..", none hidden behind a dot); none
// otherwise.
std::optional<fs::path> chemin_simple(const fs::path& p) {
  if (p.is_absolute()) return std::nullopt;
  fs::path r;
  for (const auto& morceau : p) {
    const std::string nom = morceau.string();
    if (nom.empty() || nom == ".") continue;
    if (nom == ".." || nom.front() == '.') return std::nullopt;
    r /= morceau;
  }
  if (r.empty()) return std::nullopt;
  return r;
}

// Whether a name's extension says the kind of picture its bytes hold.
bool extension_de_genre(const fs::path& nom, std::string_view genre) {
  std::string ext = nom.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".jpeg" || ext == ".jpe" || ext == ".jfif") ext = ".jpg";
  if (ext == ".tiff") ext = ".tif";
  return ext == "." + std::string(genre);
}

// A picture named beside a Markdown file, copied into the resources folder when it may be kept:
// every step of its path is a plain name (no link among them), it is a regular file, and its
// bytes are a picture's. The copy keeps the picture's path, its kind's extension added when its
// name says another one; a path already taken by another picture goes under a folder of its
// own. The path of the copy relative to the resources folder, or none.
std::optional<fs::path> copier_image_voisine(const fs::path& relatif, Nettoyage& n) {
  if (const auto deja = n.copies.find(relatif); deja != n.copies.end()) return deja->second;
  fs::path courant = n.dossier_source;
  std::error_code ec;
  for (auto morceau = relatif.begin(); morceau != relatif.end(); ++morceau) {
    if (morceau != relatif.begin() && !fs::is_directory(fs::symlink_status(courant, ec)))
      return std::nullopt;
    courant /= *morceau;
  }
  // Opened without following a link nor waiting on a FIFO: regular files only.
  auto octets = lire_fichier_ordinaire(courant, SIZE_MAX, O_NOFOLLOW);
  if (!octets) return std::nullopt;
  const auto genre = genre_image(octets.valeur());
  if (!genre) return std::nullopt;
  fs::path nom = relatif;
  if (!extension_de_genre(nom, *genre)) nom += "." + std::string(*genre);
  for (unsigned k = 2;; ++k) {
    const fs::path copie = n.ressources / nom;
    fs::create_directories(copie.parent_path(), ec);
    auto fd = ouvrir_fichier(copie, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (!fd && fd.erreur() == EEXIST && k < 10'000) {
      nom = fs::path(std::to_string(k)) / relatif.filename();
      if (!extension_de_genre(nom, *genre)) nom += "." + std::string(*genre);
      continue;
    }
    if (!fd || !ecrire_complet(fd.valeur().get(), octets.valeur()) || fd.valeur().fermer() != 0)
      return std::nullopt;
    n.copies.emplace(relatif, nom);
    return nom;
  }
}

// The source a picture may keep, or none when it must become its description.
std::optional<std::string> source_permise(std::string_view src, Nettoyage& n) {
  if (commence_par(src, "data:")) return std::string(src);
  const std::string_view sans_suite = src.substr(0, src.find_first_of("?#"));
  const auto chemin = chemin_image(sans_suite);
  if (!chemin || chemin->empty() || a_un_schema(sans_suite)) return std::nullopt;
  const auto relatif = chemin_simple(fs::path(*chemin));
  if (!relatif) return std::nullopt;
  if (n.dossier_source.empty()) {
    // Only the document's own pictures, saved there by the reading pass.
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(n.ressources / *relatif, ec))) return std::nullopt;
    return source_pour_pandoc(*relatif);
  }
  const auto copie = copier_image_voisine(*relatif, n);
  if (!copie) return std::nullopt;
  return source_pour_pandoc(*copie);
}

bool html_qui_charge(const json& noeud) {
  const auto& c = noeud.find("c");
  if (c == noeud.end() || !c->is_array() || c->size() != 2 || !(*c)[0].is_string() ||
      !(*c)[1].is_string())
    return true;  // an odd raw element is dropped rather than trusted
  std::string format = (*c)[0].get<std::string>();
  std::transform(format.begin(), format.end(), format.begin(),
                 [](unsigned char x) { return std::tolower(x); });
  if (!commence_par(format, "html")) return false;
  std::string texte = (*c)[1].get<std::string>();
  std::transform(texte.begin(), texte.end(), texte.begin(),
                 [](unsigned char x) { return std::tolower(x); });
  static constexpr std::array<std::string_view, 16> marques = {
      "src",   "<link", "<style", "url(",    "<object", "<embed", "<iframe",    "<script",
      "<base", "<meta", "poster", "@import", "data=",   "<svg",   "xlink:href", "background"};
  return std::any_of(marques.begin(), marques.end(),
                     [&](std::string_view m) { return texte.find(m) != std::string::npos; });
}

bool est_brut(const json& n) {
  if (!n.is_object()) return false;
  auto t = n.find("t");
  return t != n.end() && t->is_string() && (*t == "RawInline" || *t == "RawBlock");
}

void parcourir(json& n, Nettoyage& nettoyage) {
  if (n.is_array()) {
    n.erase(std::remove_if(n.begin(), n.end(),
                           [](const json& e) { return est_brut(e) && html_qui_charge(e); }),
            n.end());
    for (auto& e : n) parcourir(e, nettoyage);
    return;
  }
  if (!n.is_object()) return;
  auto t = n.find("t");
  if (t != n.end() && *t == "Image") {
    json& c = n["c"];
    bool garde = false;
    if (c.is_array() && c.size() == 3 && c[2].is_array() && !c[2].empty() && c[2][0].is_string()) {
      if (auto src = source_permise(c[2][0].get<std::string>(), nettoyage)) {
        c[2][0] = *src;
        garde = true;
      }
    }
    if (!garde) {
      if (c.is_array() && c.size() == 3 && c[2].is_array() && !c[2].empty() &&
          c[2][0].is_string()) {
        std::string nom = nom_image(c[2][0].get<std::string>());
        if (!nom.empty() && std::find(nettoyage.laissees.begin(), nettoyage.laissees.end(), nom) ==
                                nettoyage.laissees.end())
          nettoyage.laissees.push_back(std::move(nom));
      }
      json description = c.is_array() && c.size() >= 2 && c[1].is_array() ? c[1] : json::array();
      n = json{{"t", "Span"},
               {"c", json::array({json::array({"", json::array(), json::array()}),
                                  std::move(description)})}};
    }
  }
  for (auto& [cle, valeur] : n.items()) parcourir(valeur, nettoyage);
}

// Counts the values of a JSON text as it is read, no tree built; stops past the limit.
class CompteValeurs {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  bool null() { return compter(); }
  bool boolean(bool) { return compter(); }
  bool number_integer(number_integer_t) { return compter(); }
  bool number_unsigned(number_unsigned_t) { return compter(); }
  bool number_float(number_float_t, const string_t&) { return compter(); }
  bool string(string_t&) { return compter(); }
  bool binary(binary_t&) { return compter(); }
  bool start_object(std::size_t) { return compter(); }
  bool key(string_t&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return compter(); }
  bool end_array() { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  bool trop() const { return valeurs_ > valeurs_max_json_pandoc; }

 private:
  bool compter() { return ++valeurs_ <= valeurs_max_json_pandoc; }
  uint64_t valeurs_ = 0;
};

// With the cleaning passes off, a relative picture is only made absolute from the document's
// folder, as pandoc would look it up there: what it may reach is then the confinement's to say.
void resoudre_sans_couches(json& n, const fs::path& dossier_source) {
  if (n.is_array()) {
    for (auto& e : n) resoudre_sans_couches(e, dossier_source);
    return;
  }
  if (!n.is_object()) return;
  auto t = n.find("t");
  if (t != n.end() && *t == "Image") {
    json& c = n["c"];
    if (c.is_array() && c.size() == 3 && c[2].is_array() && !c[2].empty() && c[2][0].is_string()) {
      const std::string src = c[2][0].get<std::string>();
      const auto chemin = chemin_image(src.substr(0, src.find_first_of("?#")));
      if (chemin && !src.empty() && !a_un_schema(src) && fs::path(*chemin).is_relative() &&
          !dossier_source.empty())
        c[2][0] = source_pour_pandoc(dossier_source / *chemin);
    }
  }
  for (auto& [cle, valeur] : n.items()) resoudre_sans_couches(valeur, dossier_source);
}

// The cleaning of one member of the document (`cle` its name), or of one block of its "blocks"
// (`bloc`): false when it must go.
bool nettoyer_piece(json& piece, std::string_view cle, bool bloc, Nettoyage& n) {
  if (!couches_documents_actives()) {
    resoudre_sans_couches(piece, n.dossier_source);
    return true;
  }
  if (bloc && est_brut(piece) && html_qui_charge(piece)) return false;
  if (!bloc && cle == "meta" && piece.is_object()) {
    for (std::string_view c : {"cover-image", "epub-cover-image", "css", "stylesheet",
                               "header-includes", "include-before", "include-after"})
      piece.erase(std::string(c));
  }
  parcourir(piece, n);
  return true;
}

// The bytes of a file read one at a time through a buffer.
class Flux {
 public:
  explicit Flux(int fd) : fd_(fd) {}
  // The next byte, or -1 at the end or on a read error (erreur() tells which).
  int voir() {
    if (pos_ == tampon_.size() && !remplir()) return -1;
    return static_cast<unsigned char>(tampon_[pos_]);
  }
  int prendre() {
    const int c = voir();
    if (c >= 0) ++pos_;
    return c;
  }
  void blancs() {
    for (int c = voir(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = voir()) ++pos_;
  }
  int erreur() const { return erreur_; }

 private:
  bool remplir() {
    tampon_.resize(1 << 16);
    pos_ = 0;
    const auto lus = lire_bloc(fd_, tampon_.data(), tampon_.size());
    if (!lus) erreur_ = lus.erreur();
    tampon_.resize(lus ? lus.valeur() : 0);
    return !tampon_.empty();
  }
  int fd_;
  std::string tampon_;
  size_t pos_ = 0;
  int erreur_ = 0;
};

enum class Lu { Ok, Illisible, TropGrand };

// The rest of a JSON string whose opening quote is read, appended to `piece`.
bool lire_chaine(Flux& f, std::string& piece) {
  for (int c = f.prendre(); c >= 0; c = f.prendre()) {
    piece.push_back(static_cast<char>(c));
    if (c == '"') return true;
    if (c == '\\') {
      const int suite = f.prendre();
      if (suite < 0) return false;
      piece.push_back(static_cast<char>(suite));
    }
  }
  return false;
}

// One JSON value as its text, no longer than a piece may be.
Lu lire_valeur(Flux& f, std::string& piece) {
  piece.clear();
  const int premier = f.voir();
  if (premier != '{' && premier != '[' && premier != '"') {
    for (int c = f.voir();
         c >= 0 && std::string_view(",}] \t\r\n").find(char(c)) == std::string_view::npos;
         c = f.voir()) {
      piece.push_back(static_cast<char>(f.prendre()));
      if (piece.size() > 64) return Lu::Illisible;
    }
    return piece.empty() ? Lu::Illisible : Lu::Ok;
  }
  size_t profondeur = 0;
  do {
    const int c = f.prendre();
    if (c < 0) return Lu::Illisible;
    piece.push_back(static_cast<char>(c));
    if (c == '"') {
      if (!lire_chaine(f, piece)) return Lu::Illisible;
    } else if (c == '{' || c == '[') {
      ++profondeur;
    } else if (c == '}' || c == ']') {
      --profondeur;
    }
    if (piece.size() > taille_max_json_pandoc) return Lu::TropGrand;
  } while (profondeur > 0);
  return Lu::Ok;
}

// pandoc's JSON form of a document, read from `lu` as it streams and written to `sur` cleaned,
// one piece at a time: each member of its top-level object, and each block of its "blocks" on
// its own, is held as a tree only while it is cleaned, so that a long book needs no more memory
// than its largest block. A piece past the limits is refused (`source` named) before its tree is
// built.
ResultatVide nettoyer_json(const fs::path& lu, const fs::path& sur, const fs::path& source,
                           Nettoyage& n) {
  // What pandoc wrote, read as a product of its run (commun/produit.hpp).
  auto entree = ESSAYER(ouvrir_produit(lu));
  auto sortie =
      ESSAYER(en_erreur(ouvrir_fichier(sur, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600)));
  Flux f(entree.get());
  std::string ecrit, piece, cle_brute;
  const auto vider = [&](bool fin) -> ResultatVide {
    if (!fin && ecrit.size() < (1u << 20)) return {};
    ESSAYER_VIDE(en_erreur(ecrire_complet(sortie.get(), ecrit)));
    ecrit.clear();
    return {};
  };
  const auto illisible = [&]() -> ResultatVide {
    if (f.erreur() != 0) return echec(Erreur::io_errno(f.erreur()));
    return echec(Erreur::io("pandoc a rendu un document illisible"));
  };
  // One piece read, measured, cleaned and written (unless it goes).
  const auto traiter = [&](std::string_view cle, bool bloc, bool& premier) -> ResultatVide {
    const Lu l = lire_valeur(f, piece);
    if (l == Lu::TropGrand) return echec(refuser(Refus::TropGrand, source));
    if (l != Lu::Ok) return illisible();
    CompteValeurs compte;
    const bool lisible = json::sax_parse(piece, &compte);
    if (compte.trop()) return echec(refuser(Refus::TropGrand, source));
    json valeur = lisible ? json::parse(piece, nullptr, false) : json(json::value_t::discarded);
    if (valeur.is_discarded()) return illisible();
    if (!nettoyer_piece(valeur, cle, bloc, n)) return {};
    if (!premier) ecrit += ',';
    premier = false;
    ecrit += valeur.dump(-1, ' ', false, json::error_handler_t::replace);
    return vider(false);
  };

  f.blancs();
  if (f.prendre() != '{') return illisible();
  ecrit += '{';
  f.blancs();
  bool premier_membre = true;
  if (f.voir() == '}')
    f.prendre();
  else
    for (;;) {
      f.blancs();
      cle_brute = "\"";
      if (f.prendre() != '"' || !lire_chaine(f, cle_brute)) return illisible();
      const json cle = json::parse(cle_brute, nullptr, false);
      f.blancs();
      if (!cle.is_string() || f.prendre() != ':') return illisible();
      f.blancs();
      if (!premier_membre) ecrit += ',';
      premier_membre = false;
      ecrit += cle_brute + ':';
      if (cle == "blocks" && f.voir() == '[') {
        f.prendre();
        ecrit += '[';
        bool premier_bloc = true;
        f.blancs();
        if (f.voir() == ']')
          f.prendre();
        else
          for (;;) {
            ESSAYER_VIDE(traiter("blocks", true, premier_bloc));
            f.blancs();
            const int c = f.prendre();
            if (c == ']') break;
            if (c != ',') return illisible();
            f.blancs();
          }
        ecrit += ']';
      } else {
        bool seul = true;
        ESSAYER_VIDE(traiter(cle.get<std::string>(), false, seul));
      }
      f.blancs();
      const int c = f.prendre();
      if (c == '}') break;
      if (c != ',') return illisible();
    }
  f.blancs();
  if (f.voir() >= 0 || f.erreur() != 0) return illisible();
  ecrit += '}';
  ESSAYER_VIDE(vider(true));
  if (sortie.fermer() != 0) return echec(Erreur::io_errno(errno));
  return {};
}

}  // namespace

bool lu_par_libreoffice(std::string_view cle) {
  return cle == "rtf" || cle == "ppt" || cle == "pages" || cle == "docx" || cle == "pptx";
}

std::vector<std::string> assainir_document(json& document, const fs::path& dossier_source,
                                           const fs::path& ressources) {
  Nettoyage n{dossier_source, ressources, {}, {}};
  if (!document.is_object()) return {};
  for (auto& [cle, valeur] : document.items()) {
    if (cle == "blocks" && valeur.is_array()) {
      json gardes = json::array();
      for (auto& bloc : valeur)
        if (nettoyer_piece(bloc, cle, true, n)) gardes.push_back(std::move(bloc));
      valeur = std::move(gardes);
    } else {
      nettoyer_piece(valeur, cle, false, n);
    }
  }
  return n.laissees;
}

ResultatV<std::vector<std::string>> assainir_fichier_json(const fs::path& lu, const fs::path& sur,
                                                          const fs::path& source,
                                                          const fs::path& dossier_source,
                                                          const fs::path& ressources) {
  Nettoyage n{dossier_source, ressources, {}, {}};
  ESSAYER_VIDE(nettoyer_json(lu, sur, source, n));
  return n.laissees;
}

ResultatV<EntreePandoc> entree_pandoc(NumeroTache tache, const fs::path& atelier,
                                      const fs::path& entree, std::string_view cle,
                                      const fs::path& dossier_source) {
  // What this process writes for pandoc goes to folders of its own, each written before pandoc
  // is given it: the work folder may hold what a program left there (LibreOffice's run on an
  // RTF, the PDF routes' programs).
  EntreePandoc brute;
  std::optional<FichierPropre> page;
  if (cle == "md") {
    brute = {entree, "markdown", {}};
  } else if (cle == "txt") {
    auto texte = ESSAYER(lire_texte(entree));
    page.emplace(ESSAYER(ecrire_fichier_propre("texte.html", texte_en_html(texte, false))));
    brute = {page->chemin, "html", {}};
  } else if (cle == "rtf" || cle == "pages") {
    brute = {ESSAYER(convertir_libreoffice(tache, entree, "docx")), "docx", {}};
  } else if (cle == "docx" || cle == "epub" || cle == "gfm" || cle == "html") {
    brute = {entree, std::string(cle), {}};
  } else {
    return echec(Erreur::non_pris_en_charge(std::string(cle) + " par pandoc"));
  }

  // Reading pass: the document in pandoc's JSON form, which no reader fetches anything for.
  // The resources folder is never one a program left, and holds nothing but products once
  // pandoc has filled it; the pictures beside a Markdown file are copied in after that.
  const fs::path ressources = atelier / dossier_ressources;
  const fs::path lu = atelier / "document-lu.json";
  ESSAYER_VIDE(creer_dossier_de_produits(ressources));
  {
    const auto filtre = ESSAYER(ecrire_fichier_propre("medias.lua", filtre_medias));
    // The filter writes the document's own pictures into the resources folder.
    ESSAYER(lancer_pandoc(tache,
                          {brute.chemin.string(), "-f", brute.lecteur, "-t", "json",
                           "--lua-filter=" + filtre.chemin.string(), "-o", lu.string()},
                          Portee{.lectures = {brute.chemin, filtre.chemin},
                                 .ecritures = {ressources},
                                 .sorties = {lu}}));
  }
  ESSAYER_VIDE(verifier_produit(ressources));
  // Only a Markdown file names pictures beside it; any other document's pictures are its own
  // (a docx's media, an EPUB's zip): a name there that is not one of them is not looked up.
  const bool voisines = cle == "md" || !couches_documents_actives();
  const fs::path sur = atelier / "document.json";
  std::error_code ec;
  auto laissees = ESSAYER(assainir_fichier_json(
      lu, sur, entree, voisines ? fs::absolute(dossier_source, ec) : fs::path(), ressources));
  return EntreePandoc{sur, "json", std::move(laissees)};
}

ResultatV<fs::path> document_en_pdf(NumeroTache tache, const fs::path& atelier,
                                    const fs::path& entree, std::string_view cle,
                                    const fs::path& dossier_source,
                                    std::vector<std::string>* images_laissees) {
  if (lu_par_libreoffice(cle)) return convertir_libreoffice(tache, entree, "pdf");
  auto ep = ESSAYER(entree_pandoc(tache, atelier, entree, cle, dossier_source));
  if (images_laissees)
    images_laissees->insert(images_laissees->end(), ep.images_laissees.begin(),
                            ep.images_laissees.end());
  const fs::path docx = atelier / "intermediaire.docx";
  ESSAYER_VIDE(convertir_pandoc(tache, ep.chemin, ep.lecteur, "docx", docx, ""));
  // What LibreOffice is given to read: pandoc's own document, said of the input when it is not.
  ESSAYER_VIDE(verifier_intermediaire(docx, Refus::DocumentProduit, entree));
  return convertir_libreoffice(tache, docx, "pdf");
}

std::string texte_meta_yaml(std::string_view ecrivain, std::string_view titre) {
  const std::string cle = ecrivain == "html5" ? "pagetitle" : "title";
  return cle + ": " +
         json(std::string(titre)).dump(-1, ' ', false, json::error_handler_t::replace) +
         "\nlang: fr\n";
}

std::vector<std::string> arguments_pandoc(const fs::path& entree, std::string_view lecteur,
                                          std::string_view ecrivain, const fs::path& sortie,
                                          const std::optional<fs::path>& meta) {
  std::vector<std::string> a{entree.string(),       "-f",         std::string(lecteur), "-t",
                             std::string(ecrivain), "--wrap=none"};
  // pandoc 2.17 calls embedding every resource "--self-contained".
  if (ecrivain == "html5") a.insert(a.end(), {"--standalone", "--self-contained"});
  if (meta) a.insert(a.end(), {"--metadata-file", meta->string()});
  a.insert(a.end(), {"-o", sortie.string()});
  return a;
}

ResultatVide convertir_pandoc(NumeroTache tache, const fs::path& entree, std::string_view lecteur,
                              std::string_view ecrivain, const fs::path& sortie,
                              std::string_view titre) {
  std::optional<FichierPropre> meta;
  if (ecrivain == "html5" || ecrivain == "epub3")
    meta.emplace(ESSAYER(ecrire_fichier_propre("meta.yaml", texte_meta_yaml(ecrivain, titre))));
  // The pictures it embeds are those of the resources folder, where it runs.
  const auto images = dossier_des_images(entree);
  Portee portee{.lectures = {entree}, .sorties = {sortie}};
  if (meta) portee.lectures.push_back(meta->chemin);
  if (images) portee.lectures.push_back(*images);
  ESSAYER(
      lancer_pandoc(tache,
                    arguments_pandoc(entree, lecteur, ecrivain, sortie,
                                     meta ? std::optional<fs::path>(meta->chemin) : std::nullopt),
                    std::move(portee), images));
  return {};
}

ResultatV<std::vector<fs::path>> pandoc_en_markdown(ContexteTache& tache, const fs::path& source,
                                                    const fs::path& atelier, const fs::path& entree,
                                                    std::string_view lecteur,
                                                    std::string_view ecrivain) {
  const fs::path md = atelier / "sortie.md";
  // Run where the pictures are named from; the extraction folder is made there.
  const fs::path dossier = dossier_des_images(entree).value_or(atelier);
  ESSAYER(lancer_pandoc(
      tache.id(),
      {entree.string(), "-f", std::string(lecteur), "-t", std::string(ecrivain), "--wrap=none",
       "--extract-media=" + std::string(dossier_extraction), "-o", md.string()},
      Portee{.lectures = {entree, dossier}, .sorties = {md}}, dossier));

  // pandoc extracts pictures under paths of its own choosing ("media/…" for a docx, the
  // book's own folders for an EPUB, a picture's own name): the whole extraction folder becomes
  // the pictures folder.
  const fs::path extraction = dossier / dossier_extraction;
  std::error_code ec;
  std::vector<std::string> images;  // their paths in it, as the text names them
  if (fs::is_directory(fs::symlink_status(extraction, ec))) {
    for (auto it = fs::recursive_directory_iterator(extraction, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec))
        images.push_back(it->path().lexically_relative(extraction).generic_string());
    }
  }
  if (images.empty()) return creer_sortie_convertie(tache, source, "md", placer_produit(md));

  auto texte = ESSAYER(lire_fichier(md));
  if (!est_utf8(texte)) return echec(Erreur::io("sortie.md n'est pas du texte UTF-8"));
  const fs::path m = ESSAYER(nom_libre(nom_converti(source, "md"), false));
  const fs::path souhaite = fs::path(m).replace_filename(radical_fichier(m) + " Images");
  auto dossiers = creer_sortie_dossier(tache, souhaite, placer_contenu(extraction));
  if (!dossiers.ok()) {
    fs::remove(m, ec);
    return echec(dossiers.erreur());
  }
  const fs::path f = dossiers.valeur().front();
  const std::string nom_dossier = encoder_pourcent(utf8_avec_remplacement(f.filename().native()));
  // Each picture's link, its names percent-encoded step by step (the longest first, so that
  // "a.png" is not taken for the start of "a.png.gif"); then what else names the folder.
  std::sort(images.begin(), images.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const auto& image : images) {
    std::string lien = nom_dossier;
    for (const auto& pas : fs::path(image)) lien += "/" + encoder_pourcent(pas.string());
    remplacer_tout(texte, std::string(dossier_extraction) + "/" + image, lien);
  }
  remplacer_tout(texte, std::string(dossier_extraction) + "/", nom_dossier + "/");
  auto ecrit = ecrire_sortie(
      tache, m, [&](const fs::path& temporaire) { return ecrire_fichier(temporaire, texte); });
  if (!ecrit.ok()) {
    fs::remove_all(f, ec);
    return echec(ecrit.erreur());
  }
  return std::vector<fs::path>{m, f};
}

std::string texte_en_html(std::string_view texte, bool reflow) {
  std::string t(texte);
  while (commence_par(t, "\xEF\xBB\xBF")) t.erase(0, 3);
  remplacer_tout(t, "\r\n", "\n");
  remplacer_tout(t, "\f", "\n\n");

  std::vector<std::string_view> lignes;
  for (size_t debut = 0;;) {
    const size_t fin = t.find('\n', debut);
    lignes.push_back(
        std::string_view(t).substr(debut, fin == std::string::npos ? fin : fin - debut));
    if (fin == std::string::npos) break;
    debut = fin + 1;
  }
  size_t plus_longue = 0;
  for (auto l : lignes) {
    size_t n = 0;
    rogner(l, n);
    plus_longue = std::max(plus_longue, n);
  }
  const size_t seuil = plus_longue * 6 / 10;
  lignes.push_back({});

  std::string page(entete_html);
  std::vector<std::string_view> paragraphe;
  for (auto ligne : lignes) {
    size_t n = 0;
    const std::string_view rognee = rogner(ligne, n);
    if (!rognee.empty()) paragraphe.push_back(ligne);
    if (rognee.empty() || (reflow && n < seuil)) {
      if (paragraphe.empty()) continue;
      std::string joint;
      for (size_t i = 0; i < paragraphe.size(); ++i) {
        size_t inutile = 0;
        std::string morceau(rogner(paragraphe[i], inutile));
        remplacer_tout(morceau, "&", "&amp;");
        remplacer_tout(morceau, "<", "&lt;");
        remplacer_tout(morceau, ">", "&gt;");
        if (i > 0) joint += reflow ? " " : "<br>\n";
        joint += morceau;
      }
      page += "<p>" + joint + "</p>\n";
      paragraphe.clear();
    }
  }
  page += pied_html;
  return page;
}

}  // namespace vireol
