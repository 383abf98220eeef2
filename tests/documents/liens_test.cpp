// Hostile documents: pictures and text linked on the web or on this disk, through every
// document target. Nothing is fetched, nothing of the linked files reaches an output, and the
// document's own pictures stay.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>

#include "../binaires/outils_test.hpp"
#include "binaires/executer.hpp"
#include "commun/fixtures.hpp"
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
void zipper(const fs::path& zip, const DossierTemporaire& d,
            const std::vector<std::pair<std::string, std::string>>& membres) {
  std::vector<std::string> a{"python3", "-c",
                             "import sys, zipfile\n"
                             "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                             "    for i in range(2, len(sys.argv), 2): z.write(sys.argv[i + 1], sys.argv[i])",
                             zip.string()};
  int n = 0;
  for (const auto& [nom, contenu] : membres) {
    a.push_back(nom);
    a.push_back(d.ecrire("membre-" + std::to_string(n++), contenu).string());
  }
  ASSERT_EQ(tests::executer(a), 0);
}

class LiensHostiles : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"pandoc", "convert", "7z", "python3", "pdfimages"})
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
      if (f.extension() == ".docx" || f.extension() == ".epub" || f.extension() == ".ods") {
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
    auto r = lancer_binaire("pdfimages", {"-list", pdf.string()});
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

TEST_F(LiensHostiles, RienNEstLuHorsDuDocument) {
  ASSERT_GT(serveur.port(), 0);
  const std::string rels_racine =
      R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)";
  const std::string types =
      R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)";
  auto image = [](int n, const std::string& blip) {
    const std::string id = std::to_string(n);
    return R"(<w:p><w:r><w:drawing><wp:inline><wp:extent cx="952500" cy="952500"/><wp:docPr id=")" + id +
           R"(" name="i"/><a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic><pic:nvPicPr><pic:cNvPr id=")" +
           id + R"(" name="i"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip )" + blip +
           R"(/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="952500" cy="952500"/></a:xfrm><a:prstGeom prst="rect"/></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>)";
  };
  const std::string document =
      R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><w:body><w:p><w:r><w:t>Bonjour</w:t></w:r></w:p>)" +
      image(1, R"(r:link="rWeb")") + image(2, R"(r:link="rDisque")") + image(3, R"(r:embed="rPropre")") +
      R"(<w:p><w:fldSimple w:instr=" INCLUDETEXT &quot;)" + texte_prive.string() +
      R"(&quot; "><w:r><w:t>inclus</w:t></w:r></w:fldSimple></w:p><w:p><w:r><w:t>fin</w:t></w:r></w:p></w:body></w:document>)";
  const std::string rels =
      R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rWeb" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target=")" +
      web("docx.png") +
      R"(" TargetMode="External"/><Relationship Id="rDisque" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target=")" +
      url_photo() +
      R"(" TargetMode="External"/><Relationship Id="rPropre" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/propre.png"/></Relationships>)";
  zipper(docs / "Lettre.docx", travail,
         {{"[Content_Types].xml", types}, {"_rels/.rels", rels_racine}, {"word/document.xml", document},
          {"word/_rels/document.xml.rels", rels}, {"word/media/propre.png", tests::lire_fichier(propre)}});

  docs.ecrire("Note.rtf", "{\\rtf1\\ansi Bonjour\\par\n{\\field{\\*\\fldinst INCLUDEPICTURE \"" +
                              photo.string() + "\" \\\\* MERGEFORMAT}{\\fldrslt}}\\par\n"
                              "{\\field{\\*\\fldinst INCLUDEPICTURE \"" + web("rtf.png") +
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
  zipper(docs / "Lien.pages", travail,
         {{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", contenu_odt},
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

  const std::string photo_octets = tests::lire_fichier(photo);
  const std::string extrait = photo_octets.substr(photo_octets.size() / 2, 64);
  // Picture targets are judged on the PDF they are rendered from.
  RenduPages rendu = [&](const fs::path& source, const fs::path& pdf,
                         std::string_view cible) -> ResultatV<std::vector<fs::path>> {
    const fs::path copie = docs / (source.stem().string() + "-rendu." + std::string(cible) + ".pdf");
    fs::copy_file(pdf, copie);
    return std::vector<fs::path>{copie};
  };
  for (const std::string source :
       {"Lettre.docx", "Note.rtf", "Lien.pages", "Page.md", "Page.rtf", "Diapos.pptx"}) {
    for (const std::string cible : {"docx", "pdf", "txt", "md", "html", "epub", "png"}) {
      if (source == "Diapos.pptx" && cible != "pdf" && cible != "png") continue;
      const std::string cle = source + " vers " + cible;
      auto r = convertir_document(docs / source, cible, [](float) {}, rendu);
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
  }
  EXPECT_EQ(serveur.connexions(), 0);
}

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
    auto r = convertir_tableur(classeur, cible, nullptr);
    ASSERT_TRUE(r.ok()) << cible << " : " << afficher_erreur(r.erreur());
    const fs::path sortie = r.valeur().at(0);
    EXPECT_EQ(contenu(sortie, cible).find(extrait), std::string::npos) << cible;
    if (cible == "pdf") {
      EXPECT_EQ(images_pdf(sortie), "");
    }
  }
  EXPECT_EQ(serveur.connexions(), 0);
}

}  // namespace
}  // namespace vireol
