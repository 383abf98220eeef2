/*
 * Answers what can be done with a file by scanning constant tables from top to bottom. A path
 * first becomes a format key through extension_de; the other lookups compare that key exactly, so
 * a raw "JPG" or "jpeg" matches no row. From the key come its family, its targets and its tools,
 * and binaires_requis uses the family to pick the function that lists the external programs. The
 * string views handed out for targets, tools and programs point at literals, so they stay valid
 * after the call. The one thing callers can change is the atomic pointer to the EPUB mode reader.
 */
#include "catalogue/catalogue.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <clocale>
#include <cwctype>
#include <initializer_list>
#include <locale.h>

#include "commun/ecrire_utf8.hpp"
#include "commun/utf8.hpp"

namespace vireol {

namespace {

using Liste = std::initializer_list<std::string_view>;

// Exact, case-sensitive search. The list is passed by value because an initializer_list only
// refers to its elements, so copying it copies no text.
bool contient(Liste liste, std::string_view s) {
  return std::find(liste.begin(), liste.end(), s) != liste.end();
}

// The same search for containers that own their elements, here vectors of strings or of views;
// taken by reference to avoid copying them.
template <typename C>
bool contient_dans(const C& liste, std::string_view s) {
  return std::find(liste.begin(), liste.end(), s) != liste.end();
}

// ---------------------------------------------------------------- UTF-8 ---

// Full Unicode lower-casing of valid UTF-8 text.
std::string minuscules(const std::u32string& texte) {
  // Created once, on the first call, and kept for the life of the program. Having its own locale
  // keeps the result independent of the one the process has set. If it can't be created, the
  // pointer stays null and only ASCII letters are lowered.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::string sortie;
  for (char32_t cp : texte) {
    // Handled apart because towlower_l gives back a single code point and this letter needs two.
    if (cp == 0x130) {  // capital I with dot above: "i" and a combining dot, not a plain "i"
      sortie += "i\xCC\x87";
      continue;
    }
    char32_t bas = cp;
    // ASCII is lowered by hand, so format keys come out right even without the locale: 'J' (74)
    // becomes 'j' (106).
    if (cp < 0x80) {
      if (cp >= 'A' && cp <= 'Z') bas = cp + 32;
    } else if (utf8) {
      bas = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8));
    }
    ajouter_utf8(bas, sortie);
  }
  return sortie;
}

bool finit_par(std::string_view s, std::string_view fin) {
  // The size test must come first: with a shorter s the subtraction would wrap around and substr
  // would throw.
  return s.size() >= fin.size() && s.substr(s.size() - fin.size()) == fin;
}

// Last normal component of a path ("." components skipped, ".." or a root gives none).
std::optional<std::string_view> nom_de_fichier(std::string_view chemin) {
  // A view into chemin, valid only while the caller's text lives.
  std::optional<std::string_view> dernier;
  size_t i = 0;
  // The bound is inclusive, so a path ending in "/" gets one last pass over an empty component,
  // which is skipped. For "a/b", i goes 0, 2, 4 and the loop ends with "b".
  while (i <= chemin.size()) {
    size_t fin = chemin.find('/', i);
    if (fin == std::string_view::npos) fin = chemin.size();
    auto partie = chemin.substr(i, fin - i);
    if (!partie.empty() && partie != ".") dernier = partie;
    i = fin + 1;
  }
  // Only the last component counts: "a/../b.png" gives "b.png", while "a/.." gives nothing.
  if (!dernier || *dernier == "..") return std::nullopt;
  return dernier;
}

// ------------------------------------------------------------- tables ---

struct LigneFamille {
  // The rows of these tables are brace-initialized in place, which keeps the arrays behind their
  // lists alive as long as the table. A row built elsewhere and copied in would refer to an array
  // already gone.
  Famille famille;
  Liste cles;
};

