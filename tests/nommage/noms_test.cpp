/*
 * Checks how an output gets its name: splitting an input name into stem and extension, building
 * the wanted name from it, reserving a free name on disk, and cutting a stem to a byte limit. The
 * first tests work on strings alone, while the NomLibre ones run in a temporary folder, because a
 * reservation creates the file or folder. The last test chains the steps in the order they depend
 * on: wanted name, reservation, then writing through a temporary into the reserved name.
 */
#include "nommage/noms.hpp"

#include <gtest/gtest.h>

#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "commun/utf8.hpp"
#include "nommage/sortie.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;

TEST(SeparerExtension, CasDeNoms) {
  struct Cas {
    const char* nom;
    const char* radical;
    const char* extension;
  };
  // The two-part archive extension counts only after a dot: ".tar.gz" has an empty stem, but
  // "tar.gz" splits at its last dot into "tar" and "gz". A single leading dot starts a stem, not
  // an extension, so ".profil" stays whole. Letter case is kept as given.
  const Cas cas[] = {
      {"photo.jpg", "photo", "jpg"},
      {"Rapport.final.docx", "Rapport.final", "docx"},
      {"Sauvegarde.TAR.GZ", "Sauvegarde", "TAR.GZ"},
      {"data.tar.gz", "data", "tar.gz"},
      {"Archive.TGZ", "Archive", "TGZ"},
      {".tar.gz", "", "tar.gz"},
      {"tar.gz", "tar", "gz"},
      {"brouillon.", "brouillon", ""},
      {".profil", ".profil", ""},
      {"LISEZMOI", "LISEZMOI", ""},
      {"", "", ""},
  };
  for (const auto& c : cas) {
    auto parties = separer_extension(c.nom);
    EXPECT_EQ(parties.radical, c.radical) << c.nom;
    EXPECT_EQ(parties.extension, c.extension) << c.nom;
  }
}

TEST(NomsVoulus, SortieConvertiEtRadical) {
  const fs::path d = "/dossier";
  EXPECT_EQ(nom_sortie(d / "photo.jpg", "compress", "jpg"), d / "photo Compressé.jpg");
  // Without an extension argument the result has none, and the whole "tar.gz" is dropped from the
  // stem.
  EXPECT_EQ(nom_sortie(d / "archive.tar.gz", "extractArchive"), d / "archive Extrait");
  EXPECT_EQ(nom_sortie(d / "Archive.TGZ", "extractArchive"), d / "Archive Extrait");
  // Asking for "gz" from a zip gives "tar.gz", since gzip compresses one stream and does not
  // itself hold several entries.
  EXPECT_EQ(nom_sortie(d / "x.zip", "compress", "gz"), d / "x Compressé.tar.gz");
  EXPECT_EQ(nom_sortie(d / "film.mp4", "splitVideo"), d / "film Clips");
  // A name that is not UTF-8 keeps its bytes.
  EXPECT_EQ(nom_sortie(d / "\xFF\xFE.mp4", "splitVideo"), d / "\xFF\xFE Clips");

  EXPECT_EQ(nom_converti(d / "notes.txt", "md"), d / "notes.md");
  EXPECT_EQ(nom_converti(d / "data.tar.gz", "zip"), d / "data.zip");
  EXPECT_EQ(nom_converti(d / "photos.zip", "gz"), d / "photos.tar.gz");
  EXPECT_EQ(nom_converti("rapport.docx", "pdf"), fs::path("rapport.pdf"));

  EXPECT_EQ(nom_sans_extension(d / "a\x80.txt"), "a\x80");
  EXPECT_EQ(nom_converti(d / "caf\xE9.WAV", "mp3"), d / "caf\xE9.mp3");
  // The root has no file name, so a fixed word stands in for the stem.
  EXPECT_EQ(nom_sans_extension("/"), "fichier");

  EXPECT_EQ(radical_fichier("/x/a.b.c"), "a.b");
  EXPECT_EQ(radical_fichier("/x/.notes"), ".notes");
  EXPECT_EQ(radical_fichier("/x/LISEZMOI"), "LISEZMOI");
  // Unlike the split tested above, this one drops only what follows the last dot, so "data.tar.gz"
  // leaves "data.tar".
  EXPECT_EQ(radical_fichier("/x/data.tar.gz"), "data.tar");
  EXPECT_EQ(radical_fichier("/"), "document");
  // The byte C3 opens a two-byte character and "(" cannot continue it. Here invalid UTF-8 falls
  // back to "document", whereas nom_sans_extension keeps the raw bytes.
  EXPECT_EQ(radical_fichier("/x/\xC3("), "document");
}

