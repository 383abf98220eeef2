#include "moteurs/documents/documents.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "../binaires/outils_test.hpp"
#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "commun/pourcent.hpp"
#include "moteurs/documents/pandoc.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;

// The smallest file its reader takes for a document of its extension.
std::string document_de(const std::string& nom) {
  if (nom.ends_with(".rtf")) return "{\\rtf1 x}";
  if (nom.ends_with(".docx") || nom.ends_with(".pptx"))
    return tests::zip_vide_de({"[Content_Types].xml"});
  if (nom.ends_with(".epub")) return tests::zip_vide_de({"mimetype", "META-INF/container.xml"});
  return "x";
}

// pandoc and soffice stand-ins that log each run and write what they are asked to: a PDF of
// one page, docx and epub zips holding their main parts (what the route opens before keeping
// it), a line of text otherwise.
class Routes : public ::testing::Test {
 protected:
  // The members have already set VIREOL_BIN and TMPDIR when this runs; it fills the folders they
  // name. Paths are pasted into the scripts between single quotes, so a temporary path holding a
  // quote would break them.
  void SetUp() override {
    const std::string log = (travail / "journal").string();
    travail.ecrire("modele.pdf",
                   "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type "
                   "/Pages /Kids [3 0 R] /Count 1 >> endobj\n3 0 obj << /Type /Page /Parent 2 0 R "
                   "/MediaBox [0 0 10 10] >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");
    // The models are named modele.<extension> because the scripts build the name to copy from the
    // extension of the requested output.
    travail.ecrire("modele.docx", tests::zip_vide_de({"[Content_Types].xml", "word/document.xml"}));
    travail.ecrire("modele.epub", tests::zip_vide_de({"mimetype", "META-INF/container.xml"}));
    // The shell function below takes an output path as "$1": for /w/sortie.docx, ${1##*.} gives
    // docx and modele.docx is copied there; for /w/sortie.html no pattern matches, so the file
    // gets the line "sortie".
    const std::string modeles = travail.chemin().string();
    // Writes the model of the extension of "$1" there, or a line of text.
    const std::string ecrire = "ecrire() { case \"$1\" in *.pdf|*.docx|*.epub) cp '" + modeles +
                               "'/modele.\"${1##*.}\" \"$1\";; *) echo sortie > \"$1\";; esac; }\n";
    // The loop keeps the values after -t and -o and skips other arguments. Only the base name of
    // the output is logged, so the expected journals do not depend on the random work folder. Each
    // run also appends its ulimit -v to "limites". For the json target it writes a valid document
    // without blocks, since the route reads that file between its two pandoc runs.
    tests::script(bin, "pandoc/pandoc",
                  ecrire + "t=; o=; while [ $# -gt 0 ]; do case \"$1\" in -t) t=$2; shift;; -o) o=$2; shift;; esac; shift; done\n"
                  "echo \"pandoc $t $(basename \"$o\")\" >> '" + log + "'\n"
                  "ulimit -v >> '" + (travail / "limites").string() + "'\n"
                  "if [ \"$t\" = json ]; then echo '{\"pandoc-api-version\":[1,22,2,1],\"meta\":{},\"blocks\":[]}' > \"$o\"; "
                  "else ecrire \"$o\"; fi");
    // The loop stops with one argument left, which is the source. With "--convert-to docx --outdir
    // /w /t/entree.rtf" it logs "soffice docx entree.rtf" and writes /w/entree.docx. The run is
    // logged before the test for "soffice-echoue", so a run made to fail with code 3 still shows
    // in the journal.
    tests::script(bin, "libreoffice/program/soffice",
                  ecrire + "f=; d=; while [ $# -gt 1 ]; do case \"$1\" in --convert-to) f=$2; shift;; --outdir) d=$2; shift;; esac; shift; done\n"
                  "n=$(basename \"$1\"); echo \"soffice $f $n\" >> '" + log + "'\n"
                  "[ -f '" + (travail / "soffice-echoue").string() + "' ] && { echo panne >&2; exit 3; }\n"
                  "mkdir -p \"$d\"; ecrire \"$d/${n%.*}.$f\"");
    fs::create_directories(travail / "tmp");
  }