// Holds folded keys only, "jpg" but not "jpeg", and each key sits in one row. "gif" is under
// audio_video, so its conversions are given the video programs rather than the image ones.
const std::array<LigneFamille, 7> familles{{
    {"images", {"jpg", "png", "svg", "bmp", "webp", "heic", "tiff", "avif"}},
    {"audio_video",
     {"mp3", "m4a", "wav", "ogg", "wma", "flac", "opus", "aiff", "mp4", "mov", "mkv", "avi", "wmv",
      "webm", "gif"}},
    {"documents", {"md", "rtf", "txt", "ppt", "docx", "rtfd", "epub", "pptx", "pages"}},
    {"pdf", {"pdf"}},
    {"tableurs", {"xls", "ods", "csv", "tsv", "xlsx"}},
    {"archives", {"gz", "zip", "tar", "rar"}},
    {"sous_titres", {"srt", "vtt"}},
}};

struct LigneCibles {
  // A row may name a source among its own targets, since cibles_de drops the key asked for. That
  // lets related formats share one row.
  Liste sources;
  Liste cibles;
};

// Each source appears in a single row, because cibles_de stops at the first match. The order of
// the targets is the order callers receive.
const LigneCibles tables_cibles[] = {
    {{"jpg", "png", "svg", "bmp", "webp", "heic", "tiff", "avif"},
     {"jpg", "png", "webp", "heic", "tiff", "avif", "bmp", "pdf"}},
    {{"mp3", "m4a", "wav", "ogg", "wma", "flac", "opus", "aiff"},
     {"mp3", "m4a", "wav", "flac", "ogg", "opus", "aiff", "wma"}},
    {{"mp4", "mov", "mkv", "avi", "wmv", "webm"},
     {"mp4", "mov", "mkv", "webm", "avi", "wmv", "gif", "mp3"}},
    {{"gif"}, {"mp4", "mov", "mkv", "webm", "avi", "wmv"}},
    {{"md", "rtf", "docx", "rtfd", "pages"},
     {"docx", "pages", "pdf", "txt", "md", "html", "epub", "png", "jpg"}},
    {{"txt"}, {"docx", "pages", "pdf", "md", "html", "epub", "jpg", "png"}},
    {{"epub"}, {"pdf", "docx", "pages", "txt", "md", "html"}},
    {{"pdf"}, {"docx", "pages", "pptx", "xlsx", "jpg", "png", "epub", "txt", "md"}},
    {{"ppt", "pptx"}, {"pdf", "jpg", "png"}},
    {{"xls", "ods", "csv", "tsv", "xlsx"}, {"xlsx", "xls", "ods", "csv", "tsv", "pdf"}},
    {{"srt", "vtt"}, {"srt", "vtt", "txt"}},
    {{"zip", "tar", "rar", "gz"}, {"zip", "tar", "gz"}},
};

// Formats accepted as a source but not offered as a target. The target table still names "pages"
// and "xls"; cibles_de and cible_connue both filter them through this list and must keep agreeing.
const Liste lecture_seule = {"pages", "rtfd", "rar", "ppt", "xls", "rtf"};

// The tools are written as registry ids: a misspelt one does not build.
struct LigneOutils {
  Liste cles;
  std::initializer_list<IdOutil> un;
  // May name tools that take one file at a time; outils_de leaves those out when it reads this
  // list.
  std::initializer_list<IdOutil> plusieurs;
};

