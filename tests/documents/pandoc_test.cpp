#include "moteurs/documents/pandoc.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "../binaires/outils_test.hpp"
#include "binaires/annulation.hpp"
#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "commun/pourcent.hpp"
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
  if (tests::memoire_mesurable) {
    EXPECT_LT(tests::pic_memoire_ko() - pic, 64L * 1024) << "ko";
  }
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()),
            "non pris en charge : entree.md est trop grand pour être converti");
}

// A long book is cleaned a block at a time: the JSON form of 5 MB of text (a million words, five
// million values) comes out whole while this process holds no more than a block of it; in the
// body raw HTML that loads is dropped, in the metadata a cover. One block past the limits (a
// paragraph of a million words) is still refused.
TEST(AssainirDocument, LivreLuBlocParBloc) {
  DossierTemporaire d;
  fs::create_directory(d / "ressources");
  const auto ecrire_livre = [&](const fs::path& lu, const fs::path& attendu, size_t paragraphes,
                                size_t mots) {
    std::ofstream l(lu), a(attendu);
    l << R"({"pandoc-api-version":[1,22,2,1],"meta":{"cover-image":{"t":"MetaString","c":"/x"},)"
      << R"("title":{"t":"MetaInlines","c":[{"t":"Str","c":"Livre"}]}},"blocks":[)";
    a << R"({"pandoc-api-version":[1,22,2,1],"meta":{"title":{"c":[{"c":"Livre","t":"Str"}],)"
      << R"("t":"MetaInlines"}},"blocks":[)";
    for (size_t p = 0; p < paragraphes; ++p) {
      if (p > 0) {
        l << ',';
        a << ',';
      }
      if (p == 1) l << R"({"t":"RawBlock","c":["html","<img src=\"/etc/hostname\">"]},)";
      l << R"({"t":"Para","c":[)";
      a << R"({"c":[)";
      for (size_t m = 0; m < mots; ++m) {
        if (m > 0) {
          l << R"(,{"t":"Space"},)";
          a << R"(,{"t":"Space"},)";
        }
        l << R"({"t":"Str","c":"été)" << m << R"("})";
        a << R"({"c":"été)" << m << R"(","t":"Str"})";
      }
      l << "]}";
      a << R"(],"t":"Para"})";
    }
    l << "]}";
    a << "]}";
  };
  const fs::path lu = d / "lu.json", attendu = d / "attendu.json";
  ecrire_livre(lu, attendu, 6'700, 150);
  ASSERT_GT(fs::file_size(lu), 30u << 20);
  const long pic = tests::pic_memoire_ko();
  auto r = assainir_fichier_json(lu, d / "sur.json", d / "livre.md", d.chemin(), d / "ressources");
  if (tests::memoire_mesurable) {
    EXPECT_LT(tests::pic_memoire_ko() - pic, 64L * 1024) << "ko";
  }
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_TRUE(r.valeur().empty());
  EXPECT_EQ(fs::file_size(d / "sur.json"), fs::file_size(attendu));
  EXPECT_TRUE(tests::lire_fichier(d / "sur.json") == tests::lire_fichier(attendu));

  ecrire_livre(d / "bombe.json", attendu, 1, valeurs_max_json_pandoc / 4);
  auto bombe = assainir_fichier_json(d / "bombe.json", d / "bombe-sur.json", d / "livre.md",
                                     d.chemin(), d / "ressources");
  ASSERT_FALSE(bombe.ok());
  EXPECT_EQ(afficher_erreur(bombe.erreur()),
            "non pris en charge : livre.md est trop grand pour être converti");
  for (const char* illisible : {"", "[]", "{\"blocks\":[{}", "{\"blocks\":[]} x"}) {
    const auto f = d.ecrire("illisible.json", illisible);
    fs::remove(d / "illisible-sur.json");
    auto e = assainir_fichier_json(f, d / "illisible-sur.json", d / "livre.md", d.chemin(),
                                   d / "ressources");
    ASSERT_FALSE(e.ok()) << illisible;
    EXPECT_EQ(afficher_erreur(e.erreur()), "pandoc a rendu un document illisible") << illisible;
  }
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
  for (int i = 0; i < 10; ++i) tableau += ligne("a");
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

  // A long book of plain text, 5 MB of it (about a million words), converts as a short one.
  std::string livre;
  for (int chapitre = 1; livre.size() < (5u << 20); ++chapitre) {
    livre += "# Chapitre " + std::to_string(chapitre) + "\n\n";
    for (int p = 0; p < 40; ++p) {
      for (int m = 0; m < 120; ++m) livre += m % 7 == 0 ? "été " : "rivière ";
      livre += "fin.\n\n";
    }
  }
  livre += "# Épilogue\n";
  const fs::path long_livre = d.ecrire("docs/Livre.md", livre);
  const auto lu = convertir_document(tests::HorsTache(), long_livre, "html", [](float) {}, nullptr);
  ASSERT_TRUE(lu.ok()) << afficher_erreur(lu.erreur());
  EXPECT_EQ(lu.valeur(), std::vector<fs::path>{d / "docs/Livre.html"});
  EXPECT_NE(tests::lire_fichier(d / "docs/Livre.html").find("Épilogue"), std::string::npos);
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
  d.ecrire("docs/100%.png", png);
  // The resources of a Markdown file, and those of a docx, which hold its own picture.
  fs::create_directory(d / "ressources");
  fs::create_directory(d / "ressources-docx");
  d.ecrire("ressources-docx/1.png", "x");
  const fs::path docs = d / "docs";

  struct Cas {
    std::string src;
    std::optional<std::string> attendu;  // the bytes of the copy; none: becomes its description
  };
  const std::vector<Cas> cas = {
      {"photo.png", png},
      {"./images/a%20b.png", jpg},
      {"c%25d.png", gif},
      {"c%d.png", gif},      // a name that does not decode is taken as it is written
      {"100%.png", png},
      {"dessin.bmp", bmp},
      {"data:image/png;base64,AAAA", "data:image/png;base64,AAAA"},
      {"1.png", "x"},  // the document's own picture, for a document other than Markdown
      {(d / "ressources-docx/1.png").string(), std::nullopt},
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
      const fs::path ressources = d / (dossier.empty() ? "ressources-docx" : "ressources");
      assainir_document(doc, dossier, ressources);
      const json& n = doc["blocks"][0]["c"][0];
      // A Markdown file's pictures beside it; any other document's own media alone.
      const bool propre = c.src.starts_with("data:") || c.src == "1.png";
      if (c.attendu && (dossier.empty() ? propre : c.src != "1.png")) {
        ASSERT_EQ(n["t"], "Image") << c.src;
        const std::string src = n["c"][2][0];
        if (c.src.starts_with("data:")) {
          EXPECT_EQ(src, *c.attendu);
        } else {
          // Named from the resources folder, never by a path of the work folder.
          EXPECT_FALSE(fs::path(src).is_absolute()) << src;
          const auto chemin = decoder_pourcent(src);
          ASSERT_TRUE(chemin) << src;
          EXPECT_EQ(tests::lire_fichier(ressources / *chemin), *c.attendu) << c.src;
        }
      } else {
        EXPECT_EQ(n["t"], "Span") << c.src;
        EXPECT_EQ(n["c"][1][0]["c"], "légende") << c.src;
      }
    }
  }
  // A copy under the picture's own path (its kind's extension added when its name says another);
  // a path taken already (here by another document's copy) under a folder of its own: none
  // written over another.
  std::vector<std::string> copies;
  for (const auto& e : fs::recursive_directory_iterator(d / "ressources"))
    if (e.is_regular_file()) copies.push_back(e.path().lexically_relative(d / "ressources").string());
  std::sort(copies.begin(), copies.end());
  EXPECT_EQ(copies, (std::vector<std::string>{"100%.png", "2/c%d.png.gif", "c%d.png.gif",
                                              "dessin.bmp", "images/a b.png.jpg", "photo.png"}));

  // The pictures left out are named, each once, in the order they are met.
  const json para = {{"t", "Para"},
                     {"c", json::array({image("logo.svg"), image("100%.png"),
                                        image("https://exemple.org/a/carte.png?v=2"),
                                        image("logo.svg")})}};
  const json titre = {{"t", "MetaInlines"}, {"c", json::array({image("couverture.svg")})}};
  json livre = {{"meta", {{"titre", titre}}}, {"blocks", json::array({para})}};
  EXPECT_EQ(assainir_document(livre, docs, d / "ressources"),
            (std::vector<std::string>{"logo.svg", "carte.png", "couverture.svg"}));

  json doc = json::parse(R"({"meta":{"cover-image":{"t":"MetaString","c":"/etc/x"},"title":{"t":"MetaString","c":"T"}},
    "blocks":[{"t":"RawBlock","c":["html","<img src=\"/etc/hostname\">"]},
              {"t":"Para","c":[{"t":"RawInline","c":["html","<b>"]},{"t":"RawInline","c":["html5","<link href=x>"]},
                               {"t":"RawInline","c":["latex","\\emph{x}"]}]}]})");
  assainir_document(doc, docs, d / "ressources");
  EXPECT_EQ(doc["meta"].size(), 1u);
  EXPECT_TRUE(doc["meta"].contains("title"));
  ASSERT_EQ(doc["blocks"].size(), 1u);
  EXPECT_EQ(doc["blocks"][0]["c"].size(), 2u);
  EXPECT_EQ(doc["blocks"][0]["c"][0]["c"][1], "<b>");
  EXPECT_EQ(doc["blocks"][0]["c"][1]["c"][0], "latex");
}

}  // namespace
}  // namespace vireol
