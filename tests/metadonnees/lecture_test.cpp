/*
 * Checks how a file's metadata become groups of labelled fields, each with a key, a value and a
 * flag saying whether it can be edited. Labels and the choice of reader by extension are tested on
 * plain strings. The Lecteurs tests make real files with ImageMagick, ExifTool and FFmpeg and read
 * them back. The last test puts canned replies in place of the programs, through the functions
 * held by ProgrammesMetadonnees, to reach answers that real programs seldom give.
 */
#include "moteurs/metadonnees/lecture.hpp"

#include <gtest/gtest.h>

#include "commun/fixtures.hpp"
#include "metadonnees/aides.hpp"

namespace vireol::metadonnees {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;

TEST(Libelles, CleEtEtiquette) {
  // Known keys match in any letter case. A key without a label of its own falls back to the
  // spacing that etiquette_cle applies, as the last two rows show.
  const std::pair<std::string, std::string> libelles[] = {
      {"TITLE", "Titre"},
      {"creation_time", "Date"},
      {"Album_Artist", "Artiste de l'album"},
      {"handler_name", "Gestionnaire"},
      {"DateTimeOriginal", "Date Time Original"},
      {"rien_de_connu", "rien de connu"},
  };
  for (const auto& [cle, libelle] : libelles) EXPECT_EQ(libelle_cle(cle), libelle) << cle;
  // A space goes in where a lower-case letter meets an upper-case one. A digit before a capital
  // does not count, so "a1B" stays whole. The accented and Greek rows need characters to be
  // decoded from UTF-8, since a byte-by-byte test would miss their case.
  const std::pair<std::string, std::string> etiquettes[] = {
      {"DateTimeOriginal", "Date Time Original"},
      {"handler_name", "handler name"},
      {"GPSLatitude", "GPSLatitude"},  // an upper-case run stays together
      {"XResolution", "XResolution"},
      {"titreÉtéÀ", "titre Été À"},    // letter case beyond ASCII
      {"élanΩmega", "élan Ωmega"},
      {"a1B", "a1B"},
      {"", ""},
  };
  for (const auto& [cle, etiquette] : etiquettes) EXPECT_EQ(etiquette_cle(cle), etiquette) << cle;
  for (const char* c : {"encoder", "ENCODER", "duration", "major_brand", "minor_version",
                        "compatible_brands", "_STATISTICS_TAGS", "_statistics_writing_app"})
    EXPECT_TRUE(cle_technique(c)) << c;
  // Near misses: "statistics" lacks the leading underscore, and "encoded_by" merely begins like
  // "encoder".
  for (const char* c : {"title", "encoded_by", "statistics", "handler_name"})
    EXPECT_FALSE(cle_technique(c)) << c;
}

TEST(Genre, SelonLExtension) {
  using G = GenreMetadonnees;
  // Letter case in the extension does not matter. JPEG and WebP have kinds of their own, while
  // GIF, PNG, HEIC and SVG share one.
  const std::pair<std::string, G> genres[] = {
      {"/a/photo.JPEG", G::Jpeg}, {"b.jpg", G::Jpeg},   {"c.webp", G::Webp}, {"d.gif", G::Image},
      {"e.png", G::Image},        {"f.heic", G::Image}, {"g.svg", G::Image}, {"h.mp3", G::Media},
      {"i.mkv", G::Media},        {"j.PDF", G::Pdf},
  };
  for (const auto& [chemin, genre] : genres) {
    auto r = genre_metadonnees(chemin);
    ASSERT_TRUE(r.ok()) << chemin;
    EXPECT_EQ(r.valeur(), genre) << chemin;
  }
  // The message ends with the extension, so a name without one leaves a trailing space.
  for (const auto& [chemin, message] :
       {std::pair{"notes.txt", "métadonnées txt"}, {"archive.zip", "métadonnées zip"},
        {"sans", "métadonnées "}}) {
    auto r = genre_metadonnees(chemin);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(afficher_erreur(r.erreur()), std::string("non pris en charge : ") + message);
  }
}

// The fields of a group as "cle=valeur" (a trailing "*" marks the modifiable ones).
std::vector<std::string> champs(const std::vector<GroupeMetadonnees>& groupes, const std::string& id) {
  for (const auto& g : groupes)
    if (g.id == id) {
      std::vector<std::string> r;
      for (const auto& c : g.champs)
        r.push_back(c.cle + "=" + c.valeur + (c.modifiable ? "*" : ""));
      return r;
    }
  // An absent group gives the same empty list as a group without fields; a test expecting an empty
  // result accepts both.
  return {};
}

// The pointer leads into `groupes`, which must outlive it; nullptr when nothing matches. Unlike
// champs, the search goes on if a later group has the same id.
const ChampMetadonnees* champ(const std::vector<GroupeMetadonnees>& groupes, const std::string& id,
                              const std::string& cle) {
  for (const auto& g : groupes)
    if (g.id == id)
      for (const auto& c : g.champs)
        if (c.cle == cle) return &c;
  return nullptr;
}

// Id and title joined in order, so that one comparison checks which groups exist, their titles and
// their sequence.
std::vector<std::string> ids(const std::vector<GroupeMetadonnees>& groupes) {
  std::vector<std::string> r;
  for (const auto& g : groupes) r.push_back(g.id + " " + g.titre);
  return r;
}

// Runs the readers on files made by the real programs, in a temporary folder that each test gets
// for itself.
class Lecteurs : public ::testing::Test {
 protected:
  // A skip raised in SetUp keeps the test body from running, so a machine lacking one of these
  // programs reports a skip and not a failure.
  void SetUp() override {
    for (const char* p : {"convert", "exiftool", "ffmpeg", "ffprobe", "qpdf"})
      if (!tests::programme_present(p)) GTEST_SKIP() << p << " absent";
  }
  // A camera-like JPEG: orientation, author, GPS, a comment, an ICC profile.
  fs::path photo() {
    const auto jpg = d / "photo.jpg";
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // a path does not allow.
    EXPECT_EQ(tests::executer({"convert", "-size", "32x24", "gradient:red-blue", "-set", "comment",
                               "bonjour", jpg.string()}),
              0);
    // The # makes ExifTool take 6 as the stored number; without it, the value would be matched
    // against the descriptions. The latitude's hemisphere is a tag of its own, which the test
    // looks for later.
    EXPECT_EQ(tests::executer({"exiftool", "-q", "-overwrite_original", "-Artist=Ada",
                               "-Orientation#=6", "-GPSLatitude=45", "-GPSLatitudeRef=N",
                               "-Make=Appareil", jpg.string()}),
              0);
    return jpg;
  }
  DossierTemporaire d;
};

TEST_F(Lecteurs, PhotoAvecEtSansExifTool) {
  const auto jpg = photo();
  auto r = lire_metadonnees(hors_tache, jpg);
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  const auto& g = r.valeur();
  ASSERT_FALSE(g.empty());
  EXPECT_EQ(g[0].id, "exif");
  EXPECT_EQ(g[0].titre, "EXIF");
  const auto exif = champs(g, "exif");
  // Six fields are compared by position below, and at least one must remain for the sorted part.
  // Stopping here also keeps begin() + 6 within the vector.
  ASSERT_GE(exif.size(), 7u);
  // The orientation, then the five fields always offered, then ExifTool's tags in name order.
  EXPECT_EQ(std::vector<std::string>(exif.begin(), exif.begin() + 6),
            (std::vector<std::string>{"exif:Orientation=Rotation de 90°", "exif:XPTitle=*",
                                      "exif:ImageDescription=*", "exif:Artist=Ada*",
                                      "exif:Copyright=*", "exif:DateTimeOriginal=*"}));
  EXPECT_EQ(champ(g, "exif", "exif:Artist")->libelle, "Auteur");
  // What follows the fixed fields is ExifTool's own list, whose length depends on the file, so it
  // is checked for order and for a few entries.
  std::vector<std::string> reste(exif.begin() + 6, exif.end());
  EXPECT_TRUE(std::is_sorted(reste.begin(), reste.end())) << ::testing::PrintToString(reste);
  EXPECT_NE(std::find(reste.begin(), reste.end(), "exif:Make=Appareil*"), reste.end());
  // The value is ExifTool's wording, "North", and not the stored letter N.
  EXPECT_NE(std::find(reste.begin(), reste.end(), "exif:GPSLatitudeRef=North*"), reste.end());
  // The orientation is already shown at the top and must not come twice. SourceFile is the path
  // that ExifTool reports with its results, not a tag of the picture.
  for (const auto& c : reste) {
    EXPECT_FALSE(c.starts_with("exif:Orientation")) << c;
    EXPECT_FALSE(c.starts_with("exif:SourceFile")) << c;
  }
  // The capitals of "GPSL" stay together; the space goes in before "Ref", where a lower-case
  // letter precedes a capital.
  EXPECT_EQ(champ(g, "exif", "exif:GPSLatitudeRef")->libelle, "GPSLatitude Ref");
  EXPECT_EQ(champs(g, "texte"), (std::vector<std::string>{"comment=bonjour*"}));
  EXPECT_EQ(champ(g, "texte", "comment")->libelle, "Commentaire");
  EXPECT_EQ(champ(g, "fichier", "jpeg:colorspace")->libelle, "JPEG colorspace");
  EXPECT_EQ(champ(g, "profils", "profil:exif")->libelle, "EXIF");
  // The exact size depends on how ExifTool lays out the block, so only the unit is checked.
  EXPECT_TRUE(champ(g, "profils", "profil:exif")->valeur.ends_with(" octets"));
  EXPECT_EQ(ids(g), (std::vector<std::string>{"exif EXIF", "texte Texte", "profils Profils",
                                              "fichier Fichier"}));

  // Without ExifTool, or when it fails: ImageMagick's EXIF properties, read-only.
  ProgrammesMetadonnees absent;
  // Only this answer is replaced; the other functions keep their defaults, so ImageMagick still
  // runs for real.
  absent.present = [](std::string_view nom) { return nom != "exiftool"; };
  ProgrammesMetadonnees en_echec;
  en_echec.exiftool = [](NumeroTache, const std::vector<std::string>&,
                         const Portee&) -> ResultatV<Capture> {
    return echec(Erreur::echec("exiftool", "cassé", 1));
  };
  // Both routes must end in the same fallback: the read succeeds, the label stays "Artist" where
  // ExifTool's list gave "Auteur", and no field is marked as editable.
  for (const auto* p : {&absent, &en_echec}) {
    auto sans = lire_metadonnees_image(hors_tache, jpg, *p);
    ASSERT_TRUE(sans.ok());
    const auto e = champs(sans.valeur(), "exif");
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e[0], "exif:Orientation=Rotation de 90°");
    EXPECT_NE(std::find(e.begin(), e.end(), "exif:Artist=Ada"), e.end());
    EXPECT_EQ(champ(sans.valeur(), "exif", "exif:Artist")->libelle, "Artist");
    for (const auto& c : e) EXPECT_FALSE(c.ends_with("*")) << c;
  }
}

