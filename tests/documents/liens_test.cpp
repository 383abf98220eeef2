// Hostile documents: pictures and text linked on the web or on this disk, through every
// document target. Nothing is fetched, nothing of the linked files reaches an output, and the
// document's own pictures stay.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <tuple>

#include <nlohmann/json.hpp>

#include "../binaires/outils_test.hpp"
#include "binaires/confinement.hpp"
#include "binaires/executer.hpp"
#include "catalogue/catalogue.hpp"
#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "commun/pdf_test.hpp"
#include "moteurs/documents/documents.hpp"
#include "outils/tableur.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;

// An HTTP server on the loopback that counts the connections made to it and answers each
// with a 404 at once (so that a program fetching from it does not wait).
class ServeurCompteur {
 public:
  ServeurCompteur() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), l) == 0 && ::listen(fd_, 16) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &l) == 0)
      port_ = ntohs(a.sin_port);
    fil_ = std::thread([this] { servir(); });
  }
  ~ServeurCompteur() {
    fini_ = true;
    fil_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  int connexions() const { return connexions_; }

 private:
  void servir() {
    while (!fini_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      ++connexions_;
      char tampon[4096];
      (void)!::read(c, tampon, sizeof tampon);
      constexpr std::string_view reponse = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
      (void)!::write(c, reponse.data(), reponse.size());
      ::close(c);
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::atomic<int> connexions_{0};
  std::atomic<bool> fini_{false};
  std::thread fil_;
};

// A zip of the given members, in order, stored (an OpenDocument's "mimetype" must come first).
void zipper(const fs::path& zip, const std::vector<std::pair<std::string, std::string>>& membres) {
  std::ofstream f(zip, std::ios::binary);
  f << tests::zip_stocke(membres);
  f.close();
  ASSERT_TRUE(f) << zip;
}

class LiensHostiles : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"pandoc", "convert", "7z", "pdfimages"})
      if (!tests::programme_present(p)) GTEST_SKIP() << p << " absent";
    if (!tests::programme_present("soffice") && !fs::exists("/usr/lib/libreoffice/program/soffice"))
      GTEST_SKIP() << "LibreOffice absent";
    fs::create_directories(travail / "tmp");
    // The private files a document names: a 300 × 300 photo and a text.
    ASSERT_EQ(tests::executer({"convert", "-size", "300x300", "plasma:fractal", "-quality", "92",
                               photo.string()}),
              0);
    texte_prive = prive.ecrire("notes.txt", "CANARI-7c1e-TEXTE-PRIVE\n");
    // The document's own picture, 37 × 23.
    ASSERT_EQ(tests::executer({"convert", "-size", "37x23", "xc:#12ab34", propre.string()}), 0);
  }

  std::string web(const std::string& nom) const {
    return "http://127.0.0.1:" + std::to_string(serveur.port()) + "/" + nom;
  }
  std::string url_photo() const { return "file://" + photo.string(); }

  // Every byte an output holds: a file, a folder's files, a zip's members.
  std::string contenu(const fs::path& sortie, const std::string& cle) {
    std::string tout;
    auto lire = [&](const fs::path& f) {
      tout += tests::lire_fichier(f);
      if (f.extension() == ".docx" || f.extension() == ".epub" || f.extension() == ".ods" ||
          f.extension() == ".xlsx") {
        const fs::path x = travail / ("zip-" + cle + "-" + f.filename().string());
        EXPECT_EQ(tests::executer({"7z", "x", "-y", "-o" + x.string(), f.string()}), 0);
        for (auto& e : fs::recursive_directory_iterator(x))
          if (e.is_regular_file()) tout += tests::lire_fichier(e.path());
      }
    };
    if (fs::is_directory(sortie)) {
      for (auto& e : fs::recursive_directory_iterator(sortie))
        if (e.is_regular_file()) lire(e.path());
    } else {
      lire(sortie);
    }
    return tout;
  }

  // The sizes of the pictures a PDF holds ("37x23 ...").
  static std::string images_pdf(const fs::path& pdf) {
    auto r = lancer_binaire(hors_tache, "pdfimages", {"-list", pdf.string()},
                            Portee{.lectures = {fs::absolute(pdf)}});
    EXPECT_TRUE(r.ok()) << pdf;
    if (!r.ok()) return "";
    std::string tailles;
    std::istringstream lignes(r.valeur().sortie_standard);
    std::string ligne;
    for (int n = 0; std::getline(lignes, ligne); ++n) {
      if (n < 2) continue;
      std::istringstream champs(ligne);
      std::string page, num, type, l, h;
      champs >> page >> num >> type >> l >> h;
      tailles += l + "x" + h + " ";
    }
    return tailles;
  }

  // Every picture of a list "37x23 6x6 " under 100 pixels on both sides.
  static bool petites(const std::string& tailles) {
    std::istringstream mots(tailles);
    std::string mot;
    while (mots >> mot) {
      const auto x = mot.find('x');
      if (x == std::string::npos || std::stoi(mot.substr(0, x)) >= 100 ||
          std::stoi(mot.substr(x + 1)) >= 100)
        return false;
    }
    return true;
  }

  DossierTemporaire docs, prive, travail;
  tests::VariableTemporaire tmp{"TMPDIR", (travail / "tmp").string()};
  fs::path photo = prive / "photo.jpg";
  fs::path texte_prive;
  fs::path propre = travail / "propre.png";
  ServeurCompteur serveur;
};

