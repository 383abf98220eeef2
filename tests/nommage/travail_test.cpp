#include "nommage/travail.hpp"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "commun/fixtures.hpp"
#include "commun/refus.hpp"
#include "commun/hors_tache.hpp"
#include "nommage/noms.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;
using tests::lire_fichier;

// The number at the end of "<prefix><pid>-<n>".
uint64_t numero(const fs::path& dossier, const std::string& prefixe) {
  std::string nom = dossier.filename().string();
  std::string debut = prefixe + std::to_string(::getpid()) + "-";
  EXPECT_TRUE(nom.starts_with(debut)) << nom;
  return std::stoull(nom.substr(debut.size()));
}

// Renaming always fails as it does across file systems.
OperationsFichiers autre_volume(int* appels = nullptr) {
  return {[appels](const fs::path&, const fs::path&) {
    if (appels) ++*appels;
    return std::make_error_code(std::errc::cross_device_link);
  }};
}

TEST(DossierTravail, NomsSuccessifsPriveEtRetireALaFin) {
  fs::path premier, second;
  {
    auto a = creer_dossier_travail();
    auto b = creer_dossier_travail();
    ASSERT_TRUE(a.ok() && b.ok());
    premier = a.valeur().chemin();
    second = b.valeur().chemin();
    EXPECT_EQ(premier.parent_path(), fs::temp_directory_path());
    EXPECT_EQ(numero(second, "vireol-travail-"), numero(premier, "vireol-travail-") + 1);
    struct stat etat;
    ASSERT_EQ(::stat(premier.c_str(), &etat), 0);
    EXPECT_EQ(etat.st_mode & 07777, 0700u);
    EXPECT_TRUE(fs::is_empty(premier));
    std::ofstream(premier / "produit.pdf") << "x";
    fs::create_directories(premier / "sous" / "dossier");

    // The guard moves; only its last owner removes the folder.
    DossierTravail deplace = std::move(a).valeur();
    EXPECT_TRUE(fs::exists(premier));
  }
  EXPECT_FALSE(fs::exists(premier));
  EXPECT_FALSE(fs::exists(second));
}

// Runs `f` on a thread that the file rights bind as they bind an ordinary user, even when the
// tests run as root (capabilities are the calling thread's own).
void sans_passe_droits(const std::function<void()>& f) {
  std::thread([&] {
    __user_cap_header_struct entete{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2]{};
    ASSERT_EQ(::syscall(SYS_capget, &entete, caps), 0);
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
      caps[cap / 32].effective &= ~(1u << (cap % 32));
    ASSERT_EQ(::syscall(SYS_capset, &entete, caps), 0);
    f();
  }).join();
}

// A program may leave folders without write or search right in its work folder, or take them off
// the work folder itself: the folder still goes whole, and a link inside is never followed.
TEST(DossierTravail, RetireMalgreLesDroitsOtes) {
  DossierTemporaire t;
  fs::create_directories(t / "dehors");
  t.ecrire("dehors/garde.txt", "à moi");
  const fs::path photo = t.ecrire("photo.jpg", "jpeg");
  sans_passe_droits([&] {
    for (bool a_cote : {false, true}) {
      fs::path chemin;
      {
        auto travail = a_cote ? creer_dossier_travail_a_cote(photo) : creer_dossier_travail();
        ASSERT_TRUE(travail.ok());
        chemin = travail.valeur().chemin();
        fs::create_directories(chemin / "verrou" / "sous");
        std::ofstream(chemin / "verrou" / "sous" / "f") << "x";
        fs::create_directories(chemin / "ferme");
        std::ofstream(chemin / "ferme" / "g") << "y";
        fs::create_directory_symlink(t / "dehors", chemin / "lien");
        for (const char* dossier : {"verrou/sous", "verrou"})
          ASSERT_EQ(::chmod((chemin / dossier).c_str(), 0500), 0);
        ASSERT_EQ(::chmod((chemin / "ferme").c_str(), 0), 0);
        ASSERT_EQ(::chmod(chemin.c_str(), 0500), 0);
      }
      EXPECT_FALSE(fs::exists(chemin)) << chemin;
    }
  });
  EXPECT_EQ(lire_fichier(t / "dehors" / "garde.txt"), "à moi");
  EXPECT_EQ(t.entrees(), (std::vector<std::string>{"dehors", "photo.jpg"}));
}

TEST(DossierTravail, AtelierCompteAPartirDeUn) {
  auto a = creer_atelier();
  auto b = creer_atelier();
  ASSERT_TRUE(a.ok() && b.ok());
  // No other test asks for one: these are the first two of the process.
  EXPECT_EQ(numero(a.valeur().chemin(), "vireol-atelier-"), 1u);
  EXPECT_EQ(numero(b.valeur().chemin(), "vireol-atelier-"), 2u);
}