TEST_F(Lecteurs, GifPngPdfEtMedia) {
  // A GIF: no ExifTool run, its comment read-only.
  const auto gif = d / "anim.gif";
  ASSERT_EQ(tests::executer({"convert", "-size", "8x8", "xc:red", "-set", "comment", "note",
                             gif.string()}),
            0);
  ProgrammesMetadonnees surveille;
  bool exiftool_lance = false;
  // Notes the call, then passes it on to the real function: an unexpected run would show in the
  // flag without upsetting the rest of the read.
  surveille.exiftool = [&](NumeroTache, const std::vector<std::string>& a, const Portee& portee) {
    exiftool_lance = true;
    return lancer_exiftool(hors_tache, a, portee);
  };
  auto rg = lire_metadonnees_image(hors_tache, gif, surveille);
  ASSERT_TRUE(rg.ok());
  EXPECT_FALSE(exiftool_lance);
  EXPECT_EQ(champs(rg.valeur(), "texte"), (std::vector<std::string>{"comment=note"}));
  EXPECT_TRUE(champs(rg.valeur(), "exif").empty());

  // A PNG with a title and an author: both editable.
  const auto png = d / "dessin.png";
  ASSERT_EQ(tests::executer({"convert", "-size", "8x8", "xc:red", "-set", "Title", "Mon titre",
                             "-set", "Author", "Moi", png.string()}),
            0);
  auto rp = lire_metadonnees(hors_tache, png);
  ASSERT_TRUE(rp.ok());
  // Fields come in key order, Author before Title, although the title was set first.
  EXPECT_EQ(champs(rp.valeur(), "texte"),
            (std::vector<std::string>{"Author=Moi*", "Title=Mon titre*"}));
  EXPECT_EQ(champ(rp.valeur(), "texte", "Title")->libelle, "Titre");
  EXPECT_EQ(champ(rp.valeur(), "texte", "Author")->libelle, "Auteur");
  // Under a name ImageMagick would read as a frame selector, and a pattern.
  for (const char* nom : {"m[2].png", "plan*.png"}) {
    fs::copy_file(png, d / nom);
    // The reading must match that of the same PNG under its plain name, field for field.
    auto lue = lire_metadonnees(hors_tache, d / nom);
    ASSERT_TRUE(lue.ok()) << nom << " : " << afficher_erreur(lue.erreur());
    EXPECT_EQ(champs(lue.valeur(), "texte"), champs(rp.valeur(), "texte")) << nom;
  }

  // An MP4 with an audio stream in second place and two chapters.
  const auto meta = d.ecrire("chapitres.txt",
                             ";FFMETADATA1\ntitle=Film\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\n"
                             "END=500\ntitle=Début\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=500\n"
                             "END=1000\ntitle=Fin\n");
  const auto mp4 = d / "film.mp4";
  // Inputs 0 and 1 are the picture and the sound, and the two -map options fix that order in the
  // output. Input 2 is the text file, from which the title and the chapters are taken. The
  // chapters run from 0 to 500 and from 500 to 1000 thousandths of a second.
  ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                             "color=c=blue:s=32x32:d=1", "-f", "lavfi", "-i",
                             "sine=d=1", "-i", meta.string(), "-map", "0", "-map", "1",
                             "-map_metadata", "2", "-map_chapters", "2", "-metadata:s:a:0",
                             "language=fra", "-c:v", "mpeg4", "-c:a", "aac", "-shortest",
                             mp4.string()}),
            0);
  auto rm = lire_metadonnees(hors_tache, mp4);
  ASSERT_TRUE(rm.ok()) << afficher_erreur(rm.erreur());
  const auto& m = rm.valeur();
  // Ids count from 0 and titles from 1: "piste:1" is "Piste 2". Tracks come before chapters.
  EXPECT_EQ(ids(m), (std::vector<std::string>{"fichier Fichier", "piste:0 Piste 1 (vidéo)",
                                              "piste:1 Piste 2 (audio)",
                                              // MP4 keeps its chapters in a text track too
                                              "piste:2 Piste 3 (données)",
                                              "chapitre:0 Chapitre 1",
                                              "chapitre:1 Chapitre 2"}));
  EXPECT_EQ(champ(m, "piste:1", "language")->libelle, "Langue");
  EXPECT_TRUE(champ(m, "piste:1", "language")->modifiable);
  EXPECT_EQ(champ(m, "piste:1", "handler_name")->libelle, "Gestionnaire");
  EXPECT_TRUE(champ(m, "piste:1", "handler_name")->modifiable);
  // Both keys are among those that cle_technique accepts; they are shown but cannot be edited.
  EXPECT_FALSE(champ(m, "fichier", "major_brand")->modifiable);
  EXPECT_FALSE(champ(m, "fichier", "encoder")->modifiable);
  EXPECT_EQ(champ(m, "fichier", "title")->valeur, "Film");
  EXPECT_EQ(champ(m, "chapitre:0", "title")->valeur, "Début");

  // A PDF with an information dictionary and XMP.
  const auto pdf = d / "doc.pdf";
  ASSERT_EQ(tests::executer({"convert", "-size", "20x20", "xc:white", pdf.string()}), 0);
  ASSERT_EQ(tests::executer({"exiftool", "-q", "-overwrite_original", "-Title=Rapport",
                             "-Creator=Moi", pdf.string()}),
            0);
  auto rd = lire_metadonnees(hors_tache, pdf);
  ASSERT_TRUE(rd.ok()) << afficher_erreur(rd.erreur());
  // Exactly two groups: the information dictionary, whose fields can all be edited, and XMP.
  EXPECT_EQ(rd.valeur().size(), 2u);
  EXPECT_EQ(champ(rd.valeur(), "document", "Title")->valeur, "Rapport");
  EXPECT_EQ(champ(rd.valeur(), "document", "Creator")->libelle, "Créateur");
  for (const auto& c : rd.valeur()[0].champs) EXPECT_TRUE(c.modifiable) << c.cle;
  // XMP is reported as a single read-only mark saying that the stream is there; its content is not
  // listed.
  EXPECT_EQ(champs(rd.valeur(), "xmp"), (std::vector<std::string>{"Metadata=flux XMP présent"}));

  // Nothing to show, and a file of no kind.
  auto rien = lire_metadonnees(hors_tache, d.ecrire("nu.pdf", tests::pdf_nu()));
  // A PDF without metadata is a success with no group, whereas an unsupported extension is an
  // error.
  ASSERT_TRUE(rien.ok());
  EXPECT_TRUE(rien.valeur().empty());
  auto txt = lire_metadonnees(hors_tache, d.ecrire("notes.txt", "texte"));
  ASSERT_FALSE(txt.ok());
  EXPECT_EQ(afficher_erreur(txt.erreur()), "non pris en charge : métadonnées txt");
}

