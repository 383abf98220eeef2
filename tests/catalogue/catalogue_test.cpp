/*
 * Checks the format catalogue's lookups against literal expected values. A path is first reduced
 * to a key by extension_de, and the family, target and tool lookups take such a key, not a file
 * name. Lists are compared as vectors, so their order is part of what is checked, not just their
 * contents. The tests share no state and can run in any order.
 */
#include "catalogue/catalogue.hpp"

#include <gtest/gtest.h>

namespace vireol {
namespace {

using V = std::vector<std::string_view>;

// No extension and an empty one are different results: "README" gives nullopt, "fichier." gives an
// empty key. A leading dot alone makes no extension (".profile"), yet ".tgz" still gives gz.
TEST(Catalogue, ExtensionDe) {
  struct Cas {
    std::string chemin;
    std::optional<std::string> cle;
  };
  // Spelling variants fold into one key (JPEG and jfif into jpg), and only the last suffix of
  // ".TAR.GZ" counts. A trailing "/" or "/." is dropped before the name is read, so a folder such
  // as Livre.rtfd keeps its key.
  const Cas cas[] = {
      {"/a/Photo.JPEG", "jpg"},
      {"scan.jfif", "jpg"},
      {"x.Tif", "tiff"},
      {"son.AIF", "aiff"},
      {"notes.Markdown", "md"},
      {"page.HTM", "html"},
      {"/s/Sauvegarde.TAR.GZ", "gz"},
      {"paquet.tgz", "gz"},
      {".tgz", "gz"},
      {"y.gz", "gz"},
      {"z.tar", "tar"},
      {"README", std::nullopt},
      {".profile", std::nullopt},
      {"fichier.", ""},
      {"/docs/Livre.rtfd/", "rtfd"},
      {"/docs/Livre.rtfd/.", "rtfd"},
      {"/docs/..", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
      {"r\xC3\xA9sum\xC3\xA9.\xC3\x89PUB", "\xC3\xA9pub"},  // full Unicode lower-casing
      {"x.Z\xC4\xB0P", "zi\xCC\x87p"},                      // capital dotted I is not a plain i
      // A name that is not UTF-8: the extension after its last dot all the same.
      {"caf\xE9.WAV", "wav"},
      {"bad\xFF.png", "png"},
      {"x.p\xE9g", "p\xEF\xBF\xBDg"},                    // an invalid byte in it: no key
  };
  for (const auto& c : cas) EXPECT_EQ(extension_de(c.chemin), c.cle) << c.chemin;
}

TEST(Catalogue, FamilleDe) {
  EXPECT_EQ(famille_de("gif"), "audio_video");
  EXPECT_EQ(famille_de("txt"), "documents");
  EXPECT_EQ(famille_de("gz"), "archives");
  EXPECT_EQ(famille_de("rtfd"), "documents");
  EXPECT_EQ(famille_de("vtt"), "sous_titres");
  // Keys are matched exactly, without folding case or variants: "JPG" and "jpeg" find nothing.
  // "html" is a proper key but has no family.
  for (auto cle : {"jpeg", "JPG", "tif", "html", ""}) EXPECT_EQ(famille_de(cle), std::nullopt);
}

TEST(Catalogue, CiblesDe) {
  EXPECT_EQ(cibles_de("txt"), (V{"docx", "pdf", "md", "html", "epub", "jpg", "png"}));
  EXPECT_EQ(cibles_de("pdf"), (V{"docx", "pptx", "xlsx", "jpg", "png", "epub", "txt", "md"}));
  EXPECT_EQ(cibles_de("mp4"), (V{"mov", "mkv", "webm", "avi", "wmv", "gif", "mp3"}));
  EXPECT_EQ(cibles_de("svg"), (V{"jpg", "png", "webp", "heic", "tiff", "avif", "bmp", "pdf"}));
  EXPECT_EQ(cibles_de("xls"), (V{"xlsx", "ods", "csv", "tsv", "pdf"}));
  EXPECT_EQ(cibles_de("rar"), (V{"zip", "tar", "gz"}));
  EXPECT_EQ(cibles_de("gz"), (V{"zip", "tar"}));
  EXPECT_EQ(cibles_de("vtt"), (V{"srt", "txt"}));
  EXPECT_EQ(cibles_de("rtf"), (V{"docx", "pdf", "txt", "md", "html", "epub", "png", "jpg"}));
  // html is offered as a target of txt above, yet has no targets as a source.
  for (auto cle : {"html", "jpeg", ""}) EXPECT_TRUE(cibles_de(cle).empty()) << cle;
}

TEST(Catalogue, OutilsDe) {
  EXPECT_TRUE(outils_de("svg", 1).empty());
  EXPECT_EQ(outils_de("svg", 3), (V{"createPDF", "createCollage"}));
  EXPECT_EQ(outils_de("mp4", 2), (V{"compress", "removeMetadata", "muteVideo", "joinVideos"}));
  EXPECT_EQ(outils_de("mp3", 2), (V{"compress", "removeMetadata", "normalizeAudio"}));
  // The file count changes the list: one PDF gets organizePDF, several get mergePDF in its place.
  EXPECT_EQ(outils_de("pdf", 1), (V{"compress", "removeMetadata", "splitPDF", "organizePDF"}));
  EXPECT_EQ(outils_de("pdf", 4), (V{"compress", "removeMetadata", "splitPDF", "mergePDF"}));
  EXPECT_EQ(outils_de("jpg", 2),
            (V{"compress", "removeMetadata", "cropImage", "createPDF", "createCollage"}));
  EXPECT_EQ(outils_de("rar", 1), (V{"extractArchive"}));
  EXPECT_TRUE(outils_de("jpg", 0).empty());
  for (auto cle : {"avif", "webm", "docx"}) {
    EXPECT_TRUE(outils_de(cle, 1).empty()) << cle;
    EXPECT_TRUE(outils_de(cle, 5).empty()) << cle;
  }
}

TEST(Catalogue, ElementsCommuns) {
  using L = std::vector<std::vector<std::string>>;
  using R = std::vector<std::string>;
  // The result follows the first list's order: jpg comes before pdf although the second list has
  // them reversed.
  EXPECT_EQ(elements_communs(L{{"jpg", "png", "pdf"}, {"pdf", "jpg"}}), (R{"jpg", "pdf"}));
  EXPECT_EQ(elements_communs(L{{"a", "b"}, {}}), R{});
  // A single list comes back as it is, duplicates included.
  EXPECT_EQ(elements_communs(L{{"b", "a", "b"}}), (R{"b", "a", "b"}));
  EXPECT_EQ(elements_communs(L{}), R{});
}

TEST(Catalogue, ExtensionsMenu) {
  auto e = extensions_menu();
  // An exact count: adding or removing a menu extension means changing it here too.
  EXPECT_EQ(e.size(), 50u);
  EXPECT_EQ(e.front(), "jpg");
  EXPECT_EQ(e.back(), "tgz");
  EXPECT_NE(std::find(e.begin(), e.end(), "markdown"), e.end());
  EXPECT_EQ(std::find(e.begin(), e.end(), "htm"), e.end());
}

TEST(Catalogue, Libelles) {
  EXPECT_EQ(libelle_de("compress"), (Libelle{"COMPRESSER", "Compresser", "Compressé"}));
  EXPECT_EQ(libelle_de("copy"), (Libelle{"COPIER", "Copier", ""}));
  // Unknown ids give an empty label instead of failing, and the match is case-sensitive.
  for (auto id : {"conversions", "outils", "actions", "pdf", "", "Compress"})
    EXPECT_EQ(libelle_de(id), Libelle{}) << id;
  // Compared as text, so the key order counts: roue comes before nom, which alphabetical sorting
  // would reverse.
  EXPECT_EQ(encoder_libelle(libelle_de("float")).dump(),
            R"({"roue":"FLOTTER","nom":"Étagère flottante","suffixe":""})");
}

TEST(Catalogue, BinairesRequis) {
  struct Cas {
    std::string_view source, cible;
    V attendu;
  };
  // An empty list does not prove that a conversion is offered: pdf to pages gives one, though
  // pages is not among the pdf targets above.
  const Cas cas[] = {
      {"rar", "zip", {"7z"}},
      {"zip", "tar", {}},
      {"gz", "zip", {}},
      {"csv", "tsv", {"soffice"}},
      {"mp4", "mp3", {"ffmpeg", "ffprobe"}},
      {"wav", "flac", {"ffmpeg", "ffprobe"}},
      {"srt", "vtt", {}},
      {"html", "pdf", {}},
      {"svg", "pdf", {}},
      {"png", "heic", {"magick", "ffmpeg"}},
      {"heic", "jpg", {"magick", "heif-convert"}},
      {"png", "avif", {"magick", "heif-enc"}},
      {"avif", "heic", {"magick", "heif-convert", "ffmpeg"}},
      {"png", "pdf", {"magick", "qpdf"}},
      {"pdf", "docx", {"soffice", "pandoc", "pdftotext", "pdftoppm", "magick"}},
      {"pdf", "epub", {"pandoc", "pdftotext", "pdftoppm", "magick"}},
      {"pdf", "png", {"pdfinfo", "pdftoppm"}},
      {"pdf", "pages", {}},
      {"pages", "docx", {"soffice"}},
      {"md", "docx", {"pandoc"}},
      {"rtfd", "docx", {"soffice", "magick"}},
      {"md", "pdf", {"soffice", "pandoc"}},
      {"docx", "png", {"soffice", "pdfinfo", "pdftoppm"}},
      {"rtfd", "jpg", {"soffice", "magick", "pdfinfo", "pdftoppm"}},
      {"rtf", "md", {"soffice", "pandoc"}},
      {"epub", "txt", {"pandoc"}},
  };
  for (const auto& c : cas)
    EXPECT_EQ(binaires_requis(c.source, c.cible), c.attendu) << c.source << "->" << c.cible;
  // The mode replaces the default list for the same pair: pandoc, pdftotext and magick go, pdfinfo
  // comes in.
  EXPECT_EQ(binaires_requis("pdf", "epub", EpubPdf::Pages), (V{"pdfinfo", "pdftoppm"}));
}

}  // namespace
}  // namespace vireol
