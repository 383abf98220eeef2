/*
 * Checks that starting with the session is kept in two places that must agree: a value under the
 * registry's run key and a desktop entry in the autostart folder. The registry here is a set of
 * files in a temporary folder, so the tests can read it directly, write to it behind the
 * functions' back or replace one of its operations by a refusal. The cases follow a normal round
 * trip, the length limit on reading, the quoting of the Exec line, and what remains of both places
 * when a write or a deletion fails.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "commun/fixtures.hpp"
#include "plateforme/linux/autostart.hpp"
#include "plateforme/linux/registre_fichiers.hpp"
#include "reglages/demarrage.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;
using tests::lire_fichier;

// The order of the members counts: the registry and the place are built from the folder declared
// before them, and the folder is destroyed last.
struct Banc {
  DossierTemporaire dossier;
  Registre registre = registre_fichiers(dossier / "hive");
  LieuDemarrage lieu{registre, dossier / "autostart" / "vireol.desktop"};
};

TEST(Demarrage, InscrireLireEffacer) {
  Banc b;
  EXPECT_EQ(lire_demarrage(b.lieu, "Vireol"), std::nullopt);
  ASSERT_TRUE(inscrire_demarrage(b.lieu, "Vireol", "\"/opt/Mes outils/vireol\"").ok());

  EXPECT_EQ(b.registre.lire_chaine(cle_run, "Vireol").valeur(), "\"/opt/Mes outils/vireol\"");
  // The name is looked up without regard to case: "vireol" finds what was stored as "Vireol".
  EXPECT_EQ(lire_demarrage(b.lieu, "vireol"), "\"/opt/Mes outils/vireol\"");
  EXPECT_EQ(lire_fichier(b.lieu.autostart),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Vireol\n"
            "Exec=\"/opt/Mes outils/vireol\"\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  // The whole mode is compared, so an entry that became executable or writable by others would
  // fail here.
  EXPECT_EQ(fs::status(b.lieu.autostart).permissions() & fs::perms::all,
            fs::perms(0644));

  ASSERT_TRUE(effacer_demarrage(b.lieu, "Vireol").ok());
  EXPECT_EQ(lire_demarrage(b.lieu, "Vireol"), std::nullopt);
  EXPECT_FALSE(fs::exists(b.lieu.autostart));
  // Only the entry goes; the autostart folder itself stays, empty.
  EXPECT_EQ(b.dossier.entrees(), (std::vector<std::string>{"autostart", "hive"}));
  EXPECT_TRUE(fs::is_empty(b.dossier / "autostart"));
  // Deleting again, with neither the value nor the entry, succeeds.
  EXPECT_TRUE(effacer_demarrage(b.lieu, "Vireol").ok());
}

TEST(Demarrage, LongueurLisible) {
  Banc b;
  struct Cas {
    std::string donnee;
    bool lisible;
  };
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  // The limit is 2047 UTF-16 units, not bytes. 2045 letters and the emoji make 2047 units and can
  // be read although they take 2049 bytes; with 2046 letters the total is 2048 units and the value
  // counts as absent.
  const std::vector<Cas> cas{
      {"\"C:\\autre\\programme.exe\"", true},  // another program still counts as set
      {std::string(2047, 'a'), true},
      {std::string(2048, 'a'), false},
      {std::string(2045, 'a') + emoji, true},
      {std::string(2046, 'a') + emoji, false},
      {std::string(2046, 'a') + "\xC3\xA9", true},  // é: one unit for two bytes
  };
  for (const auto& c : cas) {
    // Written straight to the registry, so that only the reading side is under test.
    ASSERT_EQ(b.registre.ecrire_chaine(cle_run, "Vireol", c.donnee), 0);
    EXPECT_EQ(lire_demarrage(b.lieu, "Vireol").has_value(), c.lisible) << c.donnee.size();
  }
}

TEST(Demarrage, LigneExec) {
  const std::vector<std::pair<std::string, std::string>> cas{
      {"/usr/bin/vireol", R"("/usr/bin/vireol")"},
      {"/a b/v", R"("/a b/v")"},
      {"/a\"b$c`d/v", R"("/a\\"b\\$c\\`d/v")"},
      {"/a\\b", R"("/a\\\\b")"},
      {"/100%/v", R"("/100%%/v")"},
      {"/a\nb\tc", R"("/a\nb\tc")"},
  };
  for (const auto& [chemin, attendu] : cas) EXPECT_EQ(ligne_exec({chemin}), attendu) << chemin;
}

TEST(Demarrage, EchecsDEcriture) {
  Banc b;
  // A copy with one operation replaced: the bench's own registry keeps working for the checks that
  // follow.
  Registre refuse = b.registre;
  refuse.ecrire_chaine = [](auto, auto, auto) { return EACCES; };
  LieuDemarrage lieu_refuse{refuse, b.lieu.autostart};
  auto r = inscrire_demarrage(lieu_refuse, "Vireol", "\"/v\"");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()), texte_erreur_systeme(EACCES));
  // When the registry refuses the value, no entry may be left that would start the program by
  // itself.
  EXPECT_FALSE(fs::exists(b.lieu.autostart));

  // The autostart folder is a file: the entry cannot be written, and the value that the call
  // created goes again; a value that was already there is put back.
  b.dossier.ecrire("bloque", "");
  LieuDemarrage lieu_bloque{b.registre, b.dossier / "bloque" / "vireol.desktop"};
  EXPECT_FALSE(inscrire_demarrage(lieu_bloque, "Vireol", "\"/v\"").ok());
  EXPECT_EQ(lire_demarrage(b.lieu, "Vireol"), std::nullopt);
  // Now an older value exists, so undoing means restoring it and not deleting it.
  ASSERT_EQ(b.registre.ecrire_chaine(cle_run, "Vireol", "\"/ancien\""), 0);
  EXPECT_FALSE(inscrire_demarrage(lieu_bloque, "Vireol", "\"/v\"").ok());
  EXPECT_EQ(lire_demarrage(b.lieu, "Vireol"), "\"/ancien\"");

  // A refused deletion is returned and leaves the entry in place.
  ASSERT_TRUE(inscrire_demarrage(b.lieu, "Vireol", "\"/v\"").ok());
  Registre bloque = b.registre;
  bloque.effacer_valeur = [](auto, auto) { return EPERM; };
  auto e = effacer_demarrage(LieuDemarrage{bloque, b.lieu.autostart}, "Vireol");
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(afficher_erreur(e.erreur()), texte_erreur_systeme(EPERM));
  // Had the entry gone while the value stayed, the two places would disagree.
  EXPECT_TRUE(fs::exists(b.lieu.autostart));
}

}  // namespace
}  // namespace vireol
