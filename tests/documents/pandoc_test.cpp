#include "moteurs/documents/pandoc.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "../binaires/outils_test.hpp"
#include "binaires/annulation.hpp"
#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "moteurs/documents/documents.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using tests::DossierTemporaire;

const std::string entete =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n";
const std::string pied = "</body></html>\n";

TEST(TexteEnHtml, Table) {
  struct Cas {
    std::string texte;
    bool reflow;
    std::string corps;
  };
  const std::vector<Cas> cas = {
      {"", false, ""},
      {"a\nb\n\nc", false, "<p>a<br>\nb</p>\n<p>c</p>\n"},
      {"a & b <c>", false, "<p>a &amp; b &lt;c&gt;</p>\n"},
      {"\xEF\xBB\xBFtitre\r\nsuite", false, "<p>titre<br>\nsuite</p>\n"},
      {"page un\fpage deux", false, "<p>page un</p>\n<p>page deux</p>\n"},
      {"  \xC2\xA0retrait \t\n\xE2\x80\x83\n", false, "<p>retrait</p>\n"},
      // With reflow a line much shorter than the longest ends its paragraph.
      {"une longue ligne de texte\nqui continue ici encore\nfin.\nautre", true,
       "<p>une longue ligne de texte qui continue ici encore fin.</p>\n<p>autre</p>\n"},
      {"\"guillemets\"", true, "<p>\"guillemets\"</p>\n"},
  };
  for (const auto& c : cas)
    EXPECT_EQ(texte_en_html(c.texte, c.reflow), entete + c.corps + pied) << c.texte;
}

TEST(EncoderPourcent, Table) {
  EXPECT_EQ(encoder_pourcent("Notes 2 Images"), "Notes%202%20Images");
  EXPECT_EQ(encoder_pourcent("été-_.~/"), "%C3%A9t%C3%A9-_.~%2F");
  EXPECT_EQ(encoder_pourcent(""), "");
}

TEST(Pandoc, FichierDeMetadonnees) {
  EXPECT_EQ(texte_meta_yaml("html5", "Rapport"), "pagetitle: \"Rapport\"\nlang: fr\n");
  EXPECT_EQ(texte_meta_yaml("epub3", "Dit \"bonjour\" \\ \x01"),
            "title: \"Dit \\\"bonjour\\\" \\\\ \\u0001\"\nlang: fr\n");
}

TEST(Pandoc, Arguments) {
  const fs::path e = "/t/document.json", s = "/t/sortie.html", m = "/t/meta.yaml";
  using V = std::vector<std::string>;
  EXPECT_EQ(arguments_pandoc(e, "json", "html5", s, m),
            (V{"/t/document.json", "-f", "json", "-t", "html5", "--wrap=none", "--standalone",
               "--self-contained", "--metadata-file", "/t/meta.yaml", "-o", "/t/sortie.html"}));
  EXPECT_EQ(arguments_pandoc(e, "json", "epub3", "/t/sortie.epub", m),
            (V{"/t/document.json", "-f", "json", "-t", "epub3", "--wrap=none", "--metadata-file",
               "/t/meta.yaml", "-o", "/t/sortie.epub"}));
  for (const char* ecrivain : {"docx", "plain"})
    EXPECT_EQ(arguments_pandoc(e, "markdown", ecrivain, "/t/s", std::nullopt),
              (V{"/t/document.json", "-f", "markdown", "-t", ecrivain, "--wrap=none", "-o", "/t/s"}));
}

json image(const std::string& src) {
  return {{"t", "Image"},
          {"c", json::array({json::array({"", json::array(), json::array()}),
                             json::array({{{"t", "Str"}, {"c", "légende"}}}),
                             json::array({src, ""})})}};
}