// The temporary directory is shared: a folder or a link planted under the next
// names must never receive our files, nor be emptied.
TEST(DossierTravail, NomDejaPrisJamaisReutilise) {
  fs::path n0;
  {
    auto a = creer_dossier_travail();
    ASSERT_TRUE(a.ok());
    n0 = a.valeur().chemin();
  }
  auto nom = [&](uint64_t n) {
    return n0.parent_path() /
           ("vireol-travail-" + std::to_string(::getpid()) + "-" + std::to_string(n));
  };
  const uint64_t n = numero(n0, "vireol-travail-");
  DossierTemporaire cible;
  fs::create_directory(nom(n + 1));
  std::ofstream(nom(n + 1) / "piege") << "planté";
  fs::create_directory_symlink(cible.chemin(), nom(n + 2));

  auto b = creer_dossier_travail();
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b.valeur().chemin(), nom(n + 3));
  EXPECT_EQ(lire_fichier(nom(n + 1) / "piege"), "planté");
  EXPECT_TRUE(fs::is_symlink(nom(n + 2)));
  fs::remove_all(nom(n + 1));
  fs::remove(nom(n + 2));
}

TEST(DossierTravail, DossierTemporaireInutilisable) {
  DossierTemporaire t;
  const char* ancien = std::getenv("TMPDIR");
  std::string sauve = ancien ? ancien : "";
  setenv("TMPDIR", t.ecrire("fichier", "").c_str(), 1);
  auto r = creer_dossier_travail();
  if (ancien) setenv("TMPDIR", sauve.c_str(), 1); else unsetenv("TMPDIR");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.erreur().est_io());
}

TEST(PlacerProduit, RenommeOuCopieQuandLeRenommageEchoue) {
  DossierTemporaire t;
  auto produit = t.ecrire("travail/sortie.pdf", "pdf");
  ASSERT_TRUE(placer_produit(produit)(t / "a.pdf").ok());
  EXPECT_EQ(lire_fichier(t / "a.pdf"), "pdf");
  EXPECT_FALSE(fs::exists(produit));

  produit = t.ecrire("travail/sortie.pdf", "pdf 2");
  int appels = 0;
  ASSERT_TRUE(placer_produit(produit, autre_volume(&appels))(t / "b.pdf").ok());
  EXPECT_EQ(appels, 1);
  EXPECT_EQ(lire_fichier(t / "b.pdf"), "pdf 2");
  EXPECT_TRUE(fs::exists(produit));  // a copy leaves its source to the work folder

  auto r = placer_produit(t / "travail" / "absent.pdf", autre_volume())(t / "c.pdf");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()), "No such file or directory (os error 2)");
}

// What a program left in a work folder moves out only as a regular file of its own: a link to a
// private file, a second name of another file or a pipe is refused, whether it would be renamed
// or copied (across file systems a copy would read what a link leads to), and the same inside a
// folder of products.
TEST(PlacerProduit, RefuseLiensEtFichiersSpeciaux) {
  DossierTemporaire t;
  const fs::path cle = t.ecrire("cle", "CANARI");
  const struct Cas {
    const char* nom;
    std::function<void(const fs::path&)> faire;
  } cas[] = {
      {"lien", [&](const fs::path& p) { fs::create_symlink(cle, p); }},
      {"second nom", [&](const fs::path& p) { fs::create_hard_link(cle, p); }},
      {"tube", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
  };
  int n = 0;
  for (const auto& c : cas) {
    for (const bool copie : {false, true}) {
      SCOPED_TRACE(std::string(c.nom) + (copie ? " (copie)" : ""));
      const auto operations = copie ? autre_volume() : operations_systeme();
      const fs::path travail = t / ("travail-" + std::to_string(++n));
      fs::create_directories(travail / "media");
      c.faire(travail / "sortie.pdf");
      auto r = placer_produit(travail / "sortie.pdf", operations)(t / "a.pdf");
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.erreur(), refus_produit());
      EXPECT_FALSE(fs::exists(fs::symlink_status(t / "a.pdf")));

      fs::remove(travail / "sortie.pdf");
      c.faire(travail / "media" / "image1.png");
      fs::create_directory(t / "sortie");
      r = placer_contenu(travail, operations)(t / "sortie");
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.erreur(), refus_produit());
      EXPECT_TRUE(fs::is_empty(t / "sortie"));
      fs::remove_all(t / "sortie");
    }
  }
  EXPECT_EQ(lire_fichier(cle), "CANARI");
}

