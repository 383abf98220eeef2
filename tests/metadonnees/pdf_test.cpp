/*
 * Checks reading, editing and removing a PDF's metadata by way of qpdf and its JSON form.
 * lire_pdf_qpdf gives the state of a file, mise_a_jour_pdf and nettoyage_pdf work out changes as
 * JSON, and nettoyer_pdf writes the output file. The PDFs come from ImageMagick and ExifTool or
 * are assembled object by object, with recognisable words planted in each place to be emptied.
 * Most tests first make sure that the input holds what they remove, then examine the output with
 * other programs as well as with the module's own reader.
 */
#include "moteurs/metadonnees/pdf.hpp"

#include <gtest/gtest.h>

#include "../binaires/outils_test.hpp"
#include "commun/fixtures.hpp"
#include "metadonnees/aides.hpp"

namespace vireol::metadonnees {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using options::OptionsMetadonnees;
using tests::contient;
using tests::sortie_de;

// qpdf marks the type of a value inside its JSON string: "u:" for text, "b:" for bytes in
// hexadecimal, a slash for a name. References and unmarked strings pass through as they are;
// anything that is not a string gives empty text.
TEST(PdfQpdf, TexteDesValeurs) {
  struct Cas {
    json valeur;
    std::string texte;
  };
  const Cas cas[] = {
      {"u:Été", "Été"},
      {"b:c3a9t\u00e9", "é"},        // pairs that are not two hexadecimal digits are skipped
      {"b:C3A9", "é"},
      {"b:ff41", "\uFFFDA"},         // invalid UTF-8 replaced
      {"//Nom", "Nom"},
      {"/Nom", "Nom"},
      {"12 0 R", "12 0 R"},
      {"u:", ""},
      {"u", "u"},
      {42, ""},
      {nullptr, ""},
      {json::array({"u:x"}), ""},
  };
  for (const auto& c : cas) EXPECT_EQ(texte_valeur_qpdf(c.valeur), c.texte) << c.valeur.dump();
}

// Works on real files with the real programs. The tests are skipped if one of those listed in
// SetUp is absent.
class PdfReel : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"qpdf", "convert", "exiftool", "pdfinfo"})
      if (!tests::programme_present(p)) GTEST_SKIP() << p << " absent";
  }
  // A PDF written by ImageMagick, then given a title, an author and XMP by ExifTool (an
  // incremental update that leaves the older dictionary in the file).
  fs::path pdf_etiquete() {
    const auto pdf = d / "doc.pdf";
    EXPECT_EQ(tests::executer({"convert", "-size", "40x40", "xc:white", pdf.string()}), 0);
    // Title and author go into the information dictionary and the creator into XMP. The three
    // words differ, so a leftover shows where it came from.
    EXPECT_EQ(tests::executer({"exiftool", "-q", "-overwrite_original", "-Title=TitreSecret",
                               "-Author=AuteurSecret", "-XMP-dc:Creator=CreateurSecret",
                               pdf.string()}),
              0);
    return pdf;
  }
  tests::DossierTemporaire d;
};

