#include "moteurs/documents/odf_liens.hpp"

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <filesystem>

#include "commun/fixtures.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;

TEST(LiensOdf, InterneOuNon) {
  for (const char* interne : {"Pictures/1.png", "./Object 1", "Object%201", "#Feuille1.A1", "",
                              "  ", "vnd.sun.star.Package:Pictures/a.png", "a/b/c.svg"})
    EXPECT_TRUE(lien_interne_odf(interne)) << interne;
  for (const char* externe :
       {"file:///home/a/photo.jpg", "FILE:/etc/passwd", "http://127.0.0.1/a.png", "/etc/passwd",
        "\\\\serveur\\partage\\a.png", "../photo.jpg", "Pictures/../../photo.jpg",
        "%2e%2e/photo.jpg", "%2Fetc/passwd", "C:\\photo.jpg", "vnd.sun.star.pkg://x/y",
        "vnd.sun.star.Package:../a.png", " file:///x", "Pictures\\..\\..\\a.png",
        "Pictures/100%.png", "Pictures/a%00.png"})
    EXPECT_FALSE(lien_interne_odf(externe)) << externe;
}

constexpr std::string_view entete =
    R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:autre="http://www.w3.org/1999/xlink">)";

std::string doc(std::string_view corps) {
  return std::string(entete) + std::string(corps) + "</office:document-content>";
}

