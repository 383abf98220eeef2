/*
 * Exercises the path of a request from a later launch to the running instance: deciding each
 * launch's role, writing and decoding the request file, and collecting it on the owner's side. The
 * role tests replace the system by lambdas that read the fixture's fields, so a case is set up by
 * changing a field. The other tests use the real Linux lock, signals and private folder inside
 * temporary directories, then the channel that carries grouped requests and the pause flag.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commun/fixtures.hpp"
#include "glisser/canal.hpp"
#include "glisser/pause.hpp"
#include "glisser/veilleur.hpp"
#include "instance/fichier_demande.hpp"
#include "instance/instance.hpp"
#include "plateforme/linux/instance_linux.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using plateforme::IssueEvenement;
using tests::DossierTemporaire;
using V = std::vector<std::string>;

// Gives the owner a non-null event to store; its wait fails at once, so nothing could block on it.
struct EvenementInerte : plateforme::EvenementInstance {
  bool attendre() override { return false; }
  void reveiller() override {}
};

// The single-instance decision against a scripted system.
class InstanceUnique : public ::testing::Test {
 protected:
  // The lambdas capture the fixture and read its fields at each call, so a test may change the
  // outcome or the signal result after this setup, even between two rows of a loop.
  void SetUp() override {
    systeme.dossier_prive = [this]() -> ResultatV<fs::path> { return dossier.chemin(); };
    systeme.creer_evenement = [this](const fs::path&) {
      // An event object comes only with the Cree outcome; the other outcomes carry a null pointer.
      return plateforme::OuvertureEvenement{
          issue, issue == IssueEvenement::Cree ? std::make_shared<EvenementInerte>() : nullptr};
    };
    systeme.signaler = [this](const fs::path&) {
      ++signaux;
      return signal_livre;
    };
    // A fixed process id and a fixed clock make the request's file name predictable:
    // "4242-1700000000123456700.demande".
    systeme.id_processus = [] { return 4242u; };
    systeme.nanosecondes = [] { return uint64_t{1700000000123456700}; };
  }
  fs::path demandes() const { return dossier / "Vireol-demandes"; }

  DossierTemporaire dossier;
  plateforme::SystemeInstance systeme;
  // The defaults describe a later launch whose signal gets through.
  IssueEvenement issue = IssueEvenement::Existant;
  bool signal_livre = true;
  int signaux = 0;
  EtatInstance etat;
};

TEST_F(InstanceUnique, LePremierDevientProprietaire) {
  issue = IssueEvenement::Cree;
  // False means that this launch goes on as a full instance. The owner keeps its own request, so
  // the folder is not even created.
  EXPECT_FALSE(instance_unique(V{"--roue", "/a"}, systeme, etat));
  EXPECT_NE(etat.evenement.load(), nullptr);
  EXPECT_EQ(signaux, 0);
  EXPECT_FALSE(fs::exists(demandes()));
}

TEST_F(InstanceUnique, UnLancementSuivantTransmetSaDemande) {
  const V arguments{"--menu", "outil", "cropVideo", "/v/Été 1.mp4"};
  EXPECT_TRUE(instance_unique(arguments, systeme, etat));
  EXPECT_EQ(signaux, 1);
  EXPECT_EQ(etat.evenement.load(), nullptr);
  auto fichier = demandes() / "4242-1700000000123456700.demande";
  // After the header, each argument is its length in bytes, a colon, its bytes and a line feed.
  // The path counts 14, not 12, because each accented letter takes two bytes in UTF-8.
  EXPECT_EQ(tests::lire_fichier(fichier),
            "vireol-demande 2\n6:--menu\n5:outil\n9:cropVideo\n14:/v/Été 1.mp4\n");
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
  // The signal count tells the cases apart: without a request or an event no signal is tried,
  // while an undelivered one was tried once and its request must not stay behind.
  const Cas cas[] = {
      {"sans demande", IssueEvenement::Existant, std::nullopt, true, 0},
      {"événement impossible", IssueEvenement::Echec, V{"--roue", "/a"}, true, 0},
      {"signal non livré", IssueEvenement::Existant, V{"--roue", "/a"}, false, 1},
  };
  for (const auto& c : cas) {
    issue = c.issue;
    signal_livre = c.signal_livre;
    signaux = 0;
    EXPECT_FALSE(instance_unique(c.arguments, systeme, etat)) << c.nom;
    EXPECT_EQ(signaux, c.signaux) << c.nom;
    EXPECT_EQ(etat.evenement.load(), nullptr) << c.nom;
    // No request is left for the running instance: this launch handles it itself.
    EXPECT_TRUE(!fs::exists(demandes()) || fs::is_empty(demandes())) << c.nom;
  }
}

TEST_F(InstanceUnique, RoleDeChaqueLancement) {
  using R = RoleLancement;
  struct Cas {
    IssueEvenement issue;
    std::optional<V> arguments;
    bool signal_livre;
    R role;
  };
  const Cas cas[] = {
      {IssueEvenement::Cree, V{"--roue"}, true, R::Proprietaire},
      {IssueEvenement::Cree, std::nullopt, true, R::Proprietaire},
      {IssueEvenement::Existant, V{"--roue"}, true, R::Remise},
      {IssueEvenement::Existant, std::nullopt, true, R::Secondaire},
      {IssueEvenement::Existant, V{"--roue"}, false, R::Secondaire},
      {IssueEvenement::Echec, V{"--roue"}, true, R::Isole},
  };
  for (const auto& c : cas) {
    // The state is shared by the rows, and an owner row stores its event there; clearing it makes
    // each row start as a new process would.
    etat.evenement.store(nullptr);
    issue = c.issue;
    signal_livre = c.signal_livre;
    EXPECT_EQ(decider_role(c.arguments, systeme, etat), c.role) << static_cast<int>(c.issue);
  }
  // Without a private folder the role is the same as when the event cannot be opened.
  systeme.dossier_prive = []() -> ResultatV<fs::path> { return echec(Erreur::io("refusé")); };
  EXPECT_EQ(decider_role(V{"--roue"}, systeme, etat), R::Isole);
}

// Whatever bytes a name holds, the running instance reads the very same request.
TEST_F(InstanceUnique, ToutNomArriveOctetPourOctet) {
  const std::string long_nom = "/d/" + std::string(4000, 'n') + ".wav";
  // Tabs, line feeds and bytes that are not UTF-8 pass because lengths, not separators, delimit
  // the arguments. "-tiret.wav" has a single dash, so it is still read as a path.
  const V chemins{"/a\tb.wav", "/ligne\nsuivante.wav", "/caf\xE9 \xFF\xFE.wav", long_nom,
                  "-tiret.wav", "/Été/\r\x01.wav"};
  V arguments{"--menu", "convertir", "mp3"};
  arguments.insert(arguments.end(), chemins.begin(), chemins.end());
  ASSERT_TRUE(instance_unique(arguments, systeme, etat));
  auto recues = collecter_demandes(demandes());
  // One file with several paths comes back as one request per path, in the order given.
  ASSERT_EQ(recues.size(), chemins.size());
  for (size_t i = 0; i < chemins.size(); ++i)
    EXPECT_EQ(recues[i], Demande::menu(GenreDemande::Convertir, "mp3", chemins[i])) << i;
  EXPECT_TRUE(fs::is_empty(demandes()));
}

TEST(FichierDemande, AllerRetourEtContenusRefuses) {
  // An empty list and a list holding one empty string must stay distinct. The third list holds
  // text that looks like a record of its own, and the explicit size 3 keeps the NUL bytes that a
  // plain literal would cut.
  for (const V& arguments : {V{}, V{""}, V{"--roue", "", "a:b\n12:c"}, V{std::string("\0x\0", 3)},
                             V{std::string(100000, '\xC3')}}) {
    auto relus = decoder_fichier_demande(encoder_fichier_demande(arguments));
    ASSERT_TRUE(relus);
    EXPECT_EQ(*relus, arguments);
  }
  const std::string entete(ENTETE_FICHIER_DEMANDE);
  // Decoding is all or nothing. "--roue" is 6 bytes: a length of 7 swallows the line feed and
  // leaves none to end the record, and 5 finds "e" where the line feed should be. A length has a
  // single spelling, so "06" and "+6" are refused, as is one too big for an integer.
  for (const std::string& contenu :
       {std::string(), std::string("--roue\t/a"), std::string("vireol-demande 3\n6:--roue\n"),
        entete + "6:--roue", entete + "6:--roue\n3", entete + "7:--roue\n", entete + "5:--roue\n",
        entete + "06:--roue\n", entete + "+6:--roue\n", entete + ":\n", entete + "x:\n",
        entete + "99999999999999999999:a\n", entete + "6:--roue\n\n"})
    EXPECT_FALSE(decoder_fichier_demande(contenu)) << contenu;
}

TEST_F(InstanceUnique, DossierPriveRefuse) {
  systeme.dossier_prive = []() -> ResultatV<fs::path> { return echec(Erreur::io("refusé")); };
  EXPECT_FALSE(instance_unique(V{"--roue"}, systeme, etat));
  EXPECT_EQ(signaux, 0);
}

TEST(EcrireFichierDemande, NomContenuEtCollision) {
  DossierTemporaire d;
  // The missing parent folders are created, and the name joins the two numbers: 7 and 0 give
  // "7-0.demande".
  auto p = ecrire_fichier_demande(d / "a" / "b", V{"--roue"}, 7, 0);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.valeur(), d / "a" / "b" / "7-0.demande");
  EXPECT_EQ(tests::lire_fichier(p.valeur()), "vireol-demande 2\n6:--roue\n");
  // A ".tmp" already under that name is never overwritten.
  d.ecrire("a/b/7-1.tmp", "autre");
  EXPECT_FALSE(ecrire_fichier_demande(d / "a" / "b", V{"--roue"}, 7, 1).ok());
  EXPECT_EQ(tests::lire_fichier(d / "a" / "b" / "7-1.tmp"), "autre");
  EXPECT_FALSE(fs::exists(d / "a" / "b" / "7-1.demande"));
}

TEST(EcouterClicDroit, SansEvenementLeSenderEstLache) {
  auto canal = creer_canal_roue();
  FilArretable veilleur;
  // The sender is moved in so that the test keeps no copy: the receive below has no time limit and
  // would wait for as long as one sender lived.
  ecouter_clic_droit(veilleur, "/inexistant", std::move(canal.expediteur), nullptr);
  EXPECT_EQ(canal.recepteur.recevoir(), std::nullopt);  // no sender left: returns at once
}

TEST(DossierPrive, CreeEnPriveRefuseLesLiens) {
  DossierTemporaire d;
  auto prive = plateforme::preparer_dossier_prive(d / "vireol");
  ASSERT_TRUE(prive.ok());
  struct stat st {};
  ASSERT_EQ(::stat(prive.valeur().c_str(), &st), 0);
  // The mask also covers the setuid, setgid and sticky bits, so the mode must be exactly 0700.
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  fs::create_directory(d / "ouvert");
  // A folder of the user's own that is open to everyone is tightened to 0700, not refused.
  fs::permissions(d / "ouvert", fs::perms::all);
  ASSERT_TRUE(plateforme::preparer_dossier_prive(d / "ouvert").ok());
  ASSERT_EQ(::stat((d / "ouvert").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // Each refusal says why, in the words the start-up prints.
  auto refus = [&](const char* nom) {
    auto r = plateforme::preparer_dossier_prive(d / nom);
    return r.ok() ? std::string("accepté") : afficher_erreur(r.erreur());
  };
  // The link leads to the folder accepted above, so the refusal can only come from the link
  // itself.
  fs::create_directory_symlink(d / "vireol", d / "lien");
  EXPECT_EQ(refus("lien"), "dossier privé " + (d / "lien").string() + " refusé : c'est un lien symbolique");
  d.ecrire("fichier", "x");
  EXPECT_EQ(refus("fichier"), "dossier privé " + (d / "fichier").string() + " refusé : ce n'est pas un dossier");
  fs::create_directory(d / "autrui");
  // Giving a folder away normally needs root; for an ordinary user chown fails and this check is
  // left out.
  if (::chown((d / "autrui").c_str(), 65534, 65534) == 0) {
    EXPECT_EQ(refus("autrui"), "dossier privé " + (d / "autrui").string() +
                                   " refusé : il appartient à un autre utilisateur (uid 65534)");
  }
}

TEST(EvenementLinux, VerrouTubeEtSignaux) {
  DossierTemporaire d;
  EXPECT_FALSE(plateforme::signaler_linux(d.chemin()));  // nobody there
  {
    // Both this result and the cast pointer share the event, so the lock is held until the end of
    // the block releases the two.
    auto proprietaire = plateforme::creer_evenement_linux(d.chemin());
    ASSERT_EQ(proprietaire.issue, IssueEvenement::Cree);
    auto ev = std::static_pointer_cast<plateforme::EvenementLinux>(proprietaire.evenement);
    // The lock also conflicts within one process, which lets a single test play both launches.
    EXPECT_EQ(plateforme::creer_evenement_linux(d.chemin()).issue, IssueEvenement::Existant);
    EXPECT_FALSE(ev->attendre_pendant(std::chrono::milliseconds(0)));
    // Three signals before a wait merge into one wake-up: the first wait succeeds and the next
    // finds nothing.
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
  // A copied sender feeds the same queue, and messages come out in sending order whichever sender
  // was used.
  auto autre = canal.expediteur;
  EXPECT_TRUE(canal.expediteur.envoyer(DemandeGroupee{Demande::roue(), {"/a"}}));
  EXPECT_TRUE(autre.envoyer(DemandeGroupee{Demande::roue(), {"/b"}}));
  EXPECT_EQ(canal.recepteur.recevoir_pendant(std::chrono::milliseconds(0)),
            EvenementRoue(DemandeGroupee{Demande::roue(), {"/a"}}));
  EXPECT_EQ(canal.recepteur.essayer_recevoir(),
            EvenementRoue(DemandeGroupee{Demande::roue(), {"/b"}}));
  // An empty queue gives nothing without waiting, although both senders are still alive.
  EXPECT_EQ(canal.recepteur.essayer_recevoir(), std::nullopt);
  { auto fin = std::move(canal.recepteur); }
  // The receiver was moved into a block that has ended, so sending now reports failure.
  EXPECT_FALSE(autre.envoyer(DemandeGroupee{Demande::roue(), {}}));
}

TEST(EcoutePause, SuitLaCharge) {
  // Only the bare word true pauses, with surrounding white space ignored; quotes, a capital or "1"
  // do not.
  const std::pair<const char*, bool> cas[] = {
      {"true", true}, {" \ntrue\t", true}, {"false", false}, {"\"true\"", false},
      {"True", false}, {"", false},       {"1", false},
  };
  for (auto [charge, attendu] : cas) {
    // Starting from the opposite value makes a call that changes nothing fail the check.
    EN_PAUSE = !attendu;
    ecoute_pause(charge);
    EXPECT_EQ(EN_PAUSE.load(), attendu) << charge;
  }
  // The flag is global to the process, so it is put back for the tests that run after this one.
  EN_PAUSE = false;
}

}  // namespace
}  // namespace vireol