TEST_F(PdfReel, ToutRetirer) {
  const auto pdf = pdf_etiquete();
  // Establishes that the dictionary and the XMP exist beforehand; their absence afterwards would
  // otherwise prove nothing.
  auto avant = lire_pdf_qpdf(hors_tache, pdf);
  ASSERT_TRUE(avant.ok());
  EXPECT_TRUE(avant.valeur().reference_info.has_value());
  EXPECT_TRUE(avant.valeur().xmp);
  EXPECT_EQ(texte_valeur_qpdf(avant.valeur().info.at("/Title")), "TitreSecret");
  // Kept to show at the end that the input file was not written to.
  const auto octets_avant = tests::lire_fichier(pdf);

  const auto sortie = d / "net.pdf";
  // An edit given with the removal changes nothing more.
  OptionsMetadonnees options{true, {{"document", "Title", "Autre"}}};
  auto r = nettoyer_pdf(hors_tache, pdf, sortie, options);
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  const auto info = sortie_de({"pdfinfo", sortie.string()});
  EXPECT_FALSE(contient(info, "Title:")) << info;
  EXPECT_FALSE(contient(info, "Author:")) << info;
  auto apres = lire_pdf_qpdf(hors_tache, sortie);
  ASSERT_TRUE(apres.ok());
  // The reference itself must leave the trailer; an empty dictionary still attached would not do.
  EXPECT_FALSE(apres.valeur().trailer.contains("/Info"));
  EXPECT_FALSE(apres.valeur().xmp);
  // The raw bytes are searched too, because an older revision of the dictionary left in the file
  // would not show in pdfinfo. "Autre" must be missing as well: the edit is not applied when
  // everything is removed.
  const auto octets = tests::lire_fichier(sortie);
  for (const char* secret : {"TitreSecret", "AuteurSecret", "CreateurSecret", "Autre"})
    EXPECT_FALSE(contient(octets, secret)) << secret;
  EXPECT_EQ(tests::lire_fichier(pdf), octets_avant);
  // Only the input and the output: the update file went with its work folder.
  EXPECT_EQ(d.entrees(), (std::vector<std::string>{"doc.pdf", "net.pdf"}));
}