TEST(LiensOdf, XmlSansLiensExternes) {
  struct Cas {
    std::string xml;
    std::vector<std::string> absents, presents;  // texts the result must not hold, must hold
  };
  const std::vector<Cas> cas = {
      {doc(R"(<draw:frame><draw:image xlink:href="file:///home/a/photo.jpg" xlink:show="embed"/></draw:frame><draw:frame><draw:image xlink:href="Pictures/1.png"/></draw:frame>)"),
       {"photo.jpg"},
       {R"(<draw:image xlink:show="embed"/>)", R"(xlink:href="Pictures/1.png")"}},
      // Any prefix bound to the link namespace, escapes in the value, every element that loads.
      {doc(R"(<draw:image autre:href="&#104;ttp://127.0.0.1/a.png"/><table:table-source xlink:href="../voisin.ods"/><draw:object xlink:href="%2e%2e/a.pdf"/>)"),
       {"127.0.0.1", "voisin.ods", "a.pdf"},
       {"<table:table-source/>"}},
      // Hyperlinks are never loaded: they stay.
      {doc(R"(<text:p><text:a xlink:href="http://exemple.org/">lien</text:a><draw:image xlink:href="http://127.0.0.1/b.png"/></text:p>)"),
       {"127.0.0.1"},
       {R"(<text:a xlink:href="http://exemple.org/">lien</text:a>)"}},
      // A document type and its entities go.
      {R"(<?xml version="1.0"?><!DOCTYPE x [<!ENTITY e SYSTEM "file:///etc/passwd">]>)" +
           doc(R"(<text:p>&e;</text:p>)"),
       {"DOCTYPE", "ENTITY", "passwd", "&e;"},
       {"<text:p/>"}},
      // A base that would turn a part's name into a file outside.
      {doc(R"(<draw:frame xml:base="file:///home/a/"><draw:image xlink:href="Pictures/1.png"/></draw:frame>)"),
       {"xml:base", "/home/a/"},
       {R"(<draw:frame><draw:image xlink:href="Pictures/1.png"/></draw:frame>)"}},
      // An SVG's own href.
      {R"(<svg xmlns="http://www.w3.org/2000/svg"><image href="file:///home/a/photo.jpg"/></svg>)",
       {"photo.jpg"},
       {"<image/>"}},
  };
  for (const auto& c : cas) {
    const auto resultat = xml_sans_liens_externes(c.xml, "content.xml");
    ASSERT_TRUE(resultat.ok()) << c.xml;
    const auto& r = resultat.valeur();
    ASSERT_TRUE(r) << c.xml;
    for (const auto& a : c.absents) EXPECT_EQ(r->find(a), std::string::npos) << a << " : " << *r;
    for (const auto& p : c.presents) EXPECT_NE(r->find(p), std::string::npos) << p << " : " << *r;
  }
  // Nothing to take out, or no XML (an entity declared, then an error that stops the parser
  // inside the document type): left alone.
  for (const std::string& autre : {doc(R"(<draw:image xlink:href="Pictures/1.png"/>)"),
                                   std::string("a;b;c\n1;2;3\n"), std::string("{\\rtf1 x}"),
                                   std::string(R"(<!DOCTYPE d [<!ENTITY f "x" a>)"),
                                   // A prefix bound to no namespace: not an SVG href.
                                   std::string(R"(<svg xmlns="http://www.w3.org/2000/svg"><image p:href="file:///x"/></svg>)")}) {
    const auto r = xml_sans_liens_externes(autre, "content.xml");
    ASSERT_TRUE(r.ok()) << autre;
    EXPECT_FALSE(r.valeur()) << autre;
  }
}

// The members of a zip in order, with their content.
std::vector<std::pair<std::string, std::string>> membres(const fs::path& zip) {
  std::vector<std::pair<std::string, std::string>> r;
  unzFile z = unzOpen64(zip.c_str());
  EXPECT_NE(z, nullptr);
  if (z == nullptr) return r;
  for (int e = unzGoToFirstFile(z); e == UNZ_OK; e = unzGoToNextFile(z)) {
    char nom[512];
    unz_file_info64 info;
    unzGetCurrentFileInfo64(z, &info, nom, sizeof nom, nullptr, 0, nullptr, 0);
    std::string contenu(info.uncompressed_size, '\0');
    unzOpenCurrentFile(z);
    unzReadCurrentFile(z, contenu.data(), static_cast<unsigned>(contenu.size()));
    unzCloseCurrentFile(z);
    r.emplace_back(nom, contenu);
  }
  unzClose(z);
  return r;
}

TEST(LiensOdf, PaquetZipReecrit) {
  if (!tests::programme_present("python3")) GTEST_SKIP() << "python3 absent";
  DossierTemporaire d;
  const std::string lie = doc(R"(<draw:image xlink:href="file:///home/a/photo.jpg"/>)");
  const std::string sain = doc(R"(<draw:image xlink:href="Pictures/1.png"/>)");
  d.ecrire("content.xml", lie);
  d.ecrire("styles.xml", sain);
  d.ecrire("image", "\x89PNG");
  d.ecrire("mimetype", "application/vnd.oasis.opendocument.spreadsheet");
  const fs::path zip = d / "entree.xlsx";
  ASSERT_EQ(tests::executer(
                {"python3", "-c",
                 "import sys, zipfile\n"
                 "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                 "    z.write(sys.argv[2] + '/mimetype', 'mimetype')\n"
                 "    for n, f in (('content.xml', 'content.xml'), ('Pictures/1.png', 'image'),\n"
                 "                 ('Object 1/styles.xml', 'styles.xml')):\n"
                 "        z.write(sys.argv[2] + '/' + f, n, zipfile.ZIP_DEFLATED)",
                 zip.string(), d.chemin().string()}),
            0);
  ASSERT_TRUE(neutraliser_liens_odf(hors_tache, zip).ok());
  const auto m = membres(zip);
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0], std::make_pair(std::string("mimetype"), tests::lire_fichier(d / "mimetype")));
  EXPECT_EQ(m[1].first, "content.xml");
  EXPECT_EQ(m[1].second.find("photo.jpg"), std::string::npos);
  EXPECT_NE(m[1].second.find("<draw:image/>"), std::string::npos);
  EXPECT_EQ(m[2], std::make_pair(std::string("Pictures/1.png"), std::string("\x89PNG")));
  EXPECT_EQ(m[3], std::make_pair(std::string("Object 1/styles.xml"), sain));
  // "mimetype" still stored first, as the format wants: its bytes lie at offset 38.
  EXPECT_EQ(tests::lire_fichier(zip).substr(38, 46), tests::lire_fichier(d / "mimetype"));
  EXPECT_FALSE(fs::exists(d / "entree.xlsx.liens-tmp"));

  // A flat document is rewritten whole; a clean one, or another kind of file, stays byte for byte.
  const fs::path plat = d.ecrire("plat.ods", lie);
  ASSERT_TRUE(neutraliser_liens_odf(hors_tache, plat).ok());
  EXPECT_EQ(tests::lire_fichier(plat).find("photo.jpg"), std::string::npos);
  // Entities that would grow without end: the document is not converted (nothing is run).
  std::string entites = "<!ENTITY a0 \"ha\">";
  for (int i = 1; i < 10; ++i) {
    entites += "<!ENTITY a" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) entites += "&a" + std::to_string(i - 1) + ";";
    entites += "\">";
  }
  const fs::path rires = d.ecrire("rires.ods", "<?xml version=\"1.0\"?><!DOCTYPE x [" + entites +
                                                  "]>" + doc("<text:p>&a9;</text:p>"));
  EXPECT_FALSE(neutraliser_liens_odf(hors_tache, rires).ok());
  for (const std::string& contenu : {sain, std::string("a;b\n<1;2\n"), std::string("{\\rtf1 x}")}) {
    const fs::path f = d.ecrire("autre.ods", contenu);
    ASSERT_TRUE(neutraliser_liens_odf(hors_tache, f).ok());
    EXPECT_EQ(tests::lire_fichier(f), contenu);
  }
}

// Hostile packages, made as they come: a cell of spaces that inflates past what is read, and a
// picture link among more nodes than a rewrite may hold. Both are refused, naming the file, left
// as they were, and read as they stream: this process does not grow with them. The same nodes
// without a link only pass through.
TEST(LiensOdf, PaquetsTropGrandsRefuses) {
  if (!tests::programme_present("python3")) GTEST_SKIP() << "python3 absent";
  DossierTemporaire d;
  const std::string creer =
      "import sys, zipfile\n"
      "def paquet(nom, morceaux):\n"
      "    with zipfile.ZipFile(sys.argv[1] + '/' + nom, 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "        z.writestr(zipfile.ZipInfo('mimetype'),\n"
      "                   'application/vnd.oasis.opendocument.spreadsheet')\n"
      "        with z.open('content.xml', 'w', force_zip64=True) as f:\n"
      "            f.write(sys.argv[2].encode())\n"
      "            for m, n in morceaux:\n"
      "                for i in range(n): f.write(m)\n"
      "            f.write(b'</text:p></office:document-content>')\n"
      "espaces, noeuds = int(sys.argv[3]), int(sys.argv[4])\n"
      "paquet('espaces.ods', [(b'<text:p>', 1), (b' ' * (1 << 20), espaces)])\n"
      "lien = b'<draw:image xlink:href=\"http://127.0.0.1:1/a.png\"/><text:p>'\n"
      "paquet('noeuds.ods', [(lien, 1), (b'<text:s/>', noeuds)])\n"
      "paquet('sans-lien.ods', [(b'<text:p>', 1), (b'<text:s/>', noeuds)])\n";
  ASSERT_EQ(tests::executer({"python3", "-c", creer, d.chemin().string(), std::string(entete),
                             std::to_string((taille_max_lue_odf >> 20) + 1),
                             std::to_string(noeuds_max_reecrits_odf + 1)}),
            0);
  for (const char* nom : {"espaces.ods", "noeuds.ods", "sans-lien.ods"}) {
    const fs::path paquet = d / nom;
    const std::string avant = tests::lire_fichier(paquet);
    const long pic = tests::pic_memoire_ko();
    const auto r = neutraliser_liens_odf(hors_tache, paquet);
    EXPECT_LT(tests::pic_memoire_ko() - pic, 32L * 1024) << nom << " (ko)";
    if (std::string_view(nom) == "sans-lien.ods") {
      EXPECT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    } else {
      ASSERT_FALSE(r.ok()) << nom;
      EXPECT_EQ(afficher_erreur(r.erreur()),
                "non pris en charge : " + std::string(nom) + " est trop grand pour être converti");
    }
    EXPECT_EQ(tests::lire_fichier(paquet), avant) << nom;
    EXPECT_FALSE(fs::exists(fs::path(paquet).concat(".liens-tmp"))) << nom;
  }
}

}  // namespace
}  // namespace vireol