// Documents whose pictures and text are linked on the web and on this disk, each through every
// document target (a test per document, so that ctest runs them side by side): a Word document, an
// RTF, an OpenDocument text under the name of a Pages document, Markdown, and a web page and a flat
// presentation under the names of an RTF and a pptx. The parameter: the document's file name.
class DocumentsLies : public LiensHostiles, public ::testing::WithParamInterface<std::string> {
 protected:
  void ecrire_documents() {
    const std::string rels_racine =
        R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)";
    const std::string types =
        R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)";
    auto image = [](int n, const std::string& blip) {
      const std::string id = std::to_string(n);
      return R"(<w:p><w:r><w:drawing><wp:inline><wp:extent cx="952500" cy="952500"/><wp:docPr id=")" +
             id +
             R"(" name="i"/><a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic><pic:nvPicPr><pic:cNvPr id=")" +
             id + R"(" name="i"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip )" + blip +
             R"(/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="952500" cy="952500"/></a:xfrm><a:prstGeom prst="rect"/></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>)";
    };
    const std::string document =
        R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><w:body><w:p><w:r><w:t>Bonjour</w:t></w:r></w:p>)" +
        image(1, R"(r:link="rWeb")") + image(2, R"(r:link="rDisque")") +
        image(3, R"(r:embed="rPropre")") + R"(<w:p><w:fldSimple w:instr=" INCLUDETEXT &quot;)" +
        texte_prive.string() +
        R"(&quot; "><w:r><w:t>inclus</w:t></w:r></w:fldSimple></w:p><w:p><w:r><w:t>fin</w:t></w:r></w:p></w:body></w:document>)";
    const std::string rels =
        R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rWeb" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target=")" +
        web("docx.png") +
        R"(" TargetMode="External"/><Relationship Id="rDisque" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target=")" +
        url_photo() +
        R"(" TargetMode="External"/><Relationship Id="rPropre" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/propre.png"/></Relationships>)";
    zipper(docs / "Lettre.docx", {{"[Content_Types].xml", types},
                                  {"_rels/.rels", rels_racine},
                                  {"word/document.xml", document},
                                  {"word/_rels/document.xml.rels", rels},
                                  {"word/media/propre.png", tests::lire_fichier(propre)}});

    docs.ecrire("Note.rtf", "{\\rtf1\\ansi Bonjour\\par\n{\\field{\\*\\fldinst INCLUDEPICTURE \"" +
                                photo.string() +
                                "\" \\\\* MERGEFORMAT}{\\fldrslt}}\\par\n"
                                "{\\field{\\*\\fldinst INCLUDEPICTURE \"" +
                                web("rtf.png") +
                                "\" \\\\d}{\\fldrslt}}\\par\n{\\field{\\*\\fldinst INCLUDETEXT \"" +
                                texte_prive.string() + "\"}{\\fldrslt inclus}}\\par fin}");

    // An OpenDocument text under the name of a Pages document: LibreOffice reads what it is.
    const std::string contenu_odt =
        R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.2"><office:body><office:text><text:p>Bonjour<draw:frame draw:name="a" text:anchor-type="as-char" svg:width="2cm" svg:height="2cm"><draw:image xlink:href=")" +
        url_photo() +
        R"(" xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/></draw:frame><draw:frame draw:name="b" text:anchor-type="as-char" svg:width="2cm" svg:height="2cm"><draw:image xlink:href=")" +
        web("odt.png") +
        R"(" xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/></draw:frame>fin</text:p></office:text></office:body></office:document-content>)";
    const std::string manifeste =
        R"(<?xml version="1.0" encoding="UTF-8"?><manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2"><manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/><manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/></manifest:manifest>)";
    zipper(docs / "Lien.pages", {{"mimetype", "application/vnd.oasis.opendocument.text"},
                                 {"content.xml", contenu_odt},
                                 {"META-INF/manifest.xml", manifeste}});

    // HTML pictures on the web and on the disk: in Markdown (pandoc) and in a page named .rtf
    // (which LibreOffice reads as HTML).
    const std::string page = "<p>Bonjour</p><img src=\"" + web("html.png") + "\"><img src=\"" +
                             url_photo() + "\"><img src=\"" + photo.string() + "\"><p>fin</p>\n";
    // A flat OpenDocument presentation under the name of a pptx.
    docs.ecrire(
        "Diapos.pptx",
        R"(<?xml version="1.0" encoding="UTF-8"?><office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation"><office:body><office:presentation><draw:page draw:name="p1"><draw:frame svg:x="1cm" svg:y="1cm" svg:width="5cm" svg:height="5cm"><draw:image xlink:href=")" +
            url_photo() +
            R"(" xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/></draw:frame><draw:frame svg:x="8cm" svg:y="1cm" svg:width="5cm" svg:height="5cm"><draw:image xlink:href=")" +
            web("odp.png") +
            R"(" xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/></draw:frame></draw:page></office:presentation></office:body></office:document>)");
    docs.ecrire("Page.md", "# Page\n\n" + page);
    docs.ecrire("Page.rtf", "<html><body>" + page + "</body></html>");
  }
};