  // What one conversion gave: its result, and the progress values in the order they were reported.
  struct Issue {
    ResultatV<std::vector<fs::path>> resultat;
    std::vector<float> progres;
  };
  Issue convertir(const fs::path& source, const std::string& cible, RenduPages rendu = nullptr) {
    // The result needs some value before the call, so it starts as an error that the next
    // statement replaces. The progress callback writes into this same object by reference, so it
    // has to exist before the conversion starts.
    Issue i{echec(Erreur::io("pas lancé")), {}};
    i.resultat = convertir_document(
        tests::HorsTache(), source, cible, [&](float f) { i.progres.push_back(f); }, rendu);
    return i;
  }
  // Returns the names joined by spaces; an empty string means that no work folder is left.
  std::string entrees_tmp() const {
    std::string r;
    // Work folders only: the private runtime folder of the LibreOffice profiles may sit here too.
    for (auto& e : fs::directory_iterator(travail / "tmp"))
      if (e.path().filename().string().rfind("vireol-atelier", 0) == 0)
        r += e.path().filename().string() + " ";
    return r;
  }
  // The runs of a conversion, less the one that makes LibreOffice's template profile (once per
  // pool, which lies in this test's folder or in the session's runtime folder).
  std::string journal() const {
    if (!fs::exists(travail / "journal")) return "";
    std::istringstream lignes(tests::lire_fichier(travail / "journal"));
    std::string r;
    for (std::string ligne; std::getline(lignes, ligne);)
      if (ligne != "soffice pdf modele.txt") r += ligne + "\n";
    return r;
  }

  // The folders are declared before the variables because the variables' initial values use their
  // paths. Destruction goes the other way, so the variables go before the folders they name.
  DossierTemporaire bin, travail, docs;
  tests::VariableTemporaire vb{"VIREOL_BIN", bin.chemin().string()};
  // The stand-ins keep a journal in the test's folder: the runner's confinement has tests of its
  // own (tests/binaires).
  tests::VariableTemporaire libre{"VIREOL_CONFINEMENT", "aucun"};
  tests::VariableTemporaire tmp{"TMPDIR", (travail / "tmp").string()};
};

TEST_F(Routes, ProgrammesDansLOrdre) {
  // One conversion: the source's name, the target extension, the exact lines expected in the
  // journal and the name of the file expected beside the source.
  struct Cas {
    std::string source, cible, journal, sortie;
  };
  // In these routes pandoc runs twice, once to read the source into document-lu.json and once to
  // write from it. What pandoc is not given directly passes through soffice first: Lettre.rtf to
  // txt becomes a docx, then JSON, then plain text. A PDF from Markdown goes the other way, pandoc
  // making a docx that soffice prints.
  const std::vector<Cas> cas = {
      {"Lettre.rtf", "docx", "soffice docx entree.rtf\n", "Lettre.docx"},
      {"notes.markdown", "docx", "pandoc json document-lu.json\npandoc docx sortie.docx\n", "notes.docx"},
      {"notes.md", "pdf",
       "pandoc json document-lu.json\npandoc docx intermediaire.docx\nsoffice pdf intermediaire.docx\n",
       "notes.pdf"},
      {"Rapport.docx", "pdf", "soffice pdf entree.docx\n", "Rapport.pdf"},
      {"Rapport.docx", "html", "pandoc json document-lu.json\npandoc html5 sortie.html\n", "Rapport.html"},
      {"livre.epub", "md", "pandoc json document-lu.json\npandoc gfm-raw_html sortie.md\n", "livre.md"},
      {"notes.txt", "md", "pandoc json document-lu.json\npandoc gfm sortie.md\n", "notes.md"},
      {"Lettre.rtf", "txt",
       "soffice docx entree.rtf\npandoc json document-lu.json\npandoc plain sortie.txt\n", "Lettre.txt"},
  };
  for (const auto& c : cas) {
    fs::remove(travail / "journal");
    const fs::path source = docs.ecrire(c.source, document_de(c.source));
    auto i = convertir(source, c.cible);
    ASSERT_TRUE(i.resultat.ok()) << c.source << " " << afficher_erreur(i.resultat.erreur());
    EXPECT_EQ(i.resultat.valeur(), std::vector<fs::path>{docs / c.sortie}) << c.source;
    EXPECT_EQ(journal(), c.journal) << c.source << " vers " << c.cible;
    EXPECT_EQ(i.progres, (std::vector<float>{0.1f, 1.0f})) << c.source;
    // Every pandoc run had its memory limit (in KiB, as the shell tells it).
    std::string limites;
    // Builds one expected limit line per pandoc run in the journal: notes.md to pdf holds "pandoc
    // " twice, hence two lines. Moving p on by one keeps the search from finding the same match
    // again. A route without pandoc expects no file at all.
    for (size_t n = 0, p = 0; (p = c.journal.find("pandoc ", p)) != std::string::npos; ++n, ++p)
      limites += std::to_string(limite_memoire_pandoc / 1024) + "\n";
    EXPECT_EQ(fs::exists(travail / "limites") ? tests::lire_fichier(travail / "limites") : "",
              limites)
        << c.source << " vers " << c.cible;
    fs::remove(travail / "limites");
    fs::remove(docs / c.sortie);
    // Sources must go as well as outputs: the notes.md used as a source for the PDF would
    // otherwise take the name that notes.txt to md expects, and that case would give "notes 2.md".
    fs::remove(source);
  }
  // A taken name gives the next free one.
  docs.ecrire("Lettre.docx", "déjà");
  auto i = convertir(docs.ecrire("Lettre.rtf", document_de("Lettre.rtf")), "docx");
  ASSERT_TRUE(i.resultat.ok());
  EXPECT_EQ(i.resultat.valeur(), std::vector<fs::path>{docs / "Lettre 2.docx"});
  EXPECT_EQ(entrees_tmp(), "");
}