// A key without a row, such as "webm" or "docx", has no tools. Tools that need at least two files
// are listed only in the second list, because the first is returned unfiltered.
const LigneOutils tables_outils[] = {
    {{"jpg", "png", "webp", "heic", "tiff"},
     {"compress", "removeMetadata", "editImage", "annotateImage", "frameImage", "cropImage",
      "redactImage"},
     {"compress", "removeMetadata", "cropImage", "createPDF", "createCollage"}},
    {{"svg"}, {}, {"createPDF", "createCollage"}},
    {{"mp3", "m4a", "wav", "flac"},
     {"compress", "removeMetadata", "normalizeAudio", "audioToVideo", "trimAudio",
      "audioChannels", "redactAudio"},
     {"compress", "removeMetadata", "normalizeAudio", "audioToVideo", "trimAudio",
      "audioChannels", "redactAudio"}},
    {{"mp4", "mov", "mkv"},
     {"compress", "removeMetadata", "muteVideo", "trimVideo", "cropVideo", "changeVideoSpeed",
      "videoSnapshots", "splitVideo", "redactVideo"},
     {"compress", "removeMetadata", "muteVideo", "trimVideo", "cropVideo", "changeVideoSpeed",
      "joinVideos"}},
    {{"gif"}, {"removeMetadata"}, {"removeMetadata"}},
    {{"pdf"},
     {"compress", "removeMetadata", "splitPDF", "organizePDF"},
     {"compress", "removeMetadata", "splitPDF", "mergePDF"}},
    {{"zip", "tar", "rar", "gz"}, {"extractArchive"}, {"extractArchive"}},
};

// Candidates only: extensions_menu keeps those whose key has a target or a tool. The last row
// holds aliases, spelt as they occur in file names.
const Liste groupes_menu[] = {
    {"jpg", "png", "webp", "heic", "tiff", "svg", "avif", "bmp"},
    {"mp3", "m4a", "wav", "flac", "ogg", "opus", "aiff", "wma"},
    {"mp4", "mov", "mkv", "webm", "avi", "wmv"},
    {"srt", "vtt"},
    {"docx", "pages", "md", "rtf", "rtfd"},
    {"xlsx", "xls", "ods", "csv", "tsv"},
    {"zip", "tar", "gz", "rar"},
    {"gif", "pdf", "ppt", "pptx", "epub", "txt"},
    {"jpeg", "jfif", "tif", "aif", "markdown", "htm", "tgz"},
};

struct LigneLibelle {
  std::string_view id;
  Libelle libelle;
};

// The actions of the wheel; the tools' presentation is in their registry.
constexpr LigneLibelle libelles_actions[] = {
    {"copy", {"COPIER", "Copier", ""}},
    {"move", {"DÉPLACER", "Déplacer", ""}},
    {"float", {"FLOTTER", "Étagère flottante", ""}},
    {"airDrop", {"PARTAGER", "Partager", ""}},
    {"copyPath", {"CHEMIN", "Copier le chemin", ""}},
    {"openTerminal", {"TERMINAL", "Terminal", ""}},
};

// Null until a reader is installed. Atomic, so it can be replaced while other threads ask for the
// mode.
std::atomic<EpubPdf (*)()> lecture_epub_pdf{nullptr};

}  // namespace

std::optional<std::string> extension_de(std::string_view chemin) {
  auto nom = nom_de_fichier(chemin);
  if (!nom) return std::nullopt;
  // A name that is not UTF-8 (an old archive's Latin-1) still has its extension: each invalid
  // byte stands as U+FFFD, which no key holds.
  const auto points = decoder_utf8(utf8_avec_remplacement(*nom));
  if (!points) return std::nullopt;
  std::string bas = minuscules(*points);
  // Tested before the general rule, which would turn "photos.tgz" into "tgz", a key no table
  // holds. It also comes before the leading-dot rule, so a file named just ".tgz" gives "gz".
  if (finit_par(bas, ".tar.gz") || finit_par(bas, ".tgz")) return std::string("gz");
  auto point = bas.rfind('.');
  // A single leading dot marks a hidden file, not an extension: ".profile" gives nothing. A
  // trailing dot does count, and "note." gives an empty key.
  if (point == std::string::npos || point == 0) return std::nullopt;
  std::string ext = bas.substr(point + 1);
  // The tables know one spelling per format, so an alias added there without a line here would
  // split the format in two.
  if (ext == "tif") return std::string("tiff");
  if (ext == "aif") return std::string("aiff");
  if (ext == "htm") return std::string("html");
  if (ext == "markdown") return std::string("md");
  if (ext == "jpeg" || ext == "jfif") return std::string("jpg");
  return ext;
}