TEST(NomLibre, NumeroteQuandLeNomEstPris) {
  struct Cas {
    std::vector<std::string> fichiers;  // taken by files
    std::vector<std::string> dossiers;  // taken by folders
    const char* voulu;
    bool dossier;
    const char* obtenu;
  };
  // Numbering starts at 2 and goes between stem and extension. "brouillon." has an empty
  // extension, so its numbered form loses the final dot.
  const Cas cas[] = {
      {{}, {}, "photo Compressé.jpg", false, "photo Compressé.jpg"},
      {{"photo Compressé.jpg"}, {}, "photo Compressé.jpg", false, "photo Compressé 2.jpg"},
      {{"photo Compressé.jpg", "photo Compressé 2.jpg"}, {}, "photo Compressé.jpg", false,
       "photo Compressé 3.jpg"},
      // A folder takes a file's name and a file takes a folder's name.
      {{}, {"rapport.pdf"}, "rapport.pdf", false, "rapport 2.pdf"},
      {{"film Clips"}, {}, "film Clips", true, "film Clips 2"},
      {{}, {"film Clips"}, "film Clips", true, "film Clips 2"},
      // Two-part archive extension kept whole; a folder numbers its whole name.
      {{"photos.tar.gz"}, {}, "photos.tar.gz", false, "photos 2.tar.gz"},
      {{}, {"a.b"}, "a.b", true, "a.b 2"},
      {{"brouillon."}, {}, "brouillon.", false, "brouillon 2"},
      {{".profil"}, {}, ".profil", false, ".profil 2"},
      // A name that is not valid UTF-8 keeps its bytes.
      {{}, {}, "\xFF.pdf", false, "\xFF.pdf"},
      {{"\xFF.pdf"}, {}, "\xFF.pdf", false, "\xFF 2.pdf"},
  };
  for (const auto& c : cas) {
    DossierTemporaire t;
    for (const auto& f : c.fichiers) t.ecrire(f, "ancien");
    for (const auto& d : c.dossiers) fs::create_directory(t / d);
    auto r = nom_libre(t / c.voulu, c.dossier);
    ASSERT_TRUE(r.ok()) << c.voulu << " : " << afficher_erreur(r.erreur());
    EXPECT_EQ(r.valeur(), t / c.obtenu) << c.voulu;
    EXPECT_EQ(c.dossier ? fs::is_directory(r.valeur()) : fs::is_regular_file(r.valeur()), true);
    // The returned name already exists, empty, which is what keeps a later call from choosing it
    // again.
    EXPECT_TRUE(fs::is_empty(r.valeur()));
    for (const auto& f : c.fichiers) EXPECT_EQ(tests::lire_fichier(t / f), "ancien") << f;
  }
}

TEST(NomLibre, LienCasseCompteCommePris) {
  DossierTemporaire t;
  // The link's target does not exist, so a test that follows links would call "x.txt" free.
  fs::create_symlink(t / "ailleurs.txt", t / "x.txt");
  auto r = nom_libre(t / "x.txt", false);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.valeur(), t / "x 2.txt");
  // Creating through the link would have made this target file.
  EXPECT_FALSE(fs::exists(t / "ailleurs.txt"));
}

// A missing parent must end the search with the system's error instead of counting as a taken
// name, and the parent must not be created.
TEST(NomLibre, DossierAbsentRenvoieLErreurSansRienCreer) {
  DossierTemporaire t;
  for (bool dossier : {false, true}) {
    auto r = nom_libre(t / "absent" / "x.pdf", dossier);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(afficher_erreur(r.erreur()), "No such file or directory (os error 2)");
  }
  EXPECT_TRUE(t.entrees().empty());
}

TEST(NomLibre, AucunNomLibreApres9999) {
  DossierTemporaire t;
  t.ecrire("x.txt", "");
  // With "x.txt" this makes 9999 entries, numbers 2 to 9999 all taken; 10000 is not tried.
  for (int n = 2; n <= 9999; ++n) t.ecrire("x " + std::to_string(n) + ".txt", "");
  auto r = nom_libre(t / "x.txt", false);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.erreur().est_io());
  EXPECT_EQ(afficher_erreur(r.erreur()), "aucun nom libre");
  EXPECT_EQ(t.entrees().size(), 9999u);
}