TEST_F(Routes, ImagesDePagesEtEchecs) {
  const fs::path source = docs.ecrire("notes.md", "x");
  fs::path pdf_recu;
  // Stands in for the page renderer: it checks what it is handed, keeps the PDF's path for the
  // test and fails, so the route's handling of a failed render is seen too.
  auto rendu = [&](ContexteTache&, const fs::path& s, const fs::path& pdf,
                   std::string_view cible) -> ResultatV<std::vector<fs::path>> {
    EXPECT_EQ(s, source);
    EXPECT_EQ(cible, "jpg");
    pdf_recu = pdf;
    return echec(Erreur::io("rendu impossible"));
  };
  auto i = convertir(source, "jpg", rendu);
  EXPECT_FALSE(i.resultat.ok());
  EXPECT_EQ(pdf_recu.filename(), "intermediaire.pdf");
  // 0.6 comes once the intermediate PDF is made. 1.0 is reported even though the render then
  // failed.
  EXPECT_EQ(i.progres, (std::vector<float>{0.1f, 0.6f, 1.0f}));

  // LibreOffice failing while making the PDF stops at 0.1.
  travail.ecrire("soffice-echoue", "");
  i = convertir(source, "png", rendu);
  ASSERT_FALSE(i.resultat.ok());
  EXPECT_EQ(afficher_erreur(i.resultat.erreur()), "soffice a échoué (code 3) : panne");
  EXPECT_EQ(i.progres, std::vector<float>{0.1f});

  // Pandoc cannot read a presentation.
  i = convertir(docs.ecrire("diapos.pptx", document_de("diapos.pptx")), "html");
  // The "soffice-echoue" file is still there, so a route through soffice would have given that
  // program's error instead of this one.
  ASSERT_FALSE(i.resultat.ok());
  EXPECT_EQ(afficher_erreur(i.resultat.erreur()), "non pris en charge : pptx par pandoc");
  EXPECT_EQ(i.progres, std::vector<float>{0.1f});

  i = convertir(source, "odt");
  EXPECT_EQ(afficher_erreur(i.resultat.erreur()), "non pris en charge : md vers odt");
  // An unsupported pair still reports 1.0, unlike the failures above that stop at 0.1.
  EXPECT_EQ(i.progres, (std::vector<float>{0.1f, 1.0f}));

  // Nothing beside the sources, no work folder left.
  EXPECT_EQ(docs.entrees(), (std::vector<std::string>{"diapos.pptx", "notes.md"}));
  EXPECT_EQ(entrees_tmp(), "");
}