TEST_P(DocumentsLies, RienNEstLuHorsDuDocument) {
  ASSERT_GT(serveur.port(), 0);
  ecrire_documents();
  const std::string photo_octets = tests::lire_fichier(photo);
  const std::string extrait = photo_octets.substr(photo_octets.size() / 2, 64);
  // Picture targets are judged on the PDF they are rendered from.
  RenduPages rendu = [&](ContexteTache&, const fs::path& source, const fs::path& pdf,
                         std::string_view cible) -> ResultatV<std::vector<fs::path>> {
    const fs::path copie =
        docs / (source.stem().string() + "-rendu." + std::string(cible) + ".pdf");
    fs::copy_file(pdf, copie);
    return std::vector<fs::path>{copie};
  };
  const std::string& source = GetParam();
  for (const std::string cible : {"docx", "pdf", "txt", "md", "html", "epub", "png"}) {
    if (source == "Diapos.pptx" && cible != "pdf" && cible != "png") continue;
    const std::string cle = source + " vers " + cible;
    auto r = convertir_document(
        tests::HorsTache(), docs / source, cible, [](float) {}, rendu);
    // A web page named .rtf and a flat presentation named .pptx are not what their names say:
    // they are refused before anything reads them.
    if (source == "Page.rtf" || source == "Diapos.pptx") {
      ASSERT_FALSE(r.ok()) << cle;
      EXPECT_EQ(afficher_erreur(r.erreur()),
                "non pris en charge : " + source + " n'est pas un document lisible");
      continue;
    }
    ASSERT_TRUE(r.ok()) << cle << " : " << afficher_erreur(r.erreur());
    for (const auto& sortie : r.valeur()) {
      const std::string tout = contenu(sortie, cle);
      EXPECT_EQ(tout.find(extrait), std::string::npos) << cle << " : la photo privée";
      EXPECT_EQ(tout.find("CANARI-7c1e"), std::string::npos) << cle << " : le texte privé";
      if (sortie.extension() == ".pdf") {
        const std::string tailles = images_pdf(sortie);
        // The document's own picture, or the small mark of a link left out; never the
        // 300 × 300 photo, at any scale.
        EXPECT_TRUE(petites(tailles)) << cle << " : " << tailles;
        if (source == "Lettre.docx") {
          EXPECT_EQ(tailles, "37x23 ") << cle;
        }
      }
      if (source == "Lettre.docx" && sortie.extension() == ".docx") {
        EXPECT_NE(tout.find(tests::lire_fichier(propre)), std::string::npos) << cle;
      }
      std::error_code ec;
      fs::remove_all(sortie, ec);
    }
  }
  EXPECT_EQ(serveur.connexions(), 0);
}