std::optional<Famille> famille_de(std::string_view cle) {
  for (const auto& ligne : familles)
    if (contient(ligne.cles, cle)) return ligne.famille;
  return std::nullopt;
}

bool format_dossier(std::string_view cle) { return cle == "rtfd"; }

// An unknown key gives an empty list. For "docx" the shared row loses "docx" itself and the
// read-only "pages", leaving pdf, txt, md, html, epub, png, jpg.
std::vector<std::string_view> cibles_de(std::string_view cle) {
  std::vector<std::string_view> cibles;
  for (const auto& ligne : tables_cibles) {
    if (!contient(ligne.sources, cle)) continue;
    for (auto c : ligne.cibles)
      if (c != cle && !contient(lecture_seule, c)) cibles.push_back(c);
    break;
  }
  return cibles;
}

std::vector<std::string_view> outils_de(std::string_view cle, size_t nombre) {
  std::vector<std::string_view> outils;
  if (nombre == 0) return outils;
  for (const auto& ligne : tables_outils) {
    if (!contient(ligne.cles, cle)) continue;
    if (nombre == 1) {
      outils.assign(ligne.un.begin(), ligne.un.end());
    } else {
      for (auto o : ligne.plusieurs)
        if (outil_multiple(o)) outils.push_back(o.texte());
    }
    break;
  }
  return outils;
}

std::vector<std::string> elements_communs(const std::vector<std::vector<std::string>>& listes) {
  std::vector<std::string> communs;
  if (listes.empty()) return communs;
  for (const auto& e : listes.front()) {
    // With a single list there is nothing to compare, all_of is true, and the list comes back
    // whole. Duplicates in the first list are kept.
    bool partout = std::all_of(listes.begin() + 1, listes.end(),
                               [&](const auto& autre) { return contient_dans(autre, e); });
    if (partout) communs.push_back(e);
  }
  return communs;
}

std::vector<std::string_view> extensions_menu() {
  std::vector<std::string_view> extensions;
  for (const auto& groupe : groupes_menu) {
    for (auto e : groupe) {
      if (contient_dans(extensions, e)) continue;
      // The "x" is needed because a name starting with its only dot has no extension. Going
      // through extension_de folds aliases: "jfif" is judged as "jpg", while "htm" becomes "html",
      // which has neither targets nor tools, and is left out.
      auto cle = extension_de("x." + std::string(e)).value_or("");
      // The raw extension is returned, not its key, so "jpeg" and "jpg" both appear.
      if (!cibles_de(cle).empty() || !outils_de(cle, 1).empty()) extensions.push_back(e);
    }
  }
  return extensions;
}

bool cible_connue(std::string_view id) {
  if (contient(lecture_seule, id)) return false;
  for (const auto& ligne : tables_cibles)
    if (contient(ligne.cibles, id)) return true;
  return false;
}

bool action_connue(std::string_view id) {
  for (const auto& ligne : libelles_actions)
    if (ligne.id == id) return true;
  return false;
}

Libelle libelle_de(std::string_view id) {
  // The tool registry is asked first, so a tool would win over an action of the same id.
  if (const auto* fiche = fiche_outil(id)) return fiche->libelle;
  for (const auto& ligne : libelles_actions)
    if (ligne.id == id) return ligne.libelle;
  return {};
}

nlohmann::ordered_json encoder_libelle(const Libelle& l) {
  return nlohmann::ordered_json{{"roue", l.roue}, {"nom", l.nom}, {"suffixe", l.suffixe}};
}

std::vector<std::string_view> binaires_requis_images(std::string_view source,
                                                     std::string_view cible) {
  if (source == "svg" && cible == "pdf") return {};
  std::vector<std::string_view> programmes{"magick"};
  // HEIC and AVIF are read, and AVIF written, by libheif's programs, which keep the alpha.
  if (source == "heic" || source == "avif") programmes.push_back("heif-convert");
  if (cible == "heic") programmes.push_back("ffmpeg");
  if (cible == "avif") programmes.push_back("heif-enc");
  if (cible == "pdf") programmes.push_back("qpdf");  // counts the pages written
  return programmes;
}