// Pictures keep their source only inside the document's folder, copied when they are pictures
// by their bytes, or in its own media.
// A small Markdown file whose JSON form would be a tree of millions of values: refused before
// any tree is built (the copy's name first in the text), this process not growing with it.
TEST(EntreePandoc, DocumentTropGrandRefuse) {
  if (!tests::programme_present("pandoc")) GTEST_SKIP() << "pandoc absent";
  DossierTemporaire d;
  std::string mots;
  for (uint64_t i = 0; i < valeurs_max_json_pandoc / 5 + 1000; ++i) mots += "a ";
  const fs::path md = d.ecrire("entree.md", mots);
  fs::create_directory(d / "atelier");
  const long pic = tests::pic_memoire_ko();
  const auto r = entree_pandoc(hors_tache, d / "atelier", md, "md", d.chemin());
  EXPECT_LT(tests::pic_memoire_ko() - pic, 64L * 1024) << "ko";
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()),
            "non pris en charge : entree.md est trop grand pour être converti");
}

// A Markdown file of 1.4 MB that pandoc cannot read within its memory limit (a table of
// 100 000 columns; read without one, it takes more than 2 GB): the run ends at the limit (the
// GHC runtime says so in the journal) and the user's file is named. An ordinary document of a few pages still converts.
TEST(ConvertirDocument, PandocArreteASaLimiteDeMemoire) {
  if (!tests::programme_present("pandoc")) GTEST_SKIP() << "pandoc absent";
  DossierTemporaire d;
  tests::VariableTemporaire tmp{"TMPDIR", d.chemin().string()};
  tests::VariableTemporaire journal{"VIREOL_JOURNAL", (d / "journal").string()};
  fs::create_directory(d / "docs");
  auto ligne = [](std::string_view cellule) {
    std::string l = "|";
    for (int i = 0; i < 100'000; ++i) (l += cellule) += "|";
    return l + "\n";
  };
  std::string tableau = ligne("a") + ligne("-");
  for (int i = 0; i < 5; ++i) tableau += ligne("a");
  std::string ordinaire;
  for (int i = 1; i <= 20; ++i)
    ordinaire += "# Chapitre " + std::to_string(i) +
                 "\n\nUn paragraphe *ordinaire* avec un [lien](https://exemple.org) et du "
                 "`code`.\n\n- un\n- deux\n\n| A | B |\n|---|---|\n| 1 | 2 |\n\n";
  const fs::path hostile = d.ecrire("docs/Tableau.md", tableau);
  const fs::path sage = d.ecrire("docs/Notes.md", ordinaire);

  const auto refus = convertir_document(tests::HorsTache(), hostile, "html", [](float) {}, nullptr);
  ASSERT_FALSE(refus.ok());
  EXPECT_EQ(afficher_erreur(refus.erreur()),
            "non pris en charge : Tableau.md est trop grand pour être converti");
  EXPECT_FALSE(fs::exists(d / "docs/Tableau.html"));
  // Ended by its limit, not by the size of what it would have written.
  EXPECT_NE(tests::lire_fichier(d / "journal").find("pandoc: out of memory"), std::string::npos)
      << tests::lire_fichier(d / "journal");

  const auto converti = convertir_document(tests::HorsTache(), sage, "html", [](float) {}, nullptr);
  ASSERT_TRUE(converti.ok()) << afficher_erreur(converti.erreur());
  EXPECT_EQ(converti.valeur(), std::vector<fs::path>{d / "docs/Notes.html"});
  EXPECT_NE(tests::lire_fichier(d / "docs/Notes.html").find("Chapitre 20"), std::string::npos);
}

TEST(AssainirDocument, ImagesEtHtmlBrut) {
  DossierTemporaire d;
  const std::string png = "\x89PNG\r\n\x1A\n-png", jpg = "\xFF\xD8\xFF\xE0-jpg", gif = "GIF89a-gif";
  const std::string bmp("BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18);
  fs::create_directories(d / "docs/images");
  fs::create_directories(d / "docs/.ssh");
  d.ecrire("docs/photo.png", png);
  d.ecrire("docs/images/a b.png", jpg);
  d.ecrire("docs/c%d.png", gif);
  d.ecrire("docs/dessin.bmp", bmp);
  d.ecrire("docs/faux.png", "pas une image");
  d.ecrire("docs/BMtexte.bmp", "BM ceci est du texte qui commence par BM");
  d.ecrire("docs/.ssh/id_rsa.png", png);
  d.ecrire("docs/.cache.png", png);
  d.ecrire("secret", png);
  fs::create_symlink(d / "secret", d / "docs/lien.png");
  ASSERT_EQ(::mkfifo((d / "docs/fifo.png").c_str(), 0600), 0);
  fs::create_directory(d / "ailleurs");
  d.ecrire("ailleurs/x.png", png);
  fs::create_directory_symlink(d / "ailleurs", d / "docs/dlien");
  fs::create_directory(d / "medias");
  d.ecrire("medias/1.png", "x");
  const fs::path docs = d / "docs";

  struct Cas {
    std::string src;
    std::optional<std::string> attendu;  // the bytes of the copy; none: becomes its description
  };
  const std::vector<Cas> cas = {
      {"photo.png", png},
      {"./images/a%20b.png", jpg},
      {"c%25d.png", gif},
      {"c%d.png", std::nullopt},  // a broken escape names no file, even one that exists
      {"dessin.bmp", bmp},
      {"data:image/png;base64,AAAA", "data:image/png;base64,AAAA"},
      {(d / "medias/1.png").string(), "x"},
      {"faux.png", std::nullopt},
      {"BMtexte.bmp", std::nullopt},
      {".ssh/id_rsa.png", std::nullopt},
      {".cache.png", std::nullopt},
      {"images/../.ssh/id_rsa.png", std::nullopt},
      {"fifo.png", std::nullopt},
      {"../secret", std::nullopt},
      {"images/../../secret", std::nullopt},
      {(d / "secret").string(), std::nullopt},
      {"lien.png", std::nullopt},
      {"dlien/x.png", std::nullopt},
      {"absent.png", std::nullopt},
      {"images", std::nullopt},
      {"http://127.0.0.1:1/a.png", std::nullopt},
      {"file:///etc/hostname", std::nullopt},
      {"", std::nullopt},
  };
  for (const fs::path& dossier : {docs, fs::path()}) {
    for (const auto& c : cas) {
      json doc = {{"meta", json::object()}, {"blocks", json::array({{{"t", "Para"}, {"c", json::array({image(c.src)})}}})}};
      assainir_document(doc, dossier, d / "medias");
      const json& n = doc["blocks"][0]["c"][0];
      // Without a folder (a document other than Markdown), only its own media stay.
      const bool propre = c.src.starts_with("data:") || c.src.starts_with(d.chemin().string());
      if (c.attendu && (!dossier.empty() || propre)) {
        ASSERT_EQ(n["t"], "Image") << c.src;
        const std::string src = n["c"][2][0];
        if (c.src.starts_with("data:")) {
          EXPECT_EQ(src, *c.attendu);
        } else {
          // The copy lies in the document's media, named by its kind.
          EXPECT_TRUE(src.starts_with((d / "medias").string() + "/")) << c.src << " : " << src;
          EXPECT_EQ(tests::lire_fichier(src), *c.attendu) << c.src;
        }
      } else {
        EXPECT_EQ(n["t"], "Span") << c.src;
        EXPECT_EQ(n["c"][1][0]["c"], "légende") << c.src;
      }
    }
  }
  // One copy each, none written over another.
  int copies = 0;
  for (const auto& e : fs::directory_iterator(d / "medias"))
    copies += e.path().filename().string().starts_with("voisine-");
  EXPECT_EQ(copies, 4);

  json doc = json::parse(R"({"meta":{"cover-image":{"t":"MetaString","c":"/etc/x"},"title":{"t":"MetaString","c":"T"}},
    "blocks":[{"t":"RawBlock","c":["html","<img src=\"/etc/hostname\">"]},
              {"t":"Para","c":[{"t":"RawInline","c":["html","<b>"]},{"t":"RawInline","c":["html5","<link href=x>"]},
                               {"t":"RawInline","c":["latex","\\emph{x}"]}]}]})");
  assainir_document(doc, docs, d / "medias");
  EXPECT_EQ(doc["meta"].size(), 1u);
  EXPECT_TRUE(doc["meta"].contains("title"));
  ASSERT_EQ(doc["blocks"].size(), 1u);
  EXPECT_EQ(doc["blocks"][0]["c"].size(), 2u);
  EXPECT_EQ(doc["blocks"][0]["c"][0]["c"][1], "<b>");
  EXPECT_EQ(doc["blocks"][0]["c"][1]["c"][0], "latex");
}

}  // namespace
}  // namespace vireol
