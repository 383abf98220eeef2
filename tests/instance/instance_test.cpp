#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commun/fixtures.hpp"
#include "glisser/canal.hpp"
#include "glisser/pause.hpp"
#include "glisser/veilleur.hpp"
#include "instance/instance.hpp"
#include "plateforme/linux/instance_linux.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using plateforme::IssueEvenement;
using tests::DossierTemporaire;
using V = std::vector<std::string>;

struct EvenementInerte : plateforme::EvenementInstance {
  bool attendre() override { return false; }
};

// The single-instance decision against a scripted system.
class InstanceUnique : public ::testing::Test {
 protected:
  void SetUp() override {
    EVENEMENT_INSTANCE.store(nullptr);
    systeme.dossier_prive = [this]() -> ResultatV<fs::path> { return dossier.chemin(); };
    systeme.creer_evenement = [this](const fs::path&) {
      return plateforme::OuvertureEvenement{
          issue, issue == IssueEvenement::Cree ? std::make_shared<EvenementInerte>() : nullptr};
    };
    systeme.signaler = [this](const fs::path&) {
      ++signaux;
      return signal_livre;
    };
    systeme.id_processus = [] { return 4242u; };
    systeme.nanosecondes = [] { return uint64_t{1700000000123456700}; };
  }
  void TearDown() override { EVENEMENT_INSTANCE.store(nullptr); }

  fs::path demandes() const { return dossier / "Vireol-demandes"; }

  DossierTemporaire dossier;
  plateforme::SystemeInstance systeme;
  IssueEvenement issue = IssueEvenement::Existant;
  bool signal_livre = true;
  int signaux = 0;
};

TEST_F(InstanceUnique, LePremierDevientProprietaire) {
  issue = IssueEvenement::Cree;
  EXPECT_FALSE(instance_unique(V{"--roue", "/a"}, systeme));
  EXPECT_NE(EVENEMENT_INSTANCE.load(), nullptr);
  EXPECT_EQ(signaux, 0);
  EXPECT_FALSE(fs::exists(demandes()));
}

TEST_F(InstanceUnique, UnLancementSuivantTransmetSaDemande) {
  const V arguments{"--menu", "outil", "cropVideo", "/v/Été 1.mp4"};
  EXPECT_TRUE(instance_unique(arguments, systeme));
  EXPECT_EQ(signaux, 1);
  EXPECT_EQ(EVENEMENT_INSTANCE.load(), nullptr);
  auto fichier = demandes() / "4242-1700000000123456700.txt";
  EXPECT_EQ(tests::lire_fichier(fichier), "--menu\toutil\tcropVideo\t/v/Été 1.mp4");
  EXPECT_EQ(fs::directory_iterator(demandes())->path(), fichier);  // nothing else, no .tmp
}

TEST_F(InstanceUnique, CasDUnLancementComplet) {
  struct Cas {
    const char* nom;
    IssueEvenement issue;
    std::optional<V> arguments;
    bool signal_livre;
    int signaux;
  };
  const Cas cas[] = {
      {"sans demande", IssueEvenement::Existant, std::nullopt, true, 0},
      {"événement impossible", IssueEvenement::Echec, V{"--roue", "/a"}, true, 0},
      {"signal non livré", IssueEvenement::Existant, V{"--roue", "/a"}, false, 1},
      {"tabulation dans un argument", IssueEvenement::Existant, V{"--roue", "/a\tb"}, true, 0},
      {"argument hors UTF-8", IssueEvenement::Existant, V{"--roue", "/caf\xE9"}, true, 0},
  };
  for (const auto& c : cas) {
    issue = c.issue;
    signal_livre = c.signal_livre;
    signaux = 0;
    EXPECT_FALSE(instance_unique(c.arguments, systeme)) << c.nom;
    EXPECT_EQ(signaux, c.signaux) << c.nom;
    EXPECT_EQ(EVENEMENT_INSTANCE.load(), nullptr) << c.nom;
    // No request is left for the running instance: this launch handles it itself.
    EXPECT_TRUE(!fs::exists(demandes()) || fs::is_empty(demandes())) << c.nom;
  }
}

TEST_F(InstanceUnique, DossierPriveRefuse) {
  systeme.dossier_prive = []() -> ResultatV<fs::path> { return echec(Erreur::io("refusé")); };
  EXPECT_FALSE(instance_unique(V{"--roue"}, systeme));
  EXPECT_EQ(signaux, 0);
}