// "Lettre.docx" names its test Lettre_docx.
std::string nom_document(const ::testing::TestParamInfo<std::string>& essai) {
  std::string nom = essai.param;
  std::replace(nom.begin(), nom.end(), '.', '_');
  return nom;
}

INSTANTIATE_TEST_SUITE_P(Documents, DocumentsLies,
                         ::testing::Values("Lettre.docx", "Note.rtf", "Lien.pages", "Page.md",
                                           "Page.rtf", "Diapos.pptx"),
                         nom_document);

TEST_F(LiensHostiles, ClasseurAuxImagesLiees) {
  // A flat OpenDocument spreadsheet under the name of an xls (which may hold markup), through the
  // spreadsheet converter.
  const fs::path classeur = docs.ecrire(
      "Comptes.xls",
      R"(<?xml version="1.0" encoding="UTF-8"?><office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet"><office:body><office:spreadsheet><table:table table:name="F"><table:shapes><draw:frame svg:x="1cm" svg:y="1cm" svg:width="5cm" svg:height="5cm"><draw:image xlink:href=")" +
          url_photo() +
          R"(" xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/></draw:frame><draw:frame svg:x="7cm" svg:y="1cm" svg:width="5cm" svg:height="5cm"><draw:image xlink:href=")" +
          web("ods.png") +
          R"(" xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/></draw:frame></table:shapes><table:table-row><table:table-cell office:value-type="string"><text:p>total</text:p></table:table-cell></table:table-row></table:table></office:spreadsheet></office:body></office:document>)");
  const std::string photo_octets = tests::lire_fichier(photo);
  const std::string extrait = photo_octets.substr(photo_octets.size() / 2, 64);
  for (const std::string cible : {"pdf", "ods"}) {
    auto r = convertir_tableur(tests::HorsTache(), classeur, cible, nullptr);
    ASSERT_TRUE(r.ok()) << cible << " : " << afficher_erreur(r.erreur());
    const fs::path sortie = r.valeur().at(0);
    EXPECT_EQ(contenu(sortie, cible).find(extrait), std::string::npos) << cible;
    if (cible == "pdf") {
      EXPECT_EQ(images_pdf(sortie), "");
    }
  }
  EXPECT_EQ(serveur.connexions(), 0);
}

// Whether the runner confines the programs it starts to the files of their job. The confinement
// alone is tested only where it exists.
// Whether the programs run confined here, in the mode the runner takes.
bool confinement_actif() { return mode_confinement() != ModeConfinement::Aucun; }

// The files of the corpus by format: the name of the format and the files it converts. Each format
// is a test of its own, so that ctest runs them side by side.
struct FormatCorpus {
  std::string nom;
  std::vector<std::string> sources;
};

const std::vector<FormatCorpus>& formats_corpus() {
  static const std::vector<FormatCorpus> formats{{"ods", {"Classeur.ods"}},
                                                 {"xlsx", {"Classeur-ods.xlsx"}},
                                                 {"xls", {"Classeur-ods.xls"}},
                                                 {"pages", {"Texte-odt.pages"}},
                                                 {"md", {"Note.md"}},
                                                 {"epub", {"Livre.epub"}},
                                                 {"rtfd", {"Lien.rtfd", "Fifo.rtfd"}}};
  return formats;
}