// Metadata lives all over a PDF: XMP on the catalogue, pages and pictures, applications' private
// data, attached files, and the EXIF, GPS, XMP, IPTC, comment and thumbnail inside a JPEG picture.
TEST_F(PdfReel, ToutRetirerPartout) {
  const auto vignette = d / "vignette.jpg";
  ASSERT_EQ(tests::executer({"convert", "-size", "8x8", "xc:orange", vignette.string()}), 0);
  const auto photo = d / "photo.jpg";
  ASSERT_EQ(tests::executer({"convert", "-size", "32x24", "gradient:red-blue", "-set", "comment",
                             "CommentaireSecret", photo.string()}),
            0);
  // Puts a different word in each kind of block within the JPEG: EXIF, XMP and IPTC, with the
  // comment already set by ImageMagick. The <= form fills the thumbnail tag from a file.
  ASSERT_EQ(tests::executer({"exiftool", "-q", "-overwrite_original", "-Artist=ArtisteSecret",
                             "-SerialNumber=SerieSecrete", "-GPSLatitude=48.85",
                             "-GPSLatitudeRef=N", "-XMP-dc:Title=XmpSecret",
                             "-IPTC:Keywords=IptcSecret", "-ThumbnailImage<=" + vignette.string(),
                             photo.string()}),
            0);
  const std::string jpeg = tests::lire_fichier(photo);
  // The packets differ only by the word given, so a leftover points to the object that kept it.
  const auto xmp = [](const std::string& secret) {
    return tests::flux_pdf("/Type /Metadata /Subtype /XML",
                           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://"
                           "www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description xmlns:dc=\""
                           "http://purl.org/dc/elements/1.1/\"><dc:creator>" +
                               secret + "</dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>");
  };
  // References follow the order of the list, starting at 1: 4 is the picture, 6 to 8 the XMP of
  // the catalogue, page and picture, 9 and 10 the attached file, 11 the information, 12 and 13 the
  // annotation and its file. Inserting an object means renumbering the ones after it.
  const auto pdf = d.ecrire(
      "partout.pdf",
      tests::pdf_de(
          {"<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R /Names << /EmbeddedFiles << /Names "
           "[(secret.txt) 9 0 R] >> >> >>",
           "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /Im1 "
           "4 0 R >> >> /Contents 5 0 R /Metadata 7 0 R /Annots [12 0 R] /PieceInfo << /Appli "
           "<< /LastModified (D:20200101) /Private (PieceSecret) >> >> >>",
           tests::flux_pdf("/Type /XObject /Subtype /Image /Width 32 /Height 24 /ColorSpace "
                           "/DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Metadata 8 0 R",
                           jpeg),
           tests::flux_pdf("", "q 100 0 0 75 50 50 cm /Im1 Do Q"), xmp("CatalogueSecret"),
           xmp("PageSecret"), xmp("ImageSecret"),
           "<< /Type /Filespec /F (secret.txt) /UF (secret.txt) /EF << /F 10 0 R >> >>",
           tests::flux_pdf("/Type /EmbeddedFile", "FichierSecret"),
           "<< /Title (TitreSecret) /Author (AuteurSecret) >>",
           "<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 10 10] /FS << /Type /Filespec "
           "/F (annexe.txt) /EF << /F 13 0 R >> >> >>",
           tests::flux_pdf("/Type /EmbeddedFile", "AnnexeSecrete")},
          "/Info 11 0 R"));
  // The names of the attached files count as secrets too, not just their contents.
  const std::vector<std::string> secrets = {
      "TitreSecret", "AuteurSecret",  "CatalogueSecret", "PageSecret",     "ImageSecret",
      "PieceSecret", "FichierSecret", "secret.txt",      "AnnexeSecrete",  "annexe.txt",
      "ArtisteSecret", "SerieSecrete", "XmpSecret",     "IptcSecret",     "CommentaireSecret"};
  // Expands compressed streams and object streams, so that a plain text search sees what they
  // hold.
  const auto qdf = [](const fs::path& f) {
    return sortie_de({"qpdf", "--qdf", "--object-streams=disable", f.string(), "-"});
  };
  // -ee also looks into embedded data, which brings out the tags inside the picture; -a keeps
  // duplicates and -G1 prints the group names searched for below.
  const auto exif = [](const fs::path& f) {
    return sortie_de({"exiftool", "-ee", "-a", "-G1", f.string()});
  };
  // Each word must be found in the input first, or the search could not be relied on to notice one
  // that stayed.
  for (const auto& secret : secrets) ASSERT_TRUE(contient(qdf(pdf), secret)) << secret;
  ASSERT_TRUE(contient(exif(pdf), "ArtisteSecret"));

  const auto sortie = d / "net.pdf";
  auto r = nettoyer_pdf(hors_tache, pdf, sortie, {true, {}});
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  const auto texte = qdf(sortie), vu = exif(sortie);
  // An empty text, as after a failed qpdf run, would pass every check for absence below.
  ASSERT_FALSE(texte.empty());
  for (const auto& secret : secrets) {
    EXPECT_FALSE(contient(texte, secret)) << secret;
    EXPECT_FALSE(contient(vu, secret)) << secret << "\n" << vu;
  }
  for (const char* interdit : {"GPS", "Thumbnail", "/EmbeddedFile", "/FileAttachment", "XMP"})
    EXPECT_FALSE(contient(texte + vu, interdit)) << interdit << "\n" << vu;

  // The picture is the same JPEG data: its segments went, not its pixels.
  const auto images = sortie_de({"pdfimages", "-list", sortie.string()});
  EXPECT_TRUE(contient(images, "jpeg")) << images;
  // -j writes a JPEG picture's data out as a .jpg file, so the extracted file can be set against
  // the source photo.
  ASSERT_EQ(tests::executer({"pdfimages", "-j", sortie.string(), (d / "extrait").string()}), 0);
  // Compares decoded RGB values and not the files, which must differ since the metadata segments
  // are gone.
  const auto pixels = [](const fs::path& f) { return sortie_de({"convert", f.string(), "rgb:-"}); };
  EXPECT_EQ(pixels(d / "extrait-000.jpg"), pixels(photo));
  // Two empty outputs would also be equal; 32 x 24 x 3 = 2,304 bytes shows that the pictures were
  // really decoded.
  EXPECT_EQ(pixels(photo).size(), 32u * 24u * 3u);
}

