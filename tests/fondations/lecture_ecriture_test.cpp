#include "commun/lecture_ecriture.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "commun/fixtures.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;

// One scripted answer of a fake read or write: a count, or -1 with an errno.
struct Appel {
  ssize_t retour;
  int numero = 0;
};

// The next answer of a script, or `sinon` once it is spent: the count it allows (at most
// `plafond`), or -1 with errno set.
ssize_t repondre(std::deque<Appel>& script, size_t sinon, size_t plafond) {
  Appel a{static_cast<ssize_t>(sinon)};
  if (!script.empty()) {
    a = script.front();
    script.pop_front();
  }
  if (a.retour < 0) errno = a.numero;
  return a.retour < 0 ? -1 : static_cast<ssize_t>(std::min(static_cast<size_t>(a.retour), plafond));
}

// A fake read(2) on `donnees`: each answer says how much it hands over (at most what is asked
// and what is left); once the script is spent, everything left then the end.
struct LectureScriptee {
  std::string donnees;
  std::deque<Appel> script;
  size_t position = 0;
  std::vector<size_t> demandes{};

  ssize_t operator()(void* tampon, size_t taille) {
    demandes.push_back(taille);
    const size_t reste = donnees.size() - position;
    const ssize_t n = repondre(script, reste, std::min(taille, reste));
    if (n > 0) std::memcpy(tampon, donnees.data() + position, static_cast<size_t>(n));
    if (n > 0) position += static_cast<size_t>(n);
    return n;
  }
};

// A fake write(2) that keeps what it accepts.
struct EcritureScriptee {
  std::deque<Appel> script;
  std::string recu;

  ssize_t operator()(const void* octets, size_t taille) {
    const ssize_t n = repondre(script, taille, taille);
    if (n > 0) recu.append(static_cast<const char*>(octets), static_cast<size_t>(n));
    return n;
  }
};

TEST(LectureEcriture, LectureATraversInterruptionsEtComptesCourts) {
  struct Cas {
    const char* nom;
    std::deque<Appel> script;
    size_t limite;
    std::string attendu;
    int erreur;  // 0: success
  };
  const std::string donnees = "0123456789abcdef";
  const std::vector<Cas> cas{
      {"d'une traite", {}, SIZE_MAX, donnees, 0},
      {"interrompue puis courte", {{-1, EINTR}, {3}, {-1, EINTR}, {-1, EINTR}, {5}}, SIZE_MAX, donnees, 0},
      {"le début seulement", {{2}, {-1, EINTR}, {1}}, 7, "0123456", 0},
      {"limite nulle", {}, 0, "", 0},
      {"erreur après un morceau", {{4}, {-1, EIO}}, SIZE_MAX, "", EIO},
      {"erreur d'emblée", {{-1, EBADF}}, SIZE_MAX, "", EBADF},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    LectureScriptee lecture{donnees, c.script};
    std::string lu;
    auto r = boucles::lire_dans(lecture, lu, c.limite);
    if (c.erreur != 0) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.erreur(), c.erreur);
      continue;
    }
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(lu, c.attendu);
    // Never more asked than the limit leaves.
    for (size_t d : lecture.demandes) EXPECT_LE(d, c.limite);
  }
}

TEST(LectureEcriture, LectureCompleteRemplitOuSArreteALaFin) {
  LectureScriptee lecture{"abcdef", {{1}, {-1, EINTR}, {2}}};
  char tampon[4];
  auto n = boucles::lire_complet(lecture, tampon, sizeof tampon);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::string(tampon, n.valeur()), "abcd");
  n = boucles::lire_complet(lecture, tampon, sizeof tampon);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::string(tampon, n.valeur()), "ef");
  n = boucles::lire_complet(lecture, tampon, sizeof tampon);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(n.valeur(), 0u);
}