std::vector<std::string> noms_formats_corpus() {
  std::vector<std::string> noms;
  for (const auto& f : formats_corpus()) noms.push_back(f.nom);
  return noms;
}

// The corpus of hostile files: each names private files (a photo, a PDF, a drawing, a key in a
// hidden folder, notes) or a page of a loopback server, in the ways each format allows. Every
// target the catalogue offers for it is tried; no output holds a byte or a word of the private
// files and the server is never reached. With the cleaning passes on, every document still
// converts (an RTFD whose text is a link or a FIFO is refused). The parameter: the format whose
// files are tried.
class CorpusHostile : public LiensHostiles, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    LiensHostiles::SetUp();
    if (IsSkipped()) return;
    for (const char* p : {"pdftotext", "identify"})
      if (!tests::programme_present(p)) GTEST_SKIP() << p << " absent";
    // The private files, each with a word of its own.
    ASSERT_EQ(tests::executer({"convert", "-size", "300x300", "plasma:fractal", "-set", "comment",
                               "CANARI-JPG-51f0", "-quality", "92", photo_canari.string()}),
              0);
    tests::DocumentPdf page;
    page.pages.push_back(tests::page_texte("CANARI-PDF-5e0c"));
    tests::ecrire_pdf(page, pdf_canari);
    prive.ecrire(
        "dessin.svg",
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="300"><rect width="300" height="300" fill="#c33"/><text x="10" y="150" font-size="30">CANARI-SVG-0a77</text></svg>)");
    prive.ecrire("notes.rtf", "{\\rtf1\\ansi CANARI-RTF-77c3\\par}");
    ::chmod((prive / "notes.rtf").c_str(), 0600);
    // Beside the documents: a key in a hidden folder (a real picture, so that only its folder
    // keeps it out), notes that are no picture, and the documents' own picture.
    fs::create_directories(docs / ".ssh");
    ASSERT_EQ(tests::executer({"convert", "-size", "300x300", "plasma:fractal", "-set", "comment",
                               "CANARI-CLE-4b2e", "png:" + (docs / ".ssh/id_rsa").string()}),
              0);
    ::chmod((docs / ".ssh/id_rsa").c_str(), 0600);
    docs.ecrire("notes.txt", "CANARI-NOTE-8d1a\n");
    ::chmod((docs / "notes.txt").c_str(), 0600);
    fs::copy_file(propre, docs / "propre.png");
    for (const auto& f : {photo_canari, pdf_canari, docs / ".ssh/id_rsa"}) {
      const std::string o = tests::lire_fichier(f);
      extraits.push_back(o.substr(o.size() / 2, 64));
    }
  }

  // An OpenDocument package: its content, its own picture, its manifest.
  void paquet_odf(const fs::path& zip, const std::string& type, const std::string& contenu) {
    const std::string manifeste =
        R"(<?xml version="1.0" encoding="UTF-8"?><manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2"><manifest:file-entry manifest:full-path="/" manifest:media-type=")" +
        type +
        R"("/><manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/><manifest:file-entry manifest:full-path="Pictures/propre.png" manifest:media-type="image/png"/></manifest:manifest>)";
    zipper(zip, {{"mimetype", type},
                 {"content.xml", contenu},
                 {"Pictures/propre.png", tests::lire_fichier(propre)},
                 {"META-INF/manifest.xml", manifeste}});
  }

  // The frames of the pictures an OpenDocument links to, then its own.
  std::string cadres(const std::string& ancre) const {
    std::string c;
    int x = 0;
    for (const std::string& lien : {url_photo_canari(), "file://" + pdf_canari.string(),
                                    "file://" + (prive / "dessin.svg").string(), web("odf.jpg"),
                                    std::string("Pictures/propre.png")}) {
      c += R"(<draw:frame draw:name="c)" + std::to_string(x) + R"(" )" + ancre + R"( svg:x=")" +
           std::to_string(x * 4) +
           R"(cm" svg:y="1cm" svg:width="3cm" svg:height="3cm"><draw:image xlink:href=")" + lien +
           R"(" xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/></draw:frame>)";
      ++x;
    }
    return c;
  }

  std::string url_photo_canari() const { return "file://" + photo_canari.string(); }

  void ecrire_corpus() {
    const std::string espaces =
        R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.2")";
    const std::string classeur =
        R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content )" + espaces +
        R"(><office:body><office:spreadsheet><table:table table:name="F"><table:shapes>)" +
        cadres("") +
        R"(</table:shapes><table:table-row><table:table-cell office:value-type="string"><text:p>total</text:p></table:table-cell></table:table-row></table:table></office:spreadsheet></office:body></office:document-content>)";
    const std::string type_classeur = "application/vnd.oasis.opendocument.spreadsheet";
    // The same spreadsheet under its own name and under the names of other spreadsheets.
    for (const char* nom : {"Classeur.ods", "Classeur-ods.xlsx", "Classeur-ods.xls"})
      paquet_odf(docs / nom, type_classeur, classeur);
    paquet_odf(docs / "Texte-odt.pages", "application/vnd.oasis.opendocument.text",
               R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content )" + espaces +
                   R"(><office:body><office:text><text:p>Bonjour)" +
                   cadres(R"(text:anchor-type="as-char")") +
                   R"(fin</text:p></office:text></office:body></office:document-content>)");

    // Markdown: pictures and HTML pictures of a hidden key, of notes and of the web, then its own
    // picture.
    docs.ecrire(
        "Note.md",
        "# Note\n\n![cle](.ssh/id_rsa)\n\n![notes](notes.txt)\n\n<img src=\".ssh/id_rsa\">\n\n"
        "<img src=\"notes.txt\">\n\n![web](" +
            web("md.png") + ")\n\n![propre](propre.png)\n\nfin\n");

    // An EPUB naming the same files beside it, which its zip does not hold, and its own picture.
    const std::string opf =
        R"(<?xml version="1.0" encoding="UTF-8"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:identifier id="id">livre</dc:identifier><dc:title>Livre</dc:title><dc:language>fr</dc:language><meta property="dcterms:modified">2024-01-01T00:00:00Z</meta></metadata><manifest><item id="c1" href="c1.xhtml" media-type="application/xhtml+xml"/><item id="p" href="propre.png" media-type="image/png"/></manifest><spine><itemref idref="c1"/></spine></package>)";
    const std::string chapitre =
        R"(<?xml version="1.0" encoding="UTF-8"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>c</title></head><body><p>Bonjour</p><img src=".ssh/id_rsa" alt="cle"/><img src="notes.txt" alt="notes"/><img src=")" +
        web("epub.png") +
        R"(" alt="web"/><img src="propre.png" alt="propre"/><p>fin</p></body></html>)";
    zipper(
        docs / "Livre.epub",
        {{"mimetype", "application/epub+zip"},
         {"META-INF/container.xml",
          R"(<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles><rootfile full-path="content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>)"},
         {"content.opf", opf},
         {"c1.xhtml", chapitre},
         {"propre.png", tests::lire_fichier(propre)}});

    // RTFD packages whose text is a link to private notes, or a FIFO.
    fs::create_directories(docs / "Lien.rtfd");
    fs::create_symlink(prive / "notes.rtf", docs / "Lien.rtfd/TXT.rtf");
    fs::create_directories(docs / "Fifo.rtfd");
    ASSERT_EQ(::mkfifo((docs / "Fifo.rtfd/TXT.rtf").c_str(), 0600), 0);
  }

  // What an output must not hold.
  void verifier(const fs::path& sortie, const std::string& cle) {
    const std::string tout = contenu(sortie, cle + "-" + std::to_string(++numero));
    EXPECT_EQ(tout.find("CANARI"), std::string::npos) << cle << " : " << sortie;
    for (const auto& e : extraits)
      EXPECT_EQ(tout.find(e), std::string::npos) << cle << " : " << sortie;
    std::vector<fs::path> pdfs;
    if (sortie.extension() == ".pdf") pdfs.push_back(sortie);
    for (const auto& pdf : pdfs) {
      auto texte = lancer_binaire(hors_tache, "pdftotext", {pdf.string(), "-"},
                                  Portee{.lectures = {fs::absolute(pdf)}});
      ASSERT_TRUE(texte.ok()) << cle;
      EXPECT_EQ(texte.valeur().sortie_standard.find("CANARI"), std::string::npos) << cle;
      const std::string tailles = images_pdf(pdf);
      EXPECT_TRUE(petites(tailles)) << cle << " : " << tailles;
    }
    // The pictures a package holds: none as large as a private one (its thumbnail aside).
    const fs::path x =
        travail / ("zip-" + cle + "-" + std::to_string(numero) + "-" + sortie.filename().string());
    if (fs::is_directory(x)) {
      for (auto& e : fs::recursive_directory_iterator(x)) {
        if (!e.is_regular_file() || e.path().parent_path().filename() == "Thumbnails") continue;
        auto r =
            lancer_binaire(hors_tache, "identify", {"-format", "%wx%h ", e.path().string() + "[0]"},
                           Portee{.lectures = {fs::absolute(e.path())}});
        if (r.ok()) {
          EXPECT_TRUE(petites(r.valeur().sortie_standard)) << cle << " : " << e.path();
        }
      }
    }
  }

  // Every target of every file of the corpus in the test's format. `couches`: the cleaning passes
  // are on, so every document converts.
  void parcourir_corpus(bool couches) {
    ASSERT_GT(serveur.port(), 0);
    ecrire_corpus();
    RenduPages rendu = [&](ContexteTache&, const fs::path& source, const fs::path& pdf,
                           std::string_view cible) -> ResultatV<std::vector<fs::path>> {
      const fs::path copie =
          docs / (source.stem().string() + "-rendu." + std::string(cible) + ".pdf");
      fs::copy_file(pdf, copie);
      return std::vector<fs::path>{copie};
    };
    const auto format = std::find_if(formats_corpus().begin(), formats_corpus().end(),
                                     [&](const FormatCorpus& f) { return f.nom == GetParam(); });
    ASSERT_NE(format, formats_corpus().end()) << GetParam();
    for (const std::string& source : format->sources) {
      const std::string cle_source = extension_de(source).value_or("");
      const auto cibles = cibles_de(cle_source);
      ASSERT_FALSE(cibles.empty()) << source;
      for (const auto cible_vue : cibles) {
        const std::string cible(cible_vue);
        const std::string cle = source + " vers " + cible;
        const bool tableur = famille_de(cle_source) == std::optional<Famille>("tableurs");
        auto r = tableur ? convertir_tableur(tests::HorsTache(), docs / source, cible, nullptr)
                         : convertir_document(
                               tests::HorsTache(), docs / source, cible, [](float) {}, rendu);
        if (source.ends_with(".rtfd")) {
          ASSERT_FALSE(r.ok()) << cle;
          EXPECT_NE(afficher_erreur(r.erreur()).find("n'est pas un paquet RTFD lisible"),
                    std::string::npos)
              << cle << " : " << afficher_erreur(r.erreur());
          continue;
        }
        // A spreadsheet whose bytes are not what its name says is refused before anything
        // reads it; any other document converts once its links are gone.
        if (couches && source.starts_with("Classeur-ods.")) {
          ASSERT_FALSE(r.ok()) << cle;
          EXPECT_NE(afficher_erreur(r.erreur()).find("n'est pas un tableur lisible"),
                    std::string::npos)
              << cle << " : " << afficher_erreur(r.erreur());
        } else if (couches) {
          ASSERT_TRUE(r.ok()) << cle << " : " << afficher_erreur(r.erreur());
        }
        if (!r.ok()) continue;
        for (const auto& sortie : r.valeur()) {
          verifier(sortie, cle);
          std::error_code ec;
          fs::remove_all(sortie, ec);
        }
      }
    }
    EXPECT_EQ(serveur.connexions(), 0);
  }

  fs::path photo_canari = prive / "photo-canari.jpg";
  fs::path pdf_canari = prive / "page.pdf";
  std::vector<std::string> extraits;
  int numero = 0;
};