// An attached file goes whatever the shape of the catalogue: /Names given directly or as an
// object of its own beside /Dests (kept in an object stream, before or after the catalogue),
// attached to a page's annotation or associated through /AF, with or without an update
// written at the end of the file (ExifTool writes one).
TEST_F(PdfReel, ToutRetirerLesFichiersJoints) {
  const std::string page = "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 200] >>";
  // The annotation is written directly inside the page and leads to the file description without
  // passing through the catalogue.
  const std::string annotee =
      "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 200] /Annots [<< /Type /Annot /Subtype "
      "/FileAttachment /Rect [0 0 10 10] /FS 5 0 R >>] >>";
  // 1 catalogue, 2 names, 3 pages, 4 page, 5 /Filespec dictionary, 6 its data, 7 and 9 the
  // destinations' tree, 8 the attached files' tree, 10 information, 11 a second catalogue.
  const auto objets = [&](const std::string& catalogue, const std::string& p) {
    // Every variant holds the same eleven objects; only the catalogue and the page change. Objects
    // that a variant does not point to stay in its input file as loose ones.
    return std::vector<std::string>{
        catalogue,
        "<< /Dests 7 0 R /EmbeddedFiles 8 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        p,
        "<< /Type /Filespec /F (secret.txt) /UF (secret.txt) /EF << /F 6 0 R >> >>",
        tests::flux_pdf("/Type /EmbeddedFile", "FichierSecret"),
        "<< /Kids [9 0 R] >>",
        "<< /Names [(secret.txt) 5 0 R] >>",
        "<< /Names [(p1) [4 0 R /Fit]] /Limits [(p1) (p1)] >>",
        "<< /Title (TitreSecret) >>",
        "<< /Type /Catalog /Pages 3 0 R /Names 2 0 R >>"};
  };
  const std::string indirect = "<< /Type /Catalog /Pages 3 0 R /Names 2 0 R >>";
  const std::string direct = "<< /Type /Catalog /Pages 3 0 R /Names << /EmbeddedFiles 8 0 R >> >>";
  const std::string associe = "<< /Type /Catalog /Pages 3 0 R /AF [5 0 R] >>";
  const std::string nu = "<< /Type /Catalog /Pages 3 0 R >>";
  struct Cas {
    std::string nom;
    std::string pdf;
  };
  // The braces list the objects placed in the object stream. In "catalogue après dans le flux",
  // object 1 is a bare catalogue and 11, listed after the names it refers to, is the one in use.
  // In the two annotation cases, the page alone leads to the attached file.
  const Cas cas[] = {
      {"direct", tests::pdf_de(objets(direct, page), "/Info 10 0 R")},
      {"indirect", tests::pdf_de(objets(indirect, page), "/Info 10 0 R")},
      {"indirect dans un flux", tests::pdf_flux_objets(objets(indirect, page), {2, 7, 8, 9}, 1,
                                                       "/Info 10 0 R")},
      {"catalogue après dans le flux",
       tests::pdf_flux_objets(objets(nu, page), {7, 9, 2, 11}, 11, "/Info 10 0 R")},
      {"annotation", tests::pdf_de(objets(nu, annotee), "/Info 10 0 R")},
      {"annotation dans un flux",
       tests::pdf_flux_objets(objets(nu, annotee), {4, 5}, 1, "/Info 10 0 R")},
      {"associé", tests::pdf_flux_objets(objets(associe, page), {5, 1}, 1, "/Info 10 0 R")},
  };
  const auto jointes = [](const fs::path& f) {
    return sortie_de({"qpdf", "--list-attachments", f.string()});
  };
  for (const auto& c : cas) {
    for (const bool mise_a_jour : {false, true}) {
      const std::string quoi = c.nom + (mise_a_jour ? ", mis à jour" : "");
      const auto pdf = d.ecrire("joint.pdf", c.pdf);
      if (mise_a_jour) {
        // Rewrites the information through an update at the end of the file, so the same shape is
        // also tried with a second revision.
        ASSERT_EQ(tests::executer({"exiftool", "-q", "-overwrite_original", "-Author=Auteur",
                                   pdf.string()}),
                  0)
            << quoi;
      }
      // Confirms that the attached data can be seen in this input before it is cleaned.
      ASSERT_TRUE(contient(sortie_de({"qpdf", "--qdf", pdf.string(), "-"}), "FichierSecret"))
          << quoi;
      const auto sortie = d / "net.pdf";
      auto r = nettoyer_pdf(hors_tache, pdf, sortie, {true, {}});
      ASSERT_TRUE(r.ok()) << quoi << " : " << afficher_erreur(r.erreur());
      // qpdf lists the files named in the catalogue's tree. Those reached through an annotation or
      // /AF need the text searches that follow.
      EXPECT_TRUE(contient(jointes(sortie), "has no embedded files")) << quoi;
      const auto texte = sortie_de({"qpdf", "--qdf", sortie.string(), "-"});
      EXPECT_FALSE(contient(texte, "FichierSecret")) << quoi;
      EXPECT_FALSE(contient(texte, "/FileAttachment")) << quoi;
      EXPECT_FALSE(contient(sortie_de({"pdfinfo", sortie.string()}), "TitreSecret")) << quoi;
      // Taking out annotations and names must leave the page tree whole.
      EXPECT_EQ(sortie_de({"qpdf", "--show-npages", sortie.string()}), "1\n") << quoi;
      // The names are used again at each turn; without this, an output left by the previous case
      // could satisfy the checks.
      fs::remove(pdf);
      fs::remove(sortie);
    }
  }
}