TEST(AjusterNom, CoupeLeRadicalEntreDeuxCaracteres) {
  struct Cas {
    std::string radical, suite;
    size_t limite;
    std::string obtenu;
  };
  const std::string e = "\xC3\xA9", euro = "\xE2\x82\xAC", note = "\xF0\x9D\x84\x9E";
  // The limit counts bytes, suffix included: "abcdef" with ".txt" and a limit of 8 leaves 4 bytes,
  // hence "abcd.txt". With the euro sign and the same limit, those 4 bytes would hold "ab" and two
  // thirds of the character, so the result is "ab.txt", shorter than allowed.
  const Cas cas[] = {
      {"abc", ".txt", 10, "abc.txt"},
      {"abcdef", ".txt", 8, "abcd.txt"},
      // The cut would fall inside a character of 2, 3 or 4 bytes: the whole character goes.
      {"ab" + e, ".txt", 7, "ab.txt"},
      {"ab" + e, ".txt", 8, "ab" + e + ".txt"},
      {"ab" + euro, ".txt", 7, "ab.txt"},
      {"ab" + euro, ".txt", 8, "ab.txt"},
      {"ab" + euro, ".txt", 9, "ab" + euro + ".txt"},
      {"a" + note, ".txt", 8, "a.txt"},
      {"a" + note, ".txt", 9, "a" + note + ".txt"},
      // A suite that does not fit: the whole is cut.
      {"ab", ".abcdef", 4, "ab.a"},
      {e + e, "", 3, e},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(ajuster_nom(c.radical, c.suite, c.limite), c.obtenu) << c.radical << c.suite;
  }
}

// Input names of 250 to 255 bytes, a character of 2, 3 or 4 bytes where the stem must be cut:
// every output and its temporary fit the file system's limit, valid UTF-8, the tool's word and
// the extension kept, and a second output of the same name is numbered.
TEST(NomsLongs, SortiesEtTemporairesTiennentDansLaLimite) {
  DossierTemporaire t;
  const size_t limite = longueur_nom_max(t.chemin());
  if (limite != 255) GTEST_SKIP() << "système de fichiers dont la limite des noms n'est pas 255";
  // The literal is split because "e" is a hexadecimal digit and would otherwise join the escape
  // before it. The whole takes 23 bytes, which leaves 232 of 255 for the stem.
  const std::string mot = " Sans m\xC3\xA9tadonn\xC3\xA9" "es.jpg";
  for (const std::string caractere : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E"}) {
    // Changing the length byte by byte shifts where the cut meets the characters. At 250 with
    // 4-byte ones, 198 "a" come first, so a stem of 232 bytes would end 34 bytes into the run, in
    // the middle of the ninth character.
    for (size_t longueur = 250; longueur <= 255; ++longueur) {
      // Padded with "a" up to a run of characters, so that every cut meets them.
      std::string radical(longueur - 4 - 12 * caractere.size(), 'a');
      for (int i = 0; i < 12; ++i) radical += caractere;
      const std::string nom = radical + ".jpg";
      ASSERT_EQ(nom.size(), longueur);
      const fs::path entree = t.ecrire(nom, "x");
      std::vector<fs::path> reserves;
      // The second turn asks for the same name while the first output still exists, so it must be
      // numbered.
      for (int fois = 0; fois < 2; ++fois) {
        auto r = nom_libre(nom_sortie(entree, "removeMetadata", "jpg"), false);
        ASSERT_TRUE(r.ok()) << longueur << " : " << afficher_erreur(r.erreur());
        const std::string obtenu = r.valeur().filename().native();
        EXPECT_LE(obtenu.size(), limite);
        EXPECT_TRUE(est_utf8(obtenu)) << obtenu;
        EXPECT_TRUE(obtenu.starts_with("aaa")) << obtenu;
        reserves.push_back(r.valeur());
        fs::path temporaire;
        auto ecrit = ecrire_sortie(tests::HorsTache(), r.valeur(), [&](const fs::path& p) {
          temporaire = p;
          // The path is passed as the script's $0, so the shell does not parse it, and a separate
          // process has to open the long name.
          tests::executer({"/bin/sh", "-c", "printf y > \"$0\"", p.string()});
          return ResultatVide{};
        });
        ASSERT_TRUE(ecrit.ok()) << afficher_erreur(ecrit.erreur());
        EXPECT_LE(temporaire.filename().native().size(), limite);
        EXPECT_TRUE(est_utf8(temporaire.filename().native()));
        EXPECT_NE(temporaire.filename().native().find(".vireol-tmp.jpg"), std::string::npos);
      }
      EXPECT_TRUE(reserves[0].filename().native().ends_with(mot)) << reserves[0];
      EXPECT_TRUE(reserves[1].filename().native().ends_with(" 2.jpg")) << reserves[1];
      // The byte went to the temporary; finding it here shows that it reached the reserved name.
      EXPECT_EQ(tests::lire_fichier(reserves[1]), "y");
      for (const auto& r : reserves) fs::remove(r);
      fs::remove(entree);
    }
  }
  // Inputs and outputs were removed in each turn, so anything left would be a stray temporary or
  // reservation.
  EXPECT_TRUE(t.entrees().empty());
}

}  // namespace
}  // namespace vireol