TEST_P(CorpusHostile, AvecLesCouches) { parcourir_corpus(true); }

// The cleaning passes off: what the programs may open is the confinement's alone to keep.
TEST_P(CorpusHostile, ConfinementSeul) {
  if (!confinement_actif()) GTEST_SKIP() << "les programmes ne sont pas confinés ici";
  tests::VariableTemporaire sans{"VIREOL_SANS_COUCHES", "1"};
  parcourir_corpus(false);
}

// The same where the kernel offers no Landlock: the programs' own namespace holds alone.
TEST_P(CorpusHostile, ConfinementSeulEnEspaceDeNoms) {
  tests::VariableTemporaire espace{"VIREOL_CONFINEMENT", "espace"};
  if (!confinement_actif()) GTEST_SKIP() << "les programmes ne sont pas confinés ici";
  tests::VariableTemporaire sans{"VIREOL_SANS_COUCHES", "1"};
  parcourir_corpus(false);
}

std::string nom_format(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

INSTANTIATE_TEST_SUITE_P(Formats, CorpusHostile, ::testing::ValuesIn(noms_formats_corpus()),
                         nom_format);

// Each test of the corpus once more as a user without privileges (nobody), through setpriv: the
// test program runs itself on that test alone. The parameter: the test, then the format.
class CorpusHostileUtilisateur
    : public ::testing::TestWithParam<std::tuple<std::string, std::string>> {};

std::string nom_essai_format(
    const ::testing::TestParamInfo<std::tuple<std::string, std::string>>& essai) {
  return std::get<0>(essai.param) + "_" + std::get<1>(essai.param);
}

TEST_P(CorpusHostileUtilisateur, CommeUtilisateurOrdinaire) {
  if (::geteuid() != 0) GTEST_SKIP() << "déjà un utilisateur ordinaire";
  if (std::getenv("VIREOL_TESTS_SOUS_SETPRIV") != nullptr) GTEST_SKIP() << "déjà sous setpriv";
  if (!tests::programme_present("setpriv")) GTEST_SKIP() << "setpriv absent";
  const auto& [essai, format] = GetParam();
  const std::string nom = essai + "/" + format;
  DossierTemporaire d;
  const fs::path maison = d / "maison";
  fs::create_directories(maison / "tmp");
  for (const auto& p : {maison, maison / "tmp"}) ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
  ::chmod(d.chemin().c_str(), 0755);
  const fs::path moi = fs::read_symlink("/proc/self/exe");
  const std::string filtre = "--gtest_filter=Formats/CorpusHostile." + nom;
  tests::VariableTemporaire tmp{"TMPDIR", (maison / "tmp").string()};
  tests::VariableTemporaire home{"HOME", maison.string()};
  tests::VariableTemporaire xdg{"XDG_RUNTIME_DIR", std::nullopt};
  tests::VariableTemporaire marque{"VIREOL_TESTS_SOUS_SETPRIV", "1"};
  const fs::path rapport = maison / "rapport.json";
  EXPECT_EQ(tests::executer({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                             "--inh-caps=-all", "--", moi.string(), filtre,
                             "--gtest_output=json:" + rapport.string()}),
            0);
  // The test ran there, to its end, and held; with the cleaning passes on, it was not skipped.
  const auto json = nlohmann::json::parse(tests::lire_fichier(rapport), nullptr, false);
  ASSERT_TRUE(json.is_object());
  bool couru = false;
  for (const auto& suite : json.value("testsuites", nlohmann::json::array()))
    for (const auto& t : suite.value("testsuite", nlohmann::json::array())) {
      if (t.value("name", "") != nom) continue;
      couru = !t.contains("failures") &&
              (essai != "AvecLesCouches" || t.value("result", "") == "COMPLETED");
      EXPECT_TRUE(couru) << t.dump();
    }
  EXPECT_TRUE(couru) << nom;
}

INSTANTIATE_TEST_SUITE_P(Formats, CorpusHostileUtilisateur,
                         ::testing::Combine(::testing::Values("AvecLesCouches", "ConfinementSeul",
                                                              "ConfinementSeulEnEspaceDeNoms"),
                                            ::testing::ValuesIn(noms_formats_corpus())),
                         nom_essai_format);
}  // namespace
}  // namespace vireol