TEST(PlacerPages, NeDeplaceQueLesPages) {
  DossierTemporaire t;
  for (const char* nom : {"p-1.png", "p-2.png", "p.log", "p-\xFF.png"})
    t.ecrire(std::string("travail/") + nom, nom);
  fs::create_directory(t / "sortie");
  ASSERT_TRUE(placer_pages(t / "travail", "scan")(t / "sortie").ok());
  EXPECT_EQ(lire_fichier(t / "sortie" / "scan-1.png"), "p-1.png");
  EXPECT_EQ(lire_fichier(t / "sortie" / "scan-2.png"), "p-2.png");
  EXPECT_EQ(std::distance(fs::directory_iterator(t / "sortie"), fs::directory_iterator()), 2);
  EXPECT_TRUE(fs::exists(t / "travail" / "p.log"));

  auto r = placer_pages(t / "absent", "scan")(t / "sortie");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.erreur().est_io());
}

TEST(PlacerFichiers, RetireLePrefixeEntree) {
  DossierTemporaire t;
  auto a = t.ecrire("travail/entree-Feuil1.csv", "1");
  auto b = t.ecrire("travail/resume.csv", "2");
  fs::create_directory(t / "classeur");
  ASSERT_TRUE(placer_fichiers({a, b}, autre_volume())(t / "classeur").ok());
  EXPECT_EQ(lire_fichier(t / "classeur" / "Feuil1.csv"), "1");
  EXPECT_EQ(lire_fichier(t / "classeur" / "resume.csv"), "2");
}

// Across file systems a sub-folder cannot be copied: the output folder is removed
// with what was already moved in, and the work folder goes with its guard.
TEST(PlacerContenu, SousDossierSurUnAutreVolumeEchoueSansRienLaisser) {
  DossierTemporaire t;
  auto entree = t.ecrire("notes.md", "# notes");
  fs::path travail;
  {
    auto garde = creer_dossier_travail();
    ASSERT_TRUE(garde.ok());
    travail = garde.valeur().chemin();
    std::ofstream(travail / "notes.html") << "html";
    fs::create_directories(travail / "media");
    std::ofstream(travail / "media" / "image1.png") << "png";

    auto r = creer_sortie_dossier(tests::HorsTache(), t / "notes",
                                  placer_contenu(travail, autre_volume()));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.erreur().est_io());
    EXPECT_EQ(t.entrees(), std::vector<std::string>{"notes.md"});

    r = creer_sortie_dossier(tests::HorsTache(), t / "notes", placer_contenu(travail));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(lire_fichier(t / "notes" / "notes.html"), "html");
    EXPECT_EQ(lire_fichier(t / "notes" / "media" / "image1.png"), "png");
  }
  EXPECT_FALSE(fs::exists(travail));
}

// The real thing when a second file system is at hand (/dev/shm is usually a tmpfs).
TEST(PlacerProduit, VraiChangementDeVolume) {
  struct stat a, b;
  if (::stat("/dev/shm", &a) != 0 || ::stat(fs::temp_directory_path().c_str(), &b) != 0 ||
      a.st_dev == b.st_dev || ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "pas de second système de fichiers";
  std::string modele = "/dev/shm/vireol-test-XXXXXX";
  ASSERT_NE(::mkdtemp(modele.data()), nullptr);
  const fs::path travail = modele;
  std::ofstream(travail / "sortie.pdf") << "pdf";
  DossierTemporaire t;
  auto entree = t.ecrire("rapport.docx", "docx");
  auto r = creer_sortie_convertie(tests::HorsTache(), entree, "pdf",
                                  placer_produit(travail / "sortie.pdf"));
  fs::remove_all(travail);
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_EQ(lire_fichier(t / "rapport.pdf"), "pdf");
  EXPECT_EQ(t.entrees(), (std::vector<std::string>{"rapport.docx", "rapport.pdf"}));
}

TEST(ListerProduits, GardeCeQueLeTestAccepteTrie) {
  DossierTemporaire t;
  for (const char* nom : {"b.pdf", "a.pdf", "journal.txt"}) t.ecrire(nom, "");
  auto r = lister_produits(t.chemin(), [](const fs::path& p) { return p.extension() == ".pdf"; });
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.valeur(), (std::vector<fs::path>{t / "a.pdf", t / "b.pdf"}));
  EXPECT_FALSE(lister_produits(t / "absent", [](const fs::path&) { return true; }).ok());
}

TEST(LireTexte, Utf8SinonLatin1) {
  DossierTemporaire t;
  struct Cas {
    std::string octets;
    std::string texte;
  };
  const Cas cas[] = {
      {"H\xE9\n", "H\u00e9\n"},
      {"d\xC3\xA9j\xC3\xA0", "d\u00e9j\u00e0"},
      {"\xC3\xA9 et \xFF", "\u00c3\u00a9 et \u00ff"},
      {"", ""},
  };
  for (const auto& c : cas) {
    auto r = lire_texte(t.ecrire("texte.txt", c.octets));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.valeur(), c.texte);
  }
  auto r = lire_texte(t / "absent.txt");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vireol