// Covers what is refused before a program starts: a file with a wrong first byte sequence, an
// empty one and a folder.
TEST_F(Routes, DocumentPagesIllisible) {
  fs::create_directory(docs / "dossier.pages");
  for (const fs::path& p : {docs.ecrire("un.pages", "P"), docs.ecrire("vide.pages", ""),
                            docs / "dossier.pages"}) {
    auto i = convertir(p, "pdf");
    ASSERT_FALSE(i.resultat.ok());
    EXPECT_EQ(afficher_erreur(i.resultat.erreur()),
              "non pris en charge : " + p.string() + " n'est pas un document Pages lisible");
    // No progress at all shows the refusal comes before the first 0.1 of a route.
    EXPECT_TRUE(i.progres.empty());
  }
  auto i = convertir(docs.ecrire("zip.pages", "PK\x03\x04"), "pdf");
  EXPECT_TRUE(i.resultat.ok());
  // The journal covers the whole test, so this single line also shows that the three refused
  // sources started no program.
  EXPECT_EQ(journal(), "soffice pdf entree.pages\n");
}

// Real pandoc runs on small generated documents.
class PandocReel : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running. The folder TMPDIR names is made here so that
  // tests can check it is empty at the end.
  void SetUp() override {
    if (!tests::programme_present("pandoc") || !tests::programme_present("convert"))
      GTEST_SKIP() << "pandoc ou ImageMagick absent";
    fs::create_directories(travail / "tmp");
  }
  DossierTemporaire d, travail;
  tests::VariableTemporaire tmp{"TMPDIR", (travail / "tmp").string()};
};

// A listening socket that nobody should call.
struct Ecouteur {
  int fd = -1;
  // Stays 0 when bind, listen or getsockname fails, which the test checks before using it.
  int port = 0;
  Ecouteur() {
    // Non-blocking, so that accept returns at once when nobody called; close-on-exec, so that the
    // programs started by the conversion do not inherit the socket.
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Zeroed, so the port asked for is 0 and the system picks a free one; getsockname then reads
    // it back into the same structure.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), l) == 0 && ::listen(fd, 4) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l) == 0)
      port = ntohs(a.sin_port);
  }
  // A connection made during a conversion waits in the socket's queue, so asking afterwards still
  // finds it. Each call takes one waiting connection off that queue.
  bool appele() const {
    const int c = ::accept(fd, nullptr, nullptr);
    if (c >= 0) ::close(c);
    return c >= 0;
  }
  ~Ecouteur() { ::close(fd); }
};

// One Markdown source refers to a picture beside it, to a file outside its folder both as a
// Markdown picture and as raw HTML, and to a web address. Only the first may end up in the output.
TEST_F(PandocReel, SeulesLesImagesDuDocumentSontIntegrees) {
  ASSERT_EQ(tests::executer({"convert", "-size", "8x8", "xc:#12ab34", (d / "photo.png").string()}), 0);
  const std::string secret = "SECRET-4f7a9c-NE-DOIT-PAS-SORTIR";
  const fs::path fichier_secret = travail.ecrire("secret.txt", secret);
  // Has to listen before the first conversion, since its address goes into the source.
  Ecouteur ecouteur;
  ASSERT_GT(ecouteur.port, 0);
  const std::string web = "http://127.0.0.1:" + std::to_string(ecouteur.port) + "/a.png";
  const fs::path source = d.ecrire(
      "Notes.md", "# Notes\n\n![photo](photo.png)\n\n![cle](" + fichier_secret.string() +
                      ")\n\n![web](" + web + ")\n\n<img src=\"" + fichier_secret.string() +
                      "\">\n\nfin\n");
  for (const std::string cible : {"html", "docx", "epub"}) {
    auto r = convertir_document(
        tests::HorsTache(), source, cible, [](float) {}, nullptr);
    ASSERT_TRUE(r.ok()) << cible << " " << afficher_erreur(r.erreur());
    const fs::path sortie = r.valeur().front();
    EXPECT_EQ(sortie, d / ("Notes." + cible));
    std::string contenu = tests::lire_fichier(sortie);
    if (cible != "html") {
      // docx and EPUB are zips: list what they hold and read them whole.
      const fs::path x = travail / ("x-" + cible);
      // Zip entries are usually compressed, so searching the archive's own bytes could miss the
      // secret. The entries are unpacked and their contents joined into one string for the checks
      // below.
      ASSERT_EQ(tests::executer({"7z", "x", "-y", "-o" + x.string(), sortie.string()}), 0);
      contenu.clear();
      bool png = false;
      for (auto& e : fs::recursive_directory_iterator(x)) {
        if (!e.is_regular_file()) continue;
        png = png || e.path().extension() == ".png";
        contenu += tests::lire_fichier(e.path());
      }
      EXPECT_TRUE(png) << cible;
    } else {
      // An HTML output is a single file, so its picture has to sit inside it as a data URI.
      EXPECT_NE(contenu.find("data:image/png;base64,"), std::string::npos);
    }
    EXPECT_EQ(contenu.find(secret), std::string::npos) << cible;
    EXPECT_NE(contenu.find("cle"), std::string::npos) << cible;  // the description stays
  }
  // Asked once after the loop, this covers the three targets.
  EXPECT_FALSE(ecouteur.appele());
  EXPECT_TRUE(fs::is_empty(travail / "tmp"));
}

