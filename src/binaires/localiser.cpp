/*
 * Resolves a program's short name to an executable on disk and builds the command that starts it.
 * lieux_du_systeme gathers the places to search from the environment and the file system, and
 * chercher tries them in order, stopping at the first executable regular file. Nothing is cached,
 * so each lookup reads the environment and the disk again. ImageMagick gets special care: when no
 * "magick" is found, "convert" or another program of version 6 takes its place.
 */
#include "binaires/localiser.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

namespace vireol {

namespace fs = std::filesystem;

namespace {

// The size is part of the type: an entry added needs it raised, and a size too large would leave
// empty pairs at the end, which match an empty name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> chemins_relatifs{{
    {"ffmpeg", "ffmpeg/ffmpeg"},
    {"ffprobe", "ffmpeg/ffprobe"},
    {"magick", "imagemagick/magick"},
    {"pandoc", "pandoc/pandoc"},
    {"qpdf", "qpdf/qpdf"},
    {"exiftool", "exiftool/exiftool"},
    {"7z", "7zip/7z"},
    {"soffice", "libreoffice/program/soffice"},
    {"pdfinfo", "poppler/pdfinfo"},
    {"pdftoppm", "poppler/pdftoppm"},
    {"pdftotext", "poppler/pdftotext"},
    {"pdfimages", "poppler/pdfimages"},
    {"pdftocairo", "poppler/pdftocairo"},
    {"heif-convert", "libheif/heif-convert"},
    {"heif-enc", "libheif/heif-enc"},
}};

// ImageMagick 7 subcommands that ImageMagick 6 ships as programs of their own.
constexpr std::array<std::string_view, 11> sous_commandes_magick{
    "animate", "compare", "composite", "conjure", "convert", "display",
    "identify", "import",  "mogrify",   "montage", "stream"};

// Only an existing regular file that may be executed counts (symbolic links are followed).
bool est_executable(const fs::path& chemin) {
  struct stat etat;
  // The file type is checked first because access() also grants X_OK on a folder that may be
  // entered.
  if (::stat(chemin.c_str(), &etat) != 0 || !S_ISREG(etat.st_mode)) return false;
  return ::access(chemin.c_str(), X_OK) == 0;
}

std::optional<fs::path> chercher(std::string_view nom, std::optional<std::string> relatif,
                                 const LieuxRecherche& lieux) {
  // A name without a known relative place skips both tool folders and goes straight to PATH.
  if (relatif) {
    if (lieux.dossier_outils) {
      auto c = *lieux.dossier_outils / *relatif;
      if (est_executable(c)) return c;
    }
    if (lieux.dossier_executable) {
      auto c = *lieux.dossier_executable / "bin" / *relatif;
      if (est_executable(c)) return c;
    }
  }
  if (nom == "soffice") {
    for (const auto& c : lieux.places_soffice)
      if (est_executable(c)) return c;
  }
  if (lieux.path) return chercher_sur_path(nom, *lieux.path);
  return std::nullopt;
}

}  // namespace

// For "/usr/bin::outils:/bin", /usr/bin and /bin are tried in that order; the empty entry and
// "outils" are skipped, since both would depend on the current folder.
std::optional<fs::path> chercher_sur_path(std::string_view nom, std::string_view path) {
  while (true) {
    auto fin = path.find(':');
    auto entree = path.substr(0, fin);
    if (!entree.empty() && entree.front() == '/') {
      auto c = fs::path(entree) / nom;
      if (est_executable(c)) return c;
    }
    // Tested before the prefix is removed: without a colon left, fin is npos, this entry was the
    // last, and fin + 1 would wrap to 0 and loop forever.
    if (fin == std::string_view::npos) return std::nullopt;
    path.remove_prefix(fin + 1);
  }
}

std::optional<std::string_view> chemin_relatif(std::string_view nom) {
  for (const auto& [court, relatif] : chemins_relatifs)
    if (court == nom) return relatif;
  return std::nullopt;
}

LieuxRecherche lieux_du_systeme() {
  LieuxRecherche lieux;
  std::error_code ec;
  // Made absolute here: a run in a working folder of its own must start the same file.
  if (const char* v = std::getenv("VIREOL_BIN")) {
    auto dossier = fs::absolute(v, ec);
    lieux.dossier_outils = ec ? fs::path(v) : dossier;
    ec.clear();
  }
  // When the link cannot be read, dossier_executable stays unset and chercher passes over that
  // place.
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) lieux.dossier_executable = exe.parent_path();
  lieux.places_soffice.push_back("/usr/lib/libreoffice/program/soffice");
  std::vector<fs::path> opt;
  // A missing or unreadable /opt sets ec and ends the loop without throwing, which leaves only the
  // fixed place above.
  for (fs::directory_iterator it("/opt", ec), fin; !ec && it != fin; it.increment(ec)) {
    auto nom = it->path().filename().string();
    if (nom.starts_with("libreoffice")) opt.push_back(it->path() / "program" / "soffice");
  }
  // Folders are listed in no set order, so sorting keeps the choice stable. The order is that of
  // the text, not of version numbers: "libreoffice24.2" comes before "libreoffice7.6".
  std::sort(opt.begin(), opt.end());
  lieux.places_soffice.insert(lieux.places_soffice.end(), opt.begin(), opt.end());
  if (const char* v = std::getenv("PATH")) lieux.path = std::string(v);
  return lieux;
}

std::optional<fs::path> trouver_binaire_dans(std::string_view nom, const LieuxRecherche& lieux) {
  std::optional<std::string> relatif;
  if (auto r = chemin_relatif(nom)) relatif = std::string(*r);
  auto trouve = chercher(nom, relatif, lieux);
  // Tried only once "magick" has failed everywhere, so a "magick" late in PATH still wins over a
  // "convert" in the tools folder.
  if (!trouve && nom == "magick") trouve = chercher("convert", "imagemagick/convert", lieux);
  return trouve;
}

std::optional<fs::path> trouver_binaire(std::string_view nom) {
  return trouver_binaire_dans(nom, lieux_du_systeme());
}

bool binaire_present(std::string_view nom) { return trouver_binaire(nom).has_value(); }

ResultatV<Commande> commande_binaire(std::string_view nom) {
  auto programme = trouver_binaire(nom);
  if (!programme) return echec(Erreur::manquant(nom));
  Commande commande;
  commande.nom = std::string(nom);
  commande.programme = std::move(*programme);
  return commande;
}

ResultatV<Commande> commande_avec_arguments(std::string_view nom,
                                            std::vector<std::string> arguments) {
  auto commande = ESSAYER(commande_binaire(nom));
  // The file name found tells which ImageMagick will run: anything but "magick" means that
  // trouver_binaire_dans fell back on "convert".
  if (nom == "magick" && commande.programme.filename() != "magick" && !arguments.empty()) {
    const auto& premier = arguments.front();
    if (std::find(sous_commandes_magick.begin(), sous_commandes_magick.end(), premier) !=
        sous_commandes_magick.end()) {
      // {"identify", "a.png"} runs identify with {"a.png"}, while {"a.png", "b.jpg"} matches no
      // subcommand and runs convert with both.
      auto programme = chercher(premier, "imagemagick/" + premier, lieux_du_systeme());
      // The error names "magick", the program asked for, rather than the subcommand.
      if (!programme) return echec(Erreur::manquant(nom));
      commande.programme = std::move(*programme);
      // Must come after the search: premier refers to this very element, which the erase
      // overwrites or destroys.
      arguments.erase(arguments.begin());
    }
  }
  commande.arguments = std::move(arguments);
  return commande;
}

}  // namespace vireol
