// The move action with a fake picker and a fake answerer, on temporary folders.
#include "actions/deplacer.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>

#include "commun/fixtures.hpp"
#include "nommage/reservations.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using tests::DossierTemporaire;
using tests::lire_fichier;

// A fake desktop: the folder to answer, the answers to the conflict questions in order, what was
// asked and what was announced.
struct Bureau {
  std::optional<fs::path> dossier;
  std::deque<ChoixConflit> reponses;
  std::vector<std::string> questions;
  std::vector<ordered_json> annonces;
  std::optional<fs::path> depart;
  std::function<void()> avant_reponse;  // runs when the picker answers
  PortsDeplacement ports() {
    PortsDeplacement p;
    p.choisir_dossier = [this](const std::optional<fs::path>& d)
        -> ResultatV<std::optional<fs::path>> {
      depart = d;
      return dossier;
    };
    p.demander = [this](const std::string& nom, const std::string& dossier_nom) {
      questions.push_back(nom + " | " + dossier_nom);
      if (avant_reponse) avant_reponse();
      if (reponses.empty()) return ChoixConflit::Annuler;
      auto r = reponses.front();
      reponses.pop_front();
      return r;
    };
    p.annoncer = [this](const ordered_json& c) { annonces.push_back(c); };
    p.lancer = [](std::function<void()> f) { f(); };  // the worker, at once
    return p;
  }
};

void ecrire(const fs::path& p, const std::string& contenu) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << contenu;
}

std::string texte(const fs::path& p) { return p.string(); }

std::vector<std::string> noms_dans(const fs::path& dossier) {
  std::vector<std::string> noms;
  for (const auto& e : fs::directory_iterator(dossier)) noms.push_back(e.path().filename().string());
  return noms;
}