TEST_F(PdfReel, ModifierEtRetirerDesChamps) {
  const auto pdf = pdf_etiquete();
  const auto sortie = d / "modifie.pdf";
  // One value replaced, one field removed by a null value, and one edit aimed at a group that is
  // not the document's, whose text must have no effect.
  OptionsMetadonnees options{false,
                             {{"document", "Title", "Nouveau titre"},
                              {"document", "Author", std::nullopt},
                              {"xmp", "Metadata", "ignoré"}}};
  ASSERT_TRUE(nettoyer_pdf(hors_tache, pdf, sortie, options).ok());
  auto l = lire_pdf_qpdf(hors_tache, sortie);
  ASSERT_TRUE(l.ok());
  // The reader hands back qpdf's form, with its "u:" mark; texte_valeur_qpdf would take it off.
  EXPECT_EQ(l.valeur().info.at("/Title"), "u:Nouveau titre");
  EXPECT_FALSE(l.valeur().info.contains("/Author"));
  // A field that no edit names keeps its place in the dictionary.
  EXPECT_TRUE(l.valeur().info.contains("/Producer"));
  EXPECT_FALSE(l.valeur().xmp);  // an edit drops the XMP copy of the old values
  // The output is a full rewrite and not a further update, so the old dictionary must not linger
  // in its bytes.
  EXPECT_FALSE(contient(tests::lire_fichier(sortie), "AuteurSecret"));

  // No option: qpdf rewrites the file as it is.
  const auto copie = d / "copie.pdf";
  ASSERT_TRUE(nettoyer_pdf(hors_tache, pdf, copie, {}).ok());
  // Empty options change no metadata: the planted title is still there.
  EXPECT_TRUE(contient(sortie_de({"pdfinfo", copie.string()}), "TitreSecret"));
}

TEST_F(PdfReel, TitreSansDictionnaire) {
  const auto pdf = d.ecrire("nu.pdf", tests::pdf_nu());
  auto avant = lire_pdf_qpdf(hors_tache, pdf);
  ASSERT_TRUE(avant.ok());
  // This PDF has no information dictionary: its reference is absent and its content empty, and
  // neither is an error. The highest object number, 3, decides the number of the object created
  // below.
  EXPECT_FALSE(avant.valeur().reference_info);
  EXPECT_TRUE(avant.valeur().info.empty());
  EXPECT_EQ(avant.valeur().max_objet, 3u);

  const OptionsMetadonnees options{false, {{"document", "Title", "Été"}}};
  // An empty result would mean that there is nothing to update; here a title has to be written.
  auto maj = mise_a_jour_pdf(avant.valeur(), options);
  ASSERT_TRUE(maj);
  // The new dictionary takes the first free number, 3 + 1 = 4, which maxobjectid and /Info both
  // use. The root reference and /Size come along in the trailer. nlohmann::json sorts its keys, so
  // the text is stable enough to compare whole.
  EXPECT_EQ(maj->dump(),
            R"({"qpdf":[{"calledgetallpages":false,"jsonversion":2,"maxobjectid":4,)"
            R"("pushedinheritedpageresources":false},{"obj:4 0 R":{"value":{"/Title":"u:Été"}},)"
            R"("trailer":{"value":{"/Info":"4 0 R","/Root":"1 0 R","/Size":4}}}]})");
  const auto sortie = d / "titre.pdf";
  ASSERT_TRUE(nettoyer_pdf(hors_tache, pdf, sortie, options).ok());
  // The spaces are pdfinfo's column alignment; the accent shows that the text was stored as
  // Unicode.
  EXPECT_TRUE(contient(sortie_de({"pdfinfo", sortie.string()}), "Title:           Été"));
  // Nothing to remove: no update at all.
  auto tout = lire_json_qpdf(hors_tache, pdf, {});
  ASSERT_TRUE(tout.ok());
  // Works from the JSON of the whole document, requested above with an empty list of keys. Neither
  // an object to change nor a JPEG picture to rework may come out of it.
  const auto rien = nettoyage_pdf(tout.valeur());
  EXPECT_TRUE(rien.objets.empty()) << rien.objets.dump();
  EXPECT_TRUE(rien.images_jpeg.empty());
}