std::vector<std::string_view> binaires_requis_documents(std::string_view source,
                                                        std::string_view cible) {
  // Flags rather than direct pushes, so each program is listed once and in a fixed order whatever
  // the branch.
  bool soffice = false, pandoc = false, magick = false, poppler = false;
  // Must run before the choices below, which test only for "rtf". "rtfd" to "md" thus gives
  // soffice, pandoc, magick.
  if (source == "rtfd") {
    source = "rtf";
    magick = true;
  }
  if (cible == "docx") {
    if (source == "pages" || source == "rtf")
      soffice = true;
    else
      pandoc = true;
  } else if (cible == "pdf" || cible == "png" || cible == "jpg") {
    soffice = true;
    // Sources outside this list, such as "md", "txt" and "epub", need pandoc as well as soffice.
    pandoc = !contient({"rtf", "ppt", "pages", "docx", "pptx"}, source);
    poppler = cible != "pdf";
  } else {
    soffice = source == "rtf" || source == "pages";
    pandoc = true;
  }
  std::vector<std::string_view> programmes;
  if (soffice) programmes.push_back("soffice");
  if (pandoc) programmes.push_back("pandoc");
  if (magick) programmes.push_back("magick");
  if (poppler) {
    programmes.push_back("pdfinfo");
    programmes.push_back("pdftoppm");
  }
  return programmes;
}

std::vector<std::string_view> binaires_requis_pdf(std::string_view cible, EpubPdf epub_pdf) {
  if (cible == "docx") return {"soffice", "pandoc", "pdftotext", "pdftoppm", "magick"};
  if (cible == "pptx") return {"soffice"};
  if (cible == "xlsx") return {"soffice", "pdftotext", "pdftoppm", "magick"};
  if (cible == "epub") {
    // One picture per page needs no text extraction, so pandoc and pdftotext drop out.
    if (epub_pdf == EpubPdf::Pages) return {"pdfinfo", "pdftoppm"};
    return {"pandoc", "pdftotext", "pdftoppm", "magick"};
  }
  if (cible == "md" || cible == "txt") return {"pdftotext", "pdftoppm", "magick"};
  if (cible == "jpg" || cible == "png") return {"pdfinfo", "pdftoppm"};
  return {};
}

std::vector<std::string_view> binaires_requis(std::string_view source, std::string_view cible,
                                              EpubPdf epub_pdf) {
  // An unknown source gives an empty list, the same answer as a conversion that needs no program;
  // callers can't tell them apart here.
  auto famille = famille_de(source);
  if (!famille) return {};
  if (*famille == "pdf") return binaires_requis_pdf(cible, epub_pdf);
  if (*famille == "images") return binaires_requis_images(source, cible);
  if (*famille == "documents") return binaires_requis_documents(source, cible);
  if (*famille == "tableurs") return {"soffice"};
  if (*famille == "archives") {
    if (source == "rar") return {"7z"};
    return {};
  }
  // Covers "gif" too, through its family. Subtitles fall through to the empty list below.
  if (*famille == "audio_video") return {"ffmpeg", "ffprobe"};
  return {};
}

std::vector<std::string_view> binaires_requis(std::string_view source, std::string_view cible) {
  return binaires_requis(source, cible, mode_epub_pdf());
}

EpubPdf mode_epub_pdf() {
  // Loaded once into a local, so the pointer tested is the one called even if another thread
  // replaces it in between.
  auto lecture = lecture_epub_pdf.load();
  return lecture ? lecture() : EpubPdf::Texte;
}

// Passing null brings the text mode back.
void definir_lecture_epub_pdf(EpubPdf (*lecture)()) { lecture_epub_pdf.store(lecture); }

}  // namespace vireol