// No program runs here and the paths name files that the test never creates, so each result comes
// from the canned replies alone.
TEST(LecteurImage, SortiesDesProgrammes) {
  // ImageMagick answering something else than JSON, or failing.
  ProgrammesMetadonnees p;
  // With every program declared absent, ExifTool is left out and the fields can come only from
  // ImageMagick's reply.
  p.present = [](std::string_view) { return false; };
  p.lancer = [](NumeroTache, std::string_view, const std::vector<std::string>&,
                const Portee&) -> ResultatV<Capture> {
    // Exit code 0 with unusable text: the error has to come from reading the reply. It names the
    // file without its folder.
    return Capture{0, "pas du json", ""};
  };
  auto r = lire_metadonnees_image(hors_tache, "/x/a.png", p);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()), "a.png : ImageMagick a rendu une description illisible");
  // A launch that fails keeps its own error, not the one about an unreadable description.
  p.lancer = [](NumeroTache, std::string_view nom, const std::vector<std::string>&,
                const Portee&) -> ResultatV<Capture> { return echec(Erreur::manquant(nom)); };
  EXPECT_EQ(afficher_erreur(lire_metadonnees_image(hors_tache, "/x/a.png", p).erreur()),
            "ImageMagick manquant");
  // A description with profiles, an odd length and an unknown orientation.
  p.lancer = [](NumeroTache, std::string_view, const std::vector<std::string>& a,
                const Portee&) -> ResultatV<Capture> {
    // ImageMagick expands % sequences in file names, so the sign is doubled. [0] restricts the
    // read to the first frame, and "json:-" sends the description to standard output.
    EXPECT_EQ(a, (std::vector<std::string>{"/x/100%%.png[0]", "json:-"}));
    // "Undefined" must give no orientation field at all, and a negative profile length must be
    // shown as 0.
    return Capture{0,
                   R"([{"image":{"orientation":"Undefined","properties":{"signature":"x",)"
                   R"("date:create":"y","png:IHDR.bit_depth":"8","exif:Make":"Cam"},)"
                   R"("profiles":{"icc":{"length":3144},"xmp":{"length":-1}}}}])",
                   ""};
  };
  auto d = lire_metadonnees_image(hors_tache, "/x/100%.png", p);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(champs(d.valeur(), "exif"), (std::vector<std::string>{"exif:Make=Cam"}));
  EXPECT_EQ(champs(d.valeur(), "profils"),
            (std::vector<std::string>{"profil:icc=3144 octets", "profil:xmp=0 octets"}));
  // The prefix becomes capitals, the underscore a space, and the dot stays.
  EXPECT_EQ(champ(d.valeur(), "fichier", "png:IHDR.bit_depth")->libelle, "PNG IHDR.bit depth");
}

}  // namespace
}  // namespace vireol::metadonnees