// A Markdown file's pictures by their names as the file writes them: "100%.png" (a "%" that
// decodes nothing) is found as pandoc finds it, "a%20b.png" decoded; a picture left out (an SVG)
// is named with the job's result; the docx keeps no path of the work folder, and the Markdown
// output's links lead to the pictures.
TEST_F(PandocReel, NomsDesImagesEtImagesLaissees) {
  for (const char* nom : {"100%.png", "a b.png"})
    ASSERT_EQ(tests::executer({"convert", "-size", "8x8", "xc:#12ab34", (d / nom).string()}), 0);
  d.ecrire("logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"/>");
  const fs::path source = d.ecrire(
      "Notes.md", "# Notes\n\n![cent](100%.png)\n\n![espace](a%20b.png)\n\n![logo](logo.svg)\n");
  // A named job context rather than a temporary one, because the pictures left out are read from
  // it after the conversion.
  ContexteTache tache(hors_tache);
  tache.lot().garder();
  auto r = convertir_document(tache, source, "docx", [](float) {}, nullptr);
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_EQ(tache.images_laissees(), std::vector<std::string>{"logo.svg"});
  const fs::path x = travail / "x-docx";
  ASSERT_EQ(tests::executer({"7z", "x", "-y", "-o" + x.string(), r.valeur().front().string()}), 0);
  const std::string document = tests::lire_fichier(x / "word/document.xml");
  std::vector<std::string> descriptions;
  for (size_t p = document.find("<pic:cNvPr"); p != std::string::npos;
       p = document.find("<pic:cNvPr", p + 1)) {
    // 7 is the length of descr=" so debut falls on the first character of the value, which runs to
    // the next quote.
    const size_t debut = document.find("descr=\"", p) + 7;
    descriptions.push_back(document.substr(debut, document.find('"', debut) - debut));
  }
  // Two entries, in document order: the SVG has none. The first name appears with its "%" written
  // as %25, the second with its space decoded.
  EXPECT_EQ(descriptions, (std::vector<std::string>{"100%25.png", "a b.png"}));
  for (const auto& marque : {std::string("vireol-"), travail.chemin().string()})
    EXPECT_EQ(document.find(marque), std::string::npos) << marque;

  // As Markdown again: its pictures in their folder, each link percent-encoded.
  auto md = convertir_document(tests::HorsTache(), source, "md", [](float) {}, nullptr);
  ASSERT_TRUE(md.ok()) << afficher_erreur(md.erreur());
  // The source itself holds the name Notes.md, so the Markdown output becomes "Notes 2.md" and its
  // picture folder takes the same number.
  ASSERT_EQ(md.valeur(), (std::vector<fs::path>{d / "Notes 2.md", d / "Notes 2 Images"}));
  const std::string texte = tests::lire_fichier(d / "Notes 2.md");
  const std::string prefixe = "](Notes%202%20Images/";
  size_t liens = 0;
  for (size_t p = texte.find(prefixe); p != std::string::npos; p = texte.find(prefixe, p + 1)) {
    // The name runs from the end of the prefix to the closing parenthesis, and is decoded before
    // it is looked up on disk, where names are not percent-encoded.
    const size_t debut = p + prefixe.size();
    const auto nom = decoder_pourcent(texte.substr(debut, texte.find(')', debut) - debut));
    ASSERT_TRUE(nom) << texte;
    EXPECT_TRUE(fs::is_regular_file(d / "Notes 2 Images" / *nom)) << *nom;
    ++liens;
  }
  // Also keeps the loop from passing by finding no link at all; the SVG adds none.
  EXPECT_EQ(liens, 2u) << texte;
  EXPECT_TRUE(fs::is_empty(travail / "tmp"));
}

TEST_F(PandocReel, MarkdownAvecSonDossierDImages) {
  ASSERT_EQ(tests::executer({"convert", "-size", "8x8", "xc:red", (d / "rouge.png").string()}), 0);
  d.ecrire("a.md", "# Titre\n\n![rouge](rouge.png)\n");
  fs::create_directory(d / "docs");
  ASSERT_EQ(tests::executer({"pandoc", (d / "a.md").string(), "--resource-path", d.chemin().string(),
                             "-o", (d / "docs/Notes.docx").string()}),
            0);
  const fs::path docs = d / "docs";
  // Takes the plain name, so the output and its picture folder both have to move on to "Notes 2".
  d.ecrire("docs/Notes.md", "déjà là");
  auto r = convertir_document(
      tests::HorsTache(), docs / "Notes.docx", "md", [](float) {}, nullptr);
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  ASSERT_EQ(r.valeur(), (std::vector<fs::path>{docs / "Notes 2.md", docs / "Notes 2 Images"}));
  const std::string md = tests::lire_fichier(docs / "Notes 2.md");
  const std::string prefixe = "Notes%202%20Images/";
  const size_t lien = md.find(prefixe);
  ASSERT_NE(lien, std::string::npos) << md;
  // The link may be written as a Markdown picture, ending at ")", or as an HTML tag, ending at a
  // quote. For Notes%202%20Images/x.png) the subtraction leaves x.png.
  const size_t fin = md.find_first_of("\")", lien);
  const std::string nom = md.substr(lien + prefixe.size(), fin - lien - prefixe.size());
  EXPECT_TRUE(fs::is_regular_file(docs / "Notes 2 Images" / nom)) << md;

  // From an EPUB the pictures come out of the book's own folders.
  ASSERT_EQ(tests::executer({"pandoc", (d / "a.md").string(), "--resource-path", d.chemin().string(),
                             "-o", (d / "livre.epub").string()}),
            0);
  r = convertir_document(
      tests::HorsTache(), d / "livre.epub", "md", [](float) {}, nullptr);
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  ASSERT_EQ(r.valeur().size(), 2u);
  const std::string md2 = tests::lire_fichier(r.valeur()[0]);
  EXPECT_NE(md2.find("livre%20Images/"), std::string::npos) << md2;
  // The folder that held the pictures during the work must not show in the links.
  EXPECT_EQ(md2.find("vireol-medias"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(travail / "tmp"));
}

TEST_F(PandocReel, PaquetRtfdVersDocx) {
  // LibreOffice may be installed without being on the PATH, so its usual folder is tried before
  // skipping.
  if (!tests::programme_present("soffice") && !fs::exists("/usr/lib/libreoffice/program/soffice"))
    GTEST_SKIP() << "LibreOffice absent";
  // An RTFD document is a folder: TXT.rtf holds the text and names the pictures that lie beside
  // it.
  const fs::path paquet = d / "Lettre.rtfd";
  fs::create_directory(paquet);
  ASSERT_EQ(tests::executer({"convert", "-size", "16x16", "xc:blue", (paquet / "a.png").string()}), 0);
  ASSERT_EQ(tests::executer({"convert", "-size", "16x16", "xc:green", (paquet / "b.tiff").string()}), 0);
  d.ecrire("Lettre.rtfd/TXT.rtf",
           "{\\rtf1\\ansi Bonjour\\par\n{{\\NeXTGraphic a.png \\width320 \\height320\n}\xAC}\\par\n"
           "{{\\NeXTGraphic b.tiff \\width320 \\height320\n}\xAC}\\par\nfin}");
  auto r = convertir_document(
      tests::HorsTache(), paquet, "docx", [](float) {}, nullptr);
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  // The source being a folder, the docx lands beside it and not inside.
  ASSERT_EQ(r.valeur(), std::vector<fs::path>{d / "Lettre.docx"});
  const fs::path x = travail / "x";
  ASSERT_EQ(tests::executer({"7z", "x", "-y", "-o" + x.string(), (d / "Lettre.docx").string()}), 0);
  size_t images = 0;
  // Each regular file adds one; a total of 2 means that the PNG and the TIFF both reached the
  // docx.
  for (auto& e : fs::directory_iterator(x / "word/media")) images += e.is_regular_file();
  EXPECT_EQ(images, 2u);
}

}  // namespace
}  // namespace vireol