TEST(LectureEcriture, EcritureATraversInterruptionsEtComptesCourts) {
  struct Cas {
    const char* nom;
    std::deque<Appel> script;
    int erreur;
    std::string recu;  // what reached the file
  };
  const std::string texte = "une ligne assez longue";
  const std::vector<Cas> cas{
      {"d'une traite", {}, 0, texte},
      {"courte et interrompue", {{-1, EINTR}, {4}, {1}, {-1, EINTR}, {6}}, 0, texte},
      {"disque plein au milieu", {{5}, {-1, ENOSPC}}, ENOSPC, texte.substr(0, 5)},
      {"aucun progrès", {{3}, {0}}, EIO, texte.substr(0, 3)},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    EcritureScriptee ecriture{c.script, {}};
    auto r = boucles::ecrire_complet(ecriture, texte.data(), texte.size());
    EXPECT_EQ(r.ok(), c.erreur == 0);
    if (!r.ok()) {
      EXPECT_EQ(r.erreur(), c.erreur);
    }
    EXPECT_EQ(ecriture.recu, c.recu);
  }
}

// Any call (a wait, a poll) is made again while a signal interrupts it, and only then: the
// caller reads the errno of the failure that stopped it.
TEST(LectureEcriture, AppelRepriSeulementApresUneInterruption) {
  struct Cas {
    const char* nom;
    std::deque<Appel> script;
    ssize_t retour;
    int erreur;  // errno after a failure
    size_t appels;
  };
  const std::vector<Cas> cas{
      {"d'emblée", {{7}}, 7, 0, 1},
      {"après deux interruptions", {{-1, EINTR}, {-1, EINTR}, {0}}, 0, 0, 3},
      {"échec après une interruption", {{-1, EINTR}, {-1, ECHILD}}, -1, ECHILD, 2},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    auto script = c.script;
    size_t appels = 0;
    const ssize_t r = boucles::sans_interruption([&] {
      ++appels;
      return repondre(script, 0, SIZE_MAX);
    });
    const int erreur = r < 0 ? errno : 0;
    EXPECT_EQ(r, c.retour);
    EXPECT_EQ(erreur, c.erreur);
    EXPECT_EQ(appels, c.appels);
  }
}

// Through a real pipe, more than it holds at once, both ways.
TEST(LectureEcriture, TubeDansLesDeuxSens) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Descripteur lecture(fds[0]), ecriture(fds[1]);
  std::string gros(300 * 1024, '\0');
  for (size_t i = 0; i < gros.size(); ++i) gros[i] = static_cast<char>(i * 7 + i / 251);
  std::thread ecrivain([&] {
    EXPECT_TRUE(ecrire_complet(ecriture.get(), gros).ok());
    ecriture.fermer();
  });
  std::string lu;
  auto r = lire_dans(lecture.get(), lu);
  ecrivain.join();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(lu, gros);

  // A read of the head takes what is asked and leaves the rest.
  ASSERT_EQ(::pipe(fds), 0);
  lecture = Descripteur(fds[0]);
  ecriture = Descripteur(fds[1]);
  ASSERT_TRUE(ecrire_complet(ecriture.get(), "PK\x03\x04suite").ok());
  std::vector<uint8_t> debut;
  ASSERT_TRUE(lire_dans(lecture.get(), debut, 2).ok());
  EXPECT_EQ(debut, (std::vector<uint8_t>{'P', 'K'}));
}

TEST(LectureEcriture, FichierEntierOuSonDebut) {
  tests::DossierTemporaire d;
  const fs::path f = d.chemin() / "f.txt";
  ASSERT_TRUE(ecrire_fichier_entier(f, "contenu du fichier").ok());
  EXPECT_EQ(lire_fichier_entier(f).valeur_ou(""), "contenu du fichier");
  EXPECT_EQ(lire_fichier_entier(f, 7).valeur_ou(""), "contenu");
  ASSERT_TRUE(ecrire_fichier_entier(f, "court").ok());  // truncated
  EXPECT_EQ(lire_fichier_entier(f).valeur_ou(""), "court");
  auto absent = lire_fichier_entier(d.chemin() / "absent");
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.erreur(), ENOENT);
  // A link is refused when the caller says so.
  fs::create_symlink(f, d.chemin() / "lien");
  EXPECT_EQ(lire_fichier_entier(d.chemin() / "lien", SIZE_MAX, O_NOFOLLOW).erreur(), ELOOP);
  EXPECT_EQ(ecrire_fichier_entier(d.chemin() / "absent" / "f", "x").erreur(), ENOENT);
}