TEST(Deplacer, CasDuDeplacement) {
  struct Cas {
    std::string nom;
    std::vector<std::string> existants;         // files made first, "contenu" = their name
    std::vector<std::string> elements;          // dropped, relative to the temporary folder
    std::deque<ChoixConflit> reponses;
    std::vector<std::string> attendus;          // the outputs, relative
    size_t questions;
    std::vector<std::string> restent;           // still present afterwards
    std::vector<std::string> partis;            // gone afterwards
  };
  using C = ChoixConflit;
  const std::vector<Cas> cas{
      {"déjà dans le dossier", {"dest/a.txt"}, {"dest/a.txt"}, {}, {"dest/a.txt"}, 0, {"dest/a.txt"}, {}},
      {"deux homonymes : le second prend le nom suivant sans question",
       {"x/r.pdf", "y/r.pdf"}, {"x/r.pdf", "y/r.pdf"}, {}, {"dest/r.pdf", "dest/r 2.pdf"}, 0,
       {"dest/r.pdf", "dest/r 2.pdf"}, {"x/r.pdf", "y/r.pdf"}},
      {"garder les deux, 2 déjà pris",
       {"dest/a.txt", "dest/a 2.txt", "src/a.txt"}, {"src/a.txt"}, {C::GarderLesDeux},
       {"dest/a 3.txt"}, 1, {"dest/a.txt", "dest/a 2.txt", "dest/a 3.txt"}, {"src/a.txt"}},
      {"annuler au troisième conflit : rien ne bouge",
       {"dest/1", "dest/2", "dest/3", "dest/4", "dest/5", "s/1", "s/2", "s/3", "s/4", "s/5"},
       {"s/1", "s/2", "s/3", "s/4", "s/5"}, {C::Remplacer, C::GarderLesDeux, C::Annuler}, {}, 3,
       {"s/1", "s/2", "s/3", "s/4", "s/5", "dest/1", "dest/2"}, {"dest/1 2", "dest/2 2"}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    DossierTemporaire d;
    fs::create_directories(d / "dest");
    for (const auto& e : c.existants) ecrire(d / e, e);
    Bureau b;
    b.dossier = d / "dest";
    b.reponses = c.reponses;
    std::vector<fs::path> elements;
    for (const auto& e : c.elements) elements.push_back(d / e);
    ASSERT_TRUE(deplacer_fichiers(elements, b.ports()).ok());
    EXPECT_EQ(b.questions.size(), c.questions);
    EXPECT_EQ(b.depart, elements.front().parent_path());
    if (c.attendus.empty()) {
      EXPECT_TRUE(b.annonces.empty());
    } else {
      ASSERT_EQ(b.annonces.size(), 1u);
      ordered_json sorties = ordered_json::array();
      for (const auto& a : c.attendus) sorties.push_back(texte(d / a));
      EXPECT_EQ(b.annonces[0], (ordered_json{{"action", "move"}, {"sorties", sorties}}));
    }
    for (const auto& r : c.restent) EXPECT_TRUE(fs::exists(d / r)) << r;
    for (const auto& r : c.partis) EXPECT_FALSE(fs::exists(d / r)) << r;
  }
}

// A move that fails part way says which items moved and which stayed where they were.
TEST(Deplacer, EchecEnCoursDitCeQuiAEteDeplace) {
  DossierTemporaire d;
  for (const char* nom : {"a.txt", "b.txt", "c.txt"}) ecrire(d / "source" / nom, nom);
  ecrire(d / "cible" / "c.txt", "déjà là");
  Bureau b;
  b.dossier = d / "cible";
  b.reponses = {ChoixConflit::GarderLesDeux};
  // Between the plan and the move, b.txt goes away.
  b.avant_reponse = [&] { fs::remove(d / "source" / "b.txt"); };
  ASSERT_TRUE(deplacer_fichiers({d / "source" / "a.txt", d / "source" / "b.txt",
                                 d / "source" / "c.txt"},
                                b.ports())
                  .ok());
  ASSERT_EQ(b.annonces.size(), 1u);
  const std::string message = b.annonces[0]["erreur"]["message"];
  EXPECT_TRUE(message.ends_with(" (déplacés : a.txt ; non déplacés : b.txt, c.txt)")) << message;
  EXPECT_EQ(lire_fichier(d / "cible" / "a.txt"), "a.txt");
  EXPECT_EQ(lire_fichier(d / "source" / "c.txt"), "c.txt");

  // When the first item fails, nothing moved: the error alone.
  Bureau premier;
  premier.dossier = d / "cible";
  ASSERT_TRUE(deplacer_fichiers({d / "source" / "absent.txt"}, premier.ports()).ok());
  ASSERT_EQ(premier.annonces.size(), 1u);
  EXPECT_EQ(std::string(premier.annonces[0]["erreur"]["message"]).find("déplacés"),
            std::string::npos);
}

TEST(Deplacer, RemplacerUnDossierEtRefus) {
  DossierTemporaire d;
  ecrire(d / "dest/photos/ancienne.jpg", "vieux");
  ecrire(d / "src/photos/nouvelle.jpg", "neuf");
  Bureau b;
  b.dossier = d / "dest";
  b.reponses = {ChoixConflit::Remplacer};
  ASSERT_TRUE(deplacer_fichiers({d / "src/photos"}, b.ports()).ok());
  ASSERT_EQ(b.questions, std::vector<std::string>{"photos | dest"});
  ASSERT_EQ(b.annonces.size(), 1u);
  EXPECT_EQ(b.annonces[0]["sorties"], ordered_json::array({texte(d / "dest/photos")}));
  EXPECT_EQ(lire_fichier(d / "dest/photos/nouvelle.jpg"), "neuf");
  EXPECT_FALSE(fs::exists(d / "dest/photos/ancienne.jpg"));
  EXPECT_FALSE(fs::exists(d / "dest/photos 2"));
  EXPECT_FALSE(fs::exists(d / "src/photos"));

  // Refusals, each before anything moves, as the event's error.
  ecrire(d / "arbre/sous/f.txt", "f");
  struct Cas {
    std::vector<fs::path> elements;
    fs::path dossier;
    std::string message;  // empty: an Io error with the system's text
  };
  const std::vector<Cas> cas{
      {{d / "arbre"}, d / "arbre/sous", texte(d / "arbre") +
                                            " ne peut pas aller dans son propre sous-dossier"},
      {{d / "arbre"}, d / "nulle-part", "dossier introuvable : " + texte(d / "nulle-part")},
      {{d / "dest/photos/nouvelle.jpg", d / "disparu", d / "arbre"}, d / "dest2", ""},
      {{fs::path("/")}, d / "dest", "/ n'a pas de nom"},
  };
  fs::create_directories(d / "dest2");
  for (const auto& c : cas) {
    SCOPED_TRACE(c.message);
    Bureau r;
    r.dossier = c.dossier;
    ASSERT_TRUE(deplacer_fichiers(c.elements, r.ports()).ok());
    ASSERT_EQ(r.annonces.size(), 1u);
    EXPECT_EQ(r.annonces[0].begin().key(), "action");
    if (c.message.empty())
      EXPECT_EQ(r.annonces[0]["erreur"]["type"], "io");
    else
      EXPECT_EQ(r.annonces[0]["erreur"]["message"], c.message);
  }
  // Nothing moved before the failure of a later item.
  EXPECT_TRUE(fs::exists(d / "dest/photos/nouvelle.jpg"));
  EXPECT_TRUE(fs::exists(d / "arbre/sous/f.txt"));

  // An item inside what it would replace.
  Bureau h2;
  h2.dossier = d / "haut";
  ecrire(d / "haut/bas/bas", "x");  // into "haut": the target "haut/bas" holds the item
  h2.reponses = {ChoixConflit::Remplacer};
  ASSERT_TRUE(deplacer_fichiers({d / "haut/bas/bas"}, h2.ports()).ok());
  ASSERT_EQ(h2.annonces.size(), 1u);
  EXPECT_EQ(h2.annonces[0]["erreur"]["message"],
            texte(d / "haut/bas") + " ne peut pas être remplacé : il contient " +
                texte(d / "haut/bas/bas"));
  EXPECT_TRUE(fs::exists(d / "haut/bas/bas"));

  EXPECT_EQ(afficher_erreur(deplacer_fichiers({}, b.ports()).erreur()),
            "non pris en charge : aucun fichier à déplacer");
}

TEST(Deplacer, JamaisEcraserCeQuiArriveEntreLePlanEtLeDeplacement) {
  DossierTemporaire d;
  ecrire(d / "dest/a.txt", "ancien");
  ecrire(d / "src/a.txt", "nouveau");
  ecrire(d / "src/b.txt", "bé");
  Bureau b;
  b.dossier = d / "dest";
  b.reponses = {ChoixConflit::GarderLesDeux};
  // While the user answers about a.txt, other programs put files under the names the plan
  // wants: b.txt was planned free a moment before.
  b.avant_reponse = [&] {
    ecrire(d / "dest/a 2.txt", "intrus");
    ecrire(d / "dest/b.txt", "intrus b");
  };
  ASSERT_TRUE(deplacer_fichiers({d / "src/b.txt", d / "src/a.txt"}, b.ports()).ok());
  ASSERT_EQ(b.annonces.size(), 1u);
  EXPECT_EQ(b.annonces[0]["sorties"],
            ordered_json::array({texte(d / "dest/b 2.txt"), texte(d / "dest/a 3.txt")}));
  EXPECT_EQ(lire_fichier(d / "dest/a 2.txt"), "intrus");
  EXPECT_EQ(lire_fichier(d / "dest/b.txt"), "intrus b");
  EXPECT_EQ(lire_fichier(d / "dest/a.txt"), "ancien");

  // deplacer_element itself never replaces.
  ecrire(d / "x", "x");
  ecrire(d / "y", "y");
  bool pris = false;
  EXPECT_FALSE(deplacer_element(d / "x", d / "y", &pris).ok());
  EXPECT_TRUE(pris);
  EXPECT_EQ(lire_fichier(d / "y"), "y");
  EXPECT_EQ(nom_disponible(d / "x"), d / "x 2");
  EXPECT_EQ(nom_disponible(d / "libre.txt"), d / "libre.txt");

  // A name at the file system's limit (255 bytes) still takes its number: the stem is shortened,
  // never inside a character, with "Garder les deux" and with "Remplacer" (which moves beside).
  const std::string long_nom = std::string(249, 'e') + "é.txt";
  const std::string numerote = std::string(249, 'e') + " 2.txt";
  ASSERT_EQ(long_nom.size(), 255u);
  for (const auto choix : {ChoixConflit::GarderLesDeux, ChoixConflit::Remplacer}) {
    const fs::path dans = d / (choix == ChoixConflit::Remplacer ? "long-r" : "long-g");
    ecrire(dans / "dest" / long_nom, "ancien");
    ecrire(dans / "src" / long_nom, "nouveau");
    EXPECT_EQ(nom_disponible(dans / "dest" / long_nom), dans / "dest" / numerote);
    Bureau l;
    l.dossier = dans / "dest";
    l.reponses = {choix};
    ASSERT_TRUE(deplacer_fichiers({dans / "src" / long_nom}, l.ports()).ok());
    ASSERT_EQ(l.annonces.size(), 1u);
    EXPECT_FALSE(l.annonces[0].contains("erreur")) << l.annonces[0].dump();
    EXPECT_FALSE(fs::exists(dans / "src" / long_nom));
    if (choix == ChoixConflit::Remplacer) {
      EXPECT_EQ(lire_fichier(dans / "dest" / long_nom), "nouveau");
      EXPECT_EQ(noms_dans(dans / "dest").size(), 1u);
    } else {
      EXPECT_EQ(lire_fichier(dans / "dest" / long_nom), "ancien");
      EXPECT_EQ(lire_fichier(dans / "dest" / numerote), "nouveau");
    }
  }

  // A name that is not UTF-8 goes out as lossy text.
  const auto r = resultat_action("move", std::vector<fs::path>{"/a/nom\xff.txt"});
  EXPECT_EQ(r.dump(), "{\"action\":\"move\",\"sorties\":[\"/a/nom\xef\xbf\xbd.txt\"]}");
  EXPECT_EQ(resultat_action("move", echec(Erreur::io("disque plein"))).dump(),
            "{\"action\":\"move\",\"erreur\":{\"type\":\"io\",\"message\":\"disque plein\"}}");
}

// /dev/shm and the test's temporary folder are usually two file systems.
TEST(Deplacer, DUnDisqueALAutre) {
  DossierTemporaire d;
  struct stat sa, sb;
  if (::stat("/dev/shm", &sa) != 0 || ::stat(d.chemin().c_str(), &sb) != 0 || sa.st_dev == sb.st_dev)
    GTEST_SKIP() << "un seul système de fichiers";
  DossierTemporaire dehors;  // a file outside the tree, named by a link
  ecrire(dehors / "secret.txt", "s");
  const fs::path shm = fs::path("/dev/shm") / ("vireol-test-" + std::to_string(::getpid()));
  fs::remove_all(shm);
  ecrire(shm / "arbre/sous/f.txt", "contenu");
  ::chmod((shm / "arbre/sous/f.txt").c_str(), 0640);
  fs::create_symlink(dehors / "secret.txt", shm / "arbre/lien");
  fs::create_symlink(shm / "arbre", shm / "arbre/boucle");  // a link to a folder: no loop
  struct stat avant;
  ::stat((shm / "arbre/sous/f.txt").c_str(), &avant);

  Bureau b;
  b.dossier = d.chemin();
  ASSERT_TRUE(deplacer_fichiers({shm / "arbre"}, b.ports()).ok());
  ASSERT_EQ(b.annonces.size(), 1u);
  EXPECT_EQ(b.annonces[0]["sorties"], ordered_json::array({texte(d / "arbre")}));
  EXPECT_FALSE(fs::exists(shm / "arbre"));
  EXPECT_EQ(lire_fichier(d / "arbre/sous/f.txt"), "contenu");
  EXPECT_EQ(fs::read_symlink(d / "arbre/lien"), dehors / "secret.txt");
  EXPECT_TRUE(fs::is_symlink(d / "arbre/boucle"));
  struct stat apres;
  ::stat((d / "arbre/sous/f.txt").c_str(), &apres);
  EXPECT_EQ(apres.st_mode & 07777, 0640u);
  EXPECT_EQ(apres.st_mtim.tv_sec, avant.st_mtim.tv_sec);
  EXPECT_EQ(lire_fichier(dehors / "secret.txt"), "s");

  // A FIFO is never opened: the copy fails, its partial copy goes, the source stays.
  ecrire(shm / "avec-tube/f.txt", "f");
  ASSERT_EQ(::mkfifo((shm / "avec-tube/tube").c_str(), 0600), 0);
  Bureau t;
  t.dossier = d.chemin();
  ASSERT_TRUE(deplacer_fichiers({shm / "avec-tube"}, t.ports()).ok());
  ASSERT_EQ(t.annonces.size(), 1u);
  EXPECT_EQ(t.annonces[0]["erreur"]["message"],
            texte(shm / "avec-tube/tube") +
                " n'est ni un fichier, ni un dossier, ni un lien (tube, socket ou périphérique) : il "
                "ne se copie pas vers un autre disque");
  EXPECT_FALSE(fs::exists(d / "avec-tube"));
  for (const auto& nom : noms_dans(d.chemin()))
    EXPECT_EQ(nom.find(".vireol-tmp"), std::string::npos) << "copie provisoire laissée : " << nom;
  EXPECT_TRUE(fs::exists(shm / "avec-tube/tube"));

  // The source cannot be deleted: the error, and both copies remain.
  Bureau s;
  s.dossier = d.chemin();
  auto ports = s.ports();
  ports.supprimer = [](const fs::path&) -> ResultatVide { return echec(Erreur::io("Permission non accordée")); };
  ecrire(shm / "garde.txt", "g");
  ASSERT_TRUE(deplacer_fichiers({shm / "garde.txt"}, ports).ok());
  ASSERT_EQ(s.annonces.size(), 1u);
  EXPECT_EQ(s.annonces[0]["erreur"]["message"], "Permission non accordée");
  EXPECT_EQ(lire_fichier(d / "garde.txt"), "g");
  EXPECT_EQ(lire_fichier(shm / "garde.txt"), "g");
  fs::remove_all(shm);
}

// A copy to another file system: its temporary is its owner's alone from the first byte, the file
// gets its source's mode at the end, and the last rename never replaces what another program put
// under the final name meanwhile (the move fails, the temporary goes, the source stays).
TEST(Deplacer, CopieVersUnAutreDisquePriveeEtSansRemplacer) {
  DossierTemporaire d;
  struct stat sa, sb;
  if (::stat("/dev/shm", &sa) != 0 || ::stat(d.chemin().c_str(), &sb) != 0 || sa.st_dev == sb.st_dev)
    GTEST_SKIP() << "il faut deux systèmes de fichiers : /dev/shm (tmpfs) et le dossier temporaire";
  const fs::path shm = fs::path("/dev/shm") / ("vireol-test-mode-" + std::to_string(::getpid()));
  fs::remove_all(shm);
  const std::string gros(1 << 18, 's');
  ecrire(shm / "secret.zip", gros);
  ::chmod((shm / "secret.zip").c_str(), 0600);
  // Whatever the umask: a user's 022 would make a plain creation readable by all.
  const mode_t umask_avant = ::umask(022);
  // Another user may enter the target folder. As root, that user (nobody, through setpriv) tries
  // to read the copy while it is written, and once it is in place.
  ::chmod(d.chemin().c_str(), 0755);
  const bool autre_utilisateur = ::geteuid() == 0 && tests::programme_present("setpriv");
  const auto lisible_par_nobody = [](const fs::path& chemin) {
    return tests::executer({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "head",
                            "-c", "1", chemin.string()}) == 0;
  };

  std::vector<mode_t> pendant;
  std::vector<std::string> lus_par_nobody;
  PortsDeplacement ports;
  ports.bloc_copie = [&] {
    for (const auto& e : fs::directory_iterator(d.chemin())) {
      struct stat st;
      if (::lstat(e.path().c_str(), &st) == 0) pendant.push_back(st.st_mode & 07777);
      if (autre_utilisateur && pendant.size() == 1 && lisible_par_nobody(e.path()))
        lus_par_nobody.push_back(e.path().filename());
    }
  };
  ASSERT_TRUE(deplacer_element(shm / "secret.zip", d / "secret.zip", nullptr, &ports).ok());
  ASSERT_FALSE(pendant.empty());
  for (mode_t m : pendant) EXPECT_EQ(m, 0600u) << std::oct << m;
  EXPECT_TRUE(lus_par_nobody.empty()) << lus_par_nobody.front();
  struct stat fin;
  ASSERT_EQ(::stat((d / "secret.zip").c_str(), &fin), 0);
  EXPECT_EQ(fin.st_mode & 07777, 0600u);
  EXPECT_EQ(lire_fichier(d / "secret.zip"), gros);
  if (autre_utilisateur) {
    EXPECT_FALSE(lisible_par_nobody(d / "secret.zip"));
    // A file others may read is readable by them once moved: the check itself works.
    ecrire(shm / "public.txt", "public");
    ::chmod((shm / "public.txt").c_str(), 0644);
    ports.bloc_copie = nullptr;
    ASSERT_TRUE(deplacer_element(shm / "public.txt", d / "public.txt", nullptr, &ports).ok());
    EXPECT_TRUE(lisible_par_nobody(d / "public.txt"));
  }

  for (const bool dossier : {false, true}) {
    const fs::path source = shm / (dossier ? "arbre" : "b.txt");
    const fs::path cible = d / (dossier ? "arbre" : "b.txt");
    if (dossier)
      ecrire(source / "f.txt", gros);
    else
      ecrire(source, gros);
    bool plante = false;
    ports.bloc_copie = [&] {
      if (!plante) ecrire(dossier ? cible / "intrus.txt" : cible, "intrus");
      plante = true;
    };
    bool pris = false;
    EXPECT_FALSE(deplacer_element(source, cible, &pris, &ports).ok()) << source;
    EXPECT_TRUE(pris) << source;
    EXPECT_EQ(lire_fichier(dossier ? cible / "intrus.txt" : cible), "intrus") << source;
    EXPECT_EQ(lire_fichier(dossier ? source / "f.txt" : source), gros) << source;
    for (const auto& nom : noms_dans(d.chemin()))
      EXPECT_EQ(nom.find(".vireol-tmp"), std::string::npos) << "copie provisoire laissée : " << nom;
  }
  ::umask(umask_avant);
  fs::remove_all(shm);
}

// A copy that fails half-way (a file system too small for it) leaves nothing on the target's
// side and the source whole. Needs a tmpfs of its own: mounted in a private mount namespace,
// which takes root.
TEST(Deplacer, CopieInterrompueParUnDisquePleinNeLaisseRien) {
  if (::geteuid() != 0) GTEST_SKIP() << "monter un petit tmpfs demande d'être root";
  DossierTemporaire d;
  const std::string gros(1 << 20, 'g');
  ecrire(d / "source" / "gros.bin", gros);
  ecrire(d / "source" / "arbre" / "a.bin", gros);
  fs::create_directories(d / "petit");
  const auto enfant = [&] {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", (d / "petit").c_str(), "tmpfs", 0, "size=256k") != 0) {
      std::fprintf(stderr, "montage impossible\n");
      std::_Exit(2);
    }
    int code = 0;
    for (const char* nom : {"gros.bin", "arbre"}) {
      if (deplacer_element(d / "source" / nom, d / "petit" / nom).ok()) {
        std::fprintf(stderr, "%s : copie réussie sur un disque trop petit\n", nom);
        code = 1;
      }
      for (const auto& e : fs::directory_iterator(d / "petit")) {
        std::fprintf(stderr, "%s : laissé %s\n", nom, e.path().filename().c_str());
        code = 1;
      }
    }
    std::_Exit(code);
  };
  EXPECT_EXIT(enfant(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(lire_fichier(d / "source" / "gros.bin"), gros);
  EXPECT_EQ(lire_fichier(d / "source" / "arbre" / "a.bin"), gros);
}

// A move from tmpfs to the disk killed (SIGKILL) in the middle of its copy: the source stays
// whole, the final name never holds a partial copy, and the next start removes the temporary.
TEST(Deplacer, InterrompuPuisRedemarre) {
  DossierTemporaire d;
  struct stat sa, sb;
  if (::stat("/dev/shm", &sa) != 0 || ::stat(d.chemin().c_str(), &sb) != 0 || sa.st_dev == sb.st_dev)
    GTEST_SKIP() << "il faut deux systèmes de fichiers : /dev/shm (tmpfs) et le dossier temporaire";
  const fs::path shm = fs::path("/dev/shm") / ("vireol-test-arret-" + std::to_string(::getpid()));
  fs::remove_all(shm);
  // Gone however the test ends (a failed assertion returns early): the tmpfs is memory.
  const std::unique_ptr<const fs::path, void (*)(const fs::path*)> retirer(
      &shm, [](const fs::path* p) { std::error_code ec; fs::remove_all(*p, ec); });
  const std::string gros(1 << 20, 'g');
  ecrire(shm / "film.mkv", gros);
  for (int i = 0; i < 20; ++i) ecrire(shm / "dossier" / ("f" + std::to_string(i)), gros);

  for (const char* nom : {"film.mkv", "dossier"}) {
    const fs::path cible_dossier = d / (std::string("vers-") + nom);
    const fs::path journaux = d / (std::string("journaux-") + nom);
    fs::create_directories(cible_dossier);
    // Killed (the forked child of this death test) once a few blocks of 64 KiB are written: half
    // of the file, a file and a half of the folder.
    const int arret = std::string(nom) == "film.mkv" ? 8 : 24;
    const auto enfant = [&] {
      if (!ouvrir_journal(journaux).ok()) std::_Exit(3);
      PortsDeplacement ports;
      int blocs = 0;
      ports.bloc_copie = [&blocs, arret] {
        if (++blocs == arret) ::kill(::getpid(), SIGKILL);
      };
      (void)deplacer_element(shm / nom, cible_dossier / nom, nullptr, &ports);
      std::_Exit(0);
    };
    EXPECT_EXIT(enfant(), ::testing::KilledBySignal(SIGKILL), "") << nom;
    // Killed: a partial copy lies beside the target under its temporary name only.
    const auto restes = noms_dans(cible_dossier);
    ASSERT_EQ(restes.size(), 1u) << nom;
    EXPECT_NE(restes[0].find(".vireol-tmp"), std::string::npos) << restes[0];
    EXPECT_FALSE(fs::exists(cible_dossier / nom));
    // The next start removes it; the source is whole.
    EXPECT_EQ(nettoyer_journaux_morts(journaux), 1u) << nom;
    EXPECT_TRUE(fs::is_empty(cible_dossier)) << nom;
  }
  EXPECT_EQ(lire_fichier(shm / "film.mkv"), gros);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(lire_fichier(shm / "dossier" / ("f" + std::to_string(i))), gros);

  // Not interrupted: the move ends in place, flushed, with no temporary left and the source gone.
  ASSERT_TRUE(deplacer_element(shm / "dossier", d / "vers-dossier" / "dossier").ok());
  EXPECT_EQ(noms_dans(d / "vers-dossier"), std::vector<std::string>{"dossier"});
  EXPECT_EQ(lire_fichier(d / "vers-dossier" / "dossier" / "f19"), gros);
  EXPECT_FALSE(fs::exists(shm / "dossier"));
}

}  // namespace
}  // namespace vireol