TEST(EcrireFichierDemande, NomContenuEtCollision) {
  DossierTemporaire d;
  auto p = ecrire_fichier_demande(d / "a" / "b", V{"--roue"}, 7, 0);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.valeur(), d / "a" / "b" / "7-0.txt");
  EXPECT_EQ(tests::lire_fichier(p.valeur()), "--roue");
  // A ".tmp" already under that name is never overwritten.
  d.ecrire("a/b/7-1.tmp", "autre");
  EXPECT_FALSE(ecrire_fichier_demande(d / "a" / "b", V{"--roue"}, 7, 1).ok());
  EXPECT_EQ(tests::lire_fichier(d / "a" / "b" / "7-1.tmp"), "autre");
  EXPECT_FALSE(fs::exists(d / "a" / "b" / "7-1.txt"));
}

TEST(EcouterClicDroit, SansEvenementLeSenderEstLache) {
  EVENEMENT_INSTANCE.store(nullptr);
  auto canal = creer_canal_roue();
  ecouter_clic_droit("/inexistant", std::move(canal.expediteur));
  EXPECT_EQ(canal.recepteur.recevoir(), std::nullopt);  // no sender left: returns at once
}

TEST(DossierPrive, CreeEnPriveRefuseLesLiens) {
  DossierTemporaire d;
  auto prive = plateforme::preparer_dossier_prive(d / "vireol");
  ASSERT_TRUE(prive.ok());
  struct stat st {};
  ASSERT_EQ(::stat(prive.valeur().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  fs::create_directory(d / "ouvert");
  fs::permissions(d / "ouvert", fs::perms::all);
  ASSERT_TRUE(plateforme::preparer_dossier_prive(d / "ouvert").ok());
  ASSERT_EQ(::stat((d / "ouvert").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  fs::create_directory_symlink(d / "vireol", d / "lien");
  EXPECT_FALSE(plateforme::preparer_dossier_prive(d / "lien").ok());
  d.ecrire("fichier", "x");
  EXPECT_FALSE(plateforme::preparer_dossier_prive(d / "fichier").ok());
}

TEST(EvenementLinux, VerrouTubeEtSignaux) {
  DossierTemporaire d;
  EXPECT_FALSE(plateforme::signaler_linux(d.chemin()));  // nobody there
  {
    auto proprietaire = plateforme::creer_evenement_linux(d.chemin());
    ASSERT_EQ(proprietaire.issue, IssueEvenement::Cree);
    auto ev = std::static_pointer_cast<plateforme::EvenementLinux>(proprietaire.evenement);
    EXPECT_EQ(plateforme::creer_evenement_linux(d.chemin()).issue, IssueEvenement::Existant);
    EXPECT_FALSE(ev->attendre_pendant(std::chrono::milliseconds(0)));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(plateforme::signaler_linux(d.chemin()));
    EXPECT_TRUE(ev->attendre_pendant(std::chrono::milliseconds(0)));
    EXPECT_FALSE(ev->attendre_pendant(std::chrono::milliseconds(0)));  // auto-reset
  }
  // The owner gone: no one to wake, and the next launch becomes the owner.
  EXPECT_FALSE(plateforme::signaler_linux(d.chemin()));
  EXPECT_EQ(plateforme::creer_evenement_linux(d.chemin()).issue, IssueEvenement::Cree);
}

TEST(CanalRoue, OrdreEtFinDesExtremites) {
  auto canal = creer_canal_roue();
  auto autre = canal.expediteur;
  EXPECT_TRUE(canal.expediteur.envoyer(DemandeGroupee{Demande::roue(), {"/a"}}));
  EXPECT_TRUE(autre.envoyer(DemandeGroupee{Demande::roue(), {"/b"}}));
  EXPECT_EQ(canal.recepteur.recevoir_pendant(std::chrono::milliseconds(0)),
            EvenementRoue(DemandeGroupee{Demande::roue(), {"/a"}}));
  EXPECT_EQ(canal.recepteur.essayer_recevoir(),
            EvenementRoue(DemandeGroupee{Demande::roue(), {"/b"}}));
  EXPECT_EQ(canal.recepteur.essayer_recevoir(), std::nullopt);
  { auto fin = std::move(canal.recepteur); }
  EXPECT_FALSE(autre.envoyer(DemandeGroupee{Demande::roue(), {}}));
}

TEST(EcoutePause, SuitLaCharge) {
  const std::pair<const char*, bool> cas[] = {
      {"true", true}, {" \ntrue\t", true}, {"false", false}, {"\"true\"", false},
      {"True", false}, {"", false},       {"1", false},
  };
  for (auto [charge, attendu] : cas) {
    ROUE_EN_PAUSE = !attendu;
    ecoute_pause(charge);
    EXPECT_EQ(ROUE_EN_PAUSE.load(), attendu) << charge;
  }
  ROUE_EN_PAUSE = false;
}

}  // namespace
}  // namespace vireol