TEST(LectureEcriture, RemplacementAtomique) {
  for (bool nomme : {false, true}) {
    SCOPED_TRACE(nomme ? "temporaire nommé" : "temporaire unique");
    tests::DossierTemporaire d;
    const fs::path cible = d.chemin() / "valeurs";
    const fs::path temporaire = d.chemin() / "valeurs.tmp";
    const auto nom = nomme ? std::optional(temporaire) : std::nullopt;
    if (nomme) d.ecrire("valeurs.tmp", "reste d'un enregistrement interrompu");
    ASSERT_TRUE(remplacer_fichier(cible, "un", 0640, nom).ok());
    ASSERT_TRUE(remplacer_fichier(cible, "deux", 0640, nom).ok());
    EXPECT_EQ(lire_fichier_entier(cible).valeur_ou(""), "deux");
    struct stat st {};
    ASSERT_EQ(::stat(cible.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(d.entrees(), std::vector<std::string>{"valeurs"});
  }
}

TEST(LectureEcriture, RemplacementEchoueSansRienLaisser) {
  struct Cas {
    const char* nom;
    bool nomme;
    void (*preparer)(const fs::path& dossier);
    int erreur;
  };
  const std::vector<Cas> cas{
      // The rename fails: a folder holds the target's name.
      {"cible dossier", false, [](const fs::path& d) { fs::create_directories(d / "cible" / "x"); },
       EISDIR},
      {"cible dossier, temporaire nommé", true,
       [](const fs::path& d) { fs::create_directories(d / "cible" / "x"); }, EISDIR},
      // The named temporary cannot be made: a folder holds its name.
      {"temporaire pris", true, [](const fs::path& d) { fs::create_directories(d / "tmp" / "x"); },
       EEXIST},
      // A link at the temporary's name is not followed.
      {"temporaire lien", true,
       [](const fs::path& d) { fs::create_symlink(d / "ailleurs", d / "tmp"); }, 0},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    tests::DossierTemporaire d;
    c.preparer(d.chemin());
    const auto avant = d.entrees();
    auto r = remplacer_fichier(d.chemin() / "cible", "nouveau", 0600,
                               c.nomme ? std::optional(d.chemin() / "tmp") : std::nullopt);
    if (c.erreur != 0) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.erreur(), c.erreur);
      EXPECT_EQ(d.entrees(), avant);
    } else {
      // The leftover link is removed, never written through.
      ASSERT_TRUE(r.ok());
      EXPECT_FALSE(fs::exists(d.chemin() / "ailleurs"));
      EXPECT_EQ(d.entrees(), std::vector<std::string>{"cible"});
    }
  }
  // Without write access to the folder (not for root, who has it anyway).
  if (::geteuid() != 0) {
    tests::DossierTemporaire d;
    ASSERT_TRUE(remplacer_fichier(d.chemin() / "cible", "ancien", 0600).ok());
    fs::permissions(d.chemin(), fs::perms(0500));
    auto r = remplacer_fichier(d.chemin() / "cible", "nouveau", 0600);
    fs::permissions(d.chemin(), fs::perms(0700));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur(), EACCES);
    EXPECT_EQ(lire_fichier_entier(d.chemin() / "cible").valeur_ou(""), "ancien");
    EXPECT_EQ(d.entrees(), std::vector<std::string>{"cible"});
  }
}

}  // namespace
}  // namespace vireol