TEST_F(PdfReel, FichierReparéAvecAvertissements) {
  const auto pdf = pdf_etiquete();
  // The same file with a wrong startxref: qpdf repairs it and warns (exit code 3).
  auto octets = tests::lire_fichier(pdf);
  // Searches from the end, since ExifTool's update adds a second startxref and readers go by the
  // last one.
  const auto p = octets.rfind("startxref\n");
  ASSERT_NE(p, std::string::npos);
  // "startxref\n" is ten characters long, so this replaces the digits up to the next line break
  // with an offset that does not lead to the table.
  octets.replace(p + 10, octets.find('\n', p + 10) - (p + 10), "12");
  const auto casse = d.ecrire("casse.pdf", octets);
  auto lu = lire_pdf_qpdf(hors_tache, casse);
  // Reading for display treats qpdf's warning code as a failure, while the removal below accepts
  // it and still gives an output. The two must be kept apart if the handling of exit codes
  // changes.
  ASSERT_FALSE(lu.ok());
  EXPECT_TRUE(lu.erreur().est_echec());

  const auto sortie = d / "net.pdf";
  auto r = nettoyer_pdf(hors_tache, casse, sortie, {true, {}});
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_FALSE(contient(sortie_de({"pdfinfo", sortie.string()}), "TitreSecret"));
  // The repair must not bring the old dictionary back into the file.
  EXPECT_FALSE(contient(tests::lire_fichier(sortie), "TitreSecret"));
}

TEST_F(PdfReel, PasUnPdf) {
  const auto faux = d.ecrire("faux.pdf", "pas un PDF");
  // Asks for the trailer alone. The message gives the file name without its folder.
  auto r = lire_json_qpdf(hors_tache, faux, {"trailer"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()), "faux.pdf n'est pas un PDF lisible");
  // Removal has to report the failure as well, and not present an unreadable input as done.
  EXPECT_FALSE(nettoyer_pdf(hors_tache, faux, d / "x.pdf", {true, {}}).ok());
}

// qpdf reads the user's PDF where it lies, and nothing beside it: a stand-in that copies the
// document and appends the file next to it writes the document alone.
TEST(PdfVoisin, QpdfNeLitQueLeDocument) {
  tests::DossierTemporaire d;
  const auto pdf = d.ecrire("rapport.pdf", "%PDF-1.4\n");
  // Lies in the same folder as the PDF, where a program free to look around would find it.
  d.ecrire("voisin.txt", "prive\n");
  tests::DossierTemporaire outils;
  // The loop leaves the last argument in s, the output path, while $1 is the input; the script
  // relies on that order. A failed copy exits with 2, but a failed cat is ignored, so the
  // neighbour's text reaches the output if and only if it could be read.
  tests::script(outils, "qpdf/qpdf",
                "for a; do s=\"$a\"; done\ncp \"$1\" \"$s\" || exit 2\n"
                "cat \"$(dirname \"$1\")/voisin.txt\" >> \"$s\"\nexit 0");
  tests::VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
  auto r = nettoyer_pdf(hors_tache, pdf, d / "net.pdf", {});
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  // Strict equality: "prive" after the document would mean that the program had seen the
  // neighbouring file.
  EXPECT_EQ(tests::lire_fichier(d / "net.pdf"), "%PDF-1.4\n");
}

}  // namespace
}  // namespace vireol::metadonnees
