/*
 * Checks the update area from the version check to the refusal or failure of an installation. A
 * shared state keeps the displayed information and the release waiting to be installed. Each
 * recorded result updates that information, refreshes the tray and emits an event with the same
 * JSON that the page reads. The tests drive this through fake ports, covering the record
 * functions, the check against varied server answers, the periodic loop and its stop, and
 * installations asked for by the page or the tray. The installation tests sign with a generated
 * key and need the minisign program.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "commandes/corps.hpp"
#include "commun/fixtures.hpp"
#include "maj/etat.hpp"
#include "maj/installation.hpp"
#include "maj/minisign.hpp"

namespace vireol {
namespace {

using tests::DossierTemporaire;
using Json = nlohmann::ordered_json;

// A scripted server answer. erreur takes precedence: when it is set, the fake http port fails
// before it looks at statut or corps.
struct ReponseFausse {
  long statut = 200;
  std::string corps;
  std::string erreur;  // a transport failure when not empty
};

const char* const MANIFESTE_1_0_0 =
    R"({"version": "v1.0.0", "platforms": {"linux-x86_64": {"url": "https://exemple.test/paquet", "signature": "SIG"}}})";

// The update area over fakes: network, clock, tray, events, settings window, launcher.
struct MajFausse {
  // Holds the EtatMaj under test. Its ports capture this, so a MajFausse must stay where it was
  // built and outlive any thread that uses them.
  EtatsGeres etats;
  std::vector<std::optional<std::string>> plateau;
  std::vector<std::pair<std::string, std::string>> evenements;
  std::vector<RequeteHttp> requetes;
  // Looked up again at each request, so a test can replace it between two calls to change what the
  // server answers.
  std::function<ReponseFausse(const RequeteHttp&)> serveur;
  int reglages_ouverts = 0;
  int lancements = 0;
  // Guards requetes, since the http port can be called from an update or installation thread.
  std::mutex m;

  explicit MajFausse(std::function<ReponseFausse(const RequeteHttp&)> s,
                     std::string cle = "", std::filesystem::path reception = {})
      : serveur(std::move(s)) {
    PortsMaj p;
    p.config = {"https://exemple.test/vireol/latest.json", std::move(cle), "0.2.2", std::nullopt};
    p.http = [this](const RequeteHttp& r, const RecepteurHttp& recevoir) -> Resultat<ReponseHttp, std::string> {
      {
        // The lock covers only the push. serveur runs outside it because a scripted answer may
        // block for a long time, as in the test with two installations.
        std::lock_guard v(m);
        requetes.push_back(r);
      }
      ReponseFausse f = serveur(r);
      if (!f.erreur.empty()) return echec(f.erreur);
      // Only a 2xx body goes to the receiver, so the text of a 404 is never taken for a manifest
      // or a package. An error from the receiver becomes the error of the whole request.
      if (f.statut >= 200 && f.statut <= 299) {
        auto e = recevoir(f.corps);
        if (!e.ok()) return echec(e.erreur());
      }
      // The reason phrase is kept because it reaches the user, as in "status: 404 Not Found".
      return ReponseHttp{f.statut, f.statut == 404 ? "Not Found" : ""};
    };
    // A fixed clock, so the time of a successful check can be compared as text.
    p.heure = [] { return std::string("07:05"); };
    p.actualiser_menu = [this](const std::optional<std::string>& v) { plateau.push_back(v); };
    p.emetteur.tous = [this](const std::string& nom, const Json& charge) {
      evenements.emplace_back(nom, charge.dump());
      return true;
    };
    p.ouvrir_reglages = [this] { ++reglages_ouverts; };
    p.dossier_reception = [reception]() -> Resultat<std::filesystem::path, std::string> { return reception; };
    // A launch would succeed and only be counted, so a test can require that a failed installation
    // launched nothing.
    p.lancer = [this](const std::filesystem::path&, const std::vector<std::string>&) -> Resultat<void, std::string> {
      ++lancements;
      return {};
    };
    // No test here gets as far as ending the program, so a call to this port is itself a failure.
    p.terminer = [](int) { ADD_FAILURE() << "terminer"; };
    etats.gerer<EtatMaj>(std::move(p));
  }
  EtatMaj& etat() { return *etats.obtenir<EtatMaj>(); }
  ServicesCommandes services() {
    ServicesCommandes s;
    s.etats = &etats;
    return s;
  }
};

ReponseFausse manifeste(const std::string& corps) { return {200, corps, ""}; }

TEST(EtatMaj, LesTroisEnregistrementsSuiventLaTableDEtats) {
  MajFausse f([](const RequeteHttp&) { return ReponseFausse{}; });
  EXPECT_EQ(maj_etat(f.services()).valeur().dump(),
            R"({"version":"0.2.2","disponible":null,"verifiee":null,"erreur":null,"dev":false})");

  // The steps run in order on one state, each starting from what the last one left. The second
  // sets 1.0.0 and 07:05 and clears the first error, the next two change only erreur, and the last
  // success without a release clears both disponible and erreur.
  struct Pas {
    std::function<InfosMaj(EtatsGeres&)> faire;
    const char* attendu;
    std::optional<std::string> plateau;
  } pas[] = {
      {[](EtatsGeres& e) { return noter_echec_verification(e, "hors ligne"); },
       R"({"version":"0.2.2","disponible":null,"verifiee":null,"erreur":"Vérification impossible : hors ligne","dev":false})",
       std::nullopt},
      {[](EtatsGeres& e) { return noter_verification(e, std::string("1.0.0")); },
       R"({"version":"0.2.2","disponible":"1.0.0","verifiee":"07:05","erreur":null,"dev":false})", "1.0.0"},
      // A failed check keeps the release and the tray item.
      {[](EtatsGeres& e) { return noter_echec_verification(e, "délai dépassé"); },
       R"({"version":"0.2.2","disponible":"1.0.0","verifiee":"07:05","erreur":"Vérification impossible : délai dépassé","dev":false})",
       "1.0.0"},
      {[](EtatsGeres& e) { return noter_erreur_maj(e, "Mise à jour 1.0.0 non installée : x"); },
       R"({"version":"0.2.2","disponible":"1.0.0","verifiee":"07:05","erreur":"Mise à jour 1.0.0 non installée : x","dev":false})",
       "1.0.0"},
      {[](EtatsGeres& e) { return noter_verification(e, std::nullopt); },
       R"({"version":"0.2.2","disponible":null,"verifiee":"07:05","erreur":null,"dev":false})", std::nullopt},
  };
  // Comparing the counts with i + 1 requires exactly one event and one tray refresh per record, so
  // neither a missing nor a doubled notification passes.
  for (std::size_t i = 0; i < std::size(pas); ++i) {
    InfosMaj rendu = pas[i].faire(f.etats);
    EXPECT_EQ(json_infos(rendu).dump(), pas[i].attendu) << i;
    ASSERT_EQ(f.evenements.size(), i + 1);
    EXPECT_EQ(f.evenements.back(), std::make_pair(std::string("maj://etat"), std::string(pas[i].attendu))) << i;
    ASSERT_EQ(f.plateau.size(), i + 1);
    EXPECT_EQ(f.plateau.back(), pas[i].plateau) << i;
    EXPECT_EQ(maj_etat(f.services()).valeur().dump(), pas[i].attendu) << i;
  }
}

TEST(EtatMaj, VerrouBriseMajEtatRefuseMaisLEnregistrementSeFait) {
  MajFausse f([](const RequeteHttp&) { return ReponseFausse{}; });
  // With this flag set, the page's read is refused, but recording still works, so an error that
  // occurs later is not lost.
  f.etat().infos_brisees = true;
  auto r = maj_etat(f.services());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), "État de la mise à jour incohérent.");
  EXPECT_EQ(noter_erreur_maj(f.etats, "x").erreur, "x");
  EXPECT_EQ(f.etat().infos.erreur, "x");
}

// An equal or older version and a 204 are successful checks that find nothing, not errors. The
// manifest is accepted in two shapes, with the url under its platform or at the top level, and
// "v1.0.0" is reported as "1.0.0".
TEST(EtatMaj, Verifications) {
  struct Cas {
    const char* nom;
    ReponseFausse reponse;
    std::optional<std::string> disponible;
    std::optional<std::string> erreur;
  } cas[] = {
      {"plus récente", manifeste(MANIFESTE_1_0_0), "1.0.0", std::nullopt},
      {"égale", manifeste(R"({"version": "0.2.2", "url": "https://h/p", "signature": "S"})"), std::nullopt, std::nullopt},
      {"plus ancienne", manifeste(R"({"version": "0.1.9", "url": "https://h/p", "signature": "S"})"), std::nullopt,
       std::nullopt},
      {"204", {204, "", ""}, std::nullopt, std::nullopt},
      {"404", {404, "absent", ""}, std::nullopt,
       "Vérification impossible : Could not fetch a valid release JSON from the remote"},
      {"pas du JSON", manifeste("<html>"), std::nullopt,
       "Vérification impossible : manifeste illisible : JSON invalide à l'octet 1"},
      {"injoignable", {0, "", "Couldn't connect to server"}, std::nullopt,
       "Vérification impossible : Couldn't connect to server"},
  };
  for (const auto& c : cas) {
    // Each row gets a new state, so nothing recorded by one answer can influence the next.
    MajFausse f([&](const RequeteHttp&) { return c.reponse; });
    InfosMaj i = verifier_maj(f.etats);
    EXPECT_EQ(i.disponible, c.disponible) << c.nom;
    EXPECT_EQ(i.erreur, c.erreur) << c.nom;
    // The time is set by a successful check only. Since this state is new, a failed check leaves
    // it without a value.
    EXPECT_EQ(i.verifiee, c.erreur ? std::nullopt : std::optional<std::string>("07:05")) << c.nom;
    // attente is what an installation works from, so it must be filled exactly when a release is
    // announced.
    EXPECT_EQ(f.etat().attente.has_value(), c.disponible.has_value()) << c.nom;
    ASSERT_EQ(f.requetes.size(), 1u);
    const RequeteHttp& r = f.requetes[0];
    EXPECT_EQ(r.adresse, "https://exemple.test/vireol/latest.json");
    EXPECT_EQ(r.accepter, "application/json");
    EXPECT_EQ(r.agent, "Vireol/0.2.2");
    EXPECT_EQ(r.delai, std::chrono::seconds(30));
    // The manifest's size limit is 1 << 20, or 1,048,576.
    EXPECT_EQ(r.plafond, std::size_t(1) << 20);
  }
}

TEST(EtatMaj, UnEchecApresUnSuccesGardeLaPublication) {
  bool en_ligne = true;
  MajFausse f([&](const RequeteHttp&) {
    return en_ligne ? manifeste(MANIFESTE_1_0_0) : ReponseFausse{0, "", "Operation timed out"};
  });
  ASSERT_EQ(verifier_maj(f.etats).disponible, "1.0.0");
  // The fake server captured this variable by reference, so the next check fails on the same state
  // that already holds 1.0.0.
  en_ligne = false;
  auto rendu = maj_rechercher(f.services());
  ASSERT_TRUE(rendu.ok());
  EXPECT_EQ(rendu.valeur()["disponible"], "1.0.0");
  EXPECT_EQ(rendu.valeur()["verifiee"], "07:05");
  EXPECT_EQ(rendu.valeur()["erreur"], "Vérification impossible : Operation timed out");
  // The release can still be installed after the failed check, not merely displayed.
  EXPECT_TRUE(f.etat().attente.has_value());
  EXPECT_EQ(f.plateau.back(), "1.0.0");
}

TEST(EtatMaj, BoucleTrenteSecondesPuisChaqueJour) {
  MajFausse f([](const RequeteHttp&) { return ReponseFausse{204, "", ""}; });
  std::vector<std::chrono::seconds> sommeils;
  std::vector<std::size_t> verifications_avant;
  // The loop receives its sleep as a function, so the test takes no real time. A false return ends
  // the loop, here on the fourth sleep.
  boucle_maj(f.etats, [&](std::chrono::seconds d) {
    sommeils.push_back(d);
    verifications_avant.push_back(f.requetes.size());
    return sommeils.size() < 4;
  });
  EXPECT_EQ(sommeils, (std::vector<std::chrono::seconds>{std::chrono::seconds(30), std::chrono::seconds(86'400),
                                                          std::chrono::seconds(86'400), std::chrono::seconds(86'400)}));
  // The number of checks made before each sleep shows the order: the 30 s sleep comes before the
  // first check, then one check precedes each sleep of 86,400 s, or 24 hours.
  EXPECT_EQ(verifications_avant, (std::vector<std::size_t>{0, 1, 2, 3}));
}

// Quitting wakes the update thread in its first sleep: it ends without a check, and the wait
// for it returns.
// The stop reaches the thread inside its 30 s sleep: it wakes it at once, long before the sleep
// would have ended, and no check is made.
TEST(EtatMaj, ArretReveilleLeFil) {
  MajFausse f([](const RequeteHttp&) { return ReponseFausse{204, "", ""}; });
  demarrer_maj(f.etats, f.etat().ports);
  // Waits until the thread is in its first sleep. A stop sent earlier could end it before it
  // slept, and the wake-up would not be tested.
  attendre_sommeils_maj(1);
  // The 10 s limit is well under the 30 s sleep, so a stop that merely waited for the sleep to end
  // would fail. The thread must also have ended before f is destroyed, since it uses f's ports.
  tests::fini_avant(std::chrono::seconds(10), "arreter_maj", arreter_maj);
  std::lock_guard v(f.m);
  EXPECT_TRUE(f.requetes.empty());
}

TEST(EtatMaj, HeureSurDeuxChiffres) {
  struct Cas {
    int h, m;
    const char* texte;
  } cas[] = {{7, 5, "07:05"}, {21, 40, "21:40"}, {0, 0, "00:00"}};
  for (const auto& c : cas) {
    // The converter is the local-time one; the instant is chosen so that UTC gives the same.
    std::time_t t = c.h * 3600 + c.m * 60;
    // For 7 h 5 min, t is 7 * 3600 + 5 * 60 = 25,500 s after the epoch, which must be padded to
    // "07:05".
    EXPECT_EQ(heure_de(t, gmtime_r), c.texte);
    // No local offset: UTC.
    EXPECT_EQ(heure_de(t, [](const std::time_t*, struct tm*) -> struct tm* { return nullptr; }), c.texte);
  }
  // Stands for a zone one hour ahead of UTC: 25,500 + 3,600 = 29,100 s, which reads 08:05. This
  // shows that the converter given is really used.
  auto decale = [](const std::time_t* t, struct tm* sortie) {
    std::time_t plus = *t + 3600;
    return gmtime_r(&plus, sortie);
  };
  EXPECT_EQ(heure_de(7 * 3600 + 5 * 60, decale), "08:05");
}

// With a valid key, so that the installation reaches its download.
// With a valid key and a manifest whose signature is well formed (made for another file), so
// that the installation reaches its download.
struct MajAvecCle : ::testing::Test {
  // Holds the key files and also serves as the reception folder in the tests below, so listing it
  // shows whether an installation left anything behind.
  DossierTemporaire d;
  tests::CleMinisignTest cle;
  std::string manifeste_1_0_0;
  void SetUp() override {
    if (!tests::programme_present("minisign")) GTEST_SKIP() << "minisign absent";
    cle = tests::generer_cle(d.chemin(), "vireol");
    const auto autre = d.ecrire("autre", "autre paquet");
    const auto signature = tests::signer(cle, autre, "vireol version:1.0.0");
    // The signed file and its signature are removed so that only the two key files remain, which
    // is the exact listing the tests compare with.
    std::filesystem::remove(autre);
    std::filesystem::remove(autre.string() + ".minisig");
    // The signature is inserted without escaping, so it must contain no quote, backslash or line
    // break or the manifest would not be valid JSON.
    manifeste_1_0_0 = R"({"version": "1.0.0", "url": "https://exemple.test/paquet", "signature": ")" +
                      signature + "\"}";
  }
};

// Covers three refusals: no check made yet, a check that found nothing, and a pending release that
// cannot be read. The request count must grow only with the checks, which shows that no download
// began.
TEST_F(MajAvecCle, InstallationsRefuseesAvantToutTelechargement) {
  MajFausse f([](const RequeteHttp&) { return ReponseFausse{204, "", ""}; }, cle.base64, d.chemin());
  auto r = maj_installer(f.services());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), "Aucune mise à jour à installer : Vireol est à jour.");
  ASSERT_TRUE(verifier_maj(f.etats).erreur == std::nullopt);
  EXPECT_EQ(maj_installer(f.services()).erreur(), "Aucune mise à jour à installer : Vireol est à jour.");
  EXPECT_EQ(f.requetes.size(), 1u);
  // A refusal must release this flag too, or later installations would be refused as already in
  // progress.
  EXPECT_FALSE(f.etat().installation_en_cours);

  f.serveur = [this](const RequeteHttp&) { return manifeste(manifeste_1_0_0); };
  verifier_maj(f.etats);
  f.etat().attente_brisee = true;
  EXPECT_EQ(maj_installer(f.services()).erreur(), "État de la mise à jour incohérent.");
  EXPECT_EQ(f.requetes.size(), 2u);
  EXPECT_FALSE(f.etat().installation_en_cours);
}

TEST_F(MajAvecCle, DeuxInstallationsALaFois) {
  // entree signals that the first installation has reached its download, and sortie lets that
  // download end. Between the two, the first installation is held in progress without relying on
  // timing.
  std::promise<void> entree, sortie;
  auto liberee = sortie.get_future().share();
  MajFausse f(
      [&](const RequeteHttp& r) {
        // The Accept header tells the manifest check from the package download. A second download
        // would fail at entree.set_value(), since a promise can be fulfilled only once.
        if (r.accepter == "application/json") return manifeste(manifeste_1_0_0);
        entree.set_value();
        liberee.wait();
        return ReponseFausse{404, "", ""};
      },
      cle.base64, d.chemin());
  verifier_maj(f.etats);
  auto premiere = std::async(std::launch::async, [&] { return maj_installer(f.services()); });
  if (entree.get_future().wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // Released before get(), because a download that started late would otherwise wait for sortie
    // forever and block the test.
    sortie.set_value();
    FAIL() << "the first installation never reached its download: " << premiere.get().erreur();
  }
  // The second one: at once, through the tray (recorded, settings window brought forward).
  tache_installation_maj(f.etats);
  EXPECT_EQ(f.etat().infos.erreur, "La mise à jour est déjà en cours d'installation.");
  EXPECT_EQ(f.reglages_ouverts, 1);
  // The refused attempt must not clear the flag, which still belongs to the first installation.
  EXPECT_TRUE(f.etat().installation_en_cours);
  sortie.set_value();
  auto r = premiere.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), "Mise à jour 1.0.0 non installée : Download request failed with status: 404 Not Found");
  EXPECT_FALSE(f.etat().installation_en_cours);
  EXPECT_EQ(f.lancements, 0);
  // Only the key files remain, so the failed download left nothing in the reception folder.
  EXPECT_EQ(d.entrees(), (std::vector<std::string>{"vireol.key", "vireol.pub"}));
}

TEST_F(MajAvecCle, EchecParLePlateauEnregistreParLaPageNon) {
  MajFausse f(
      [&](const RequeteHttp& r) {
        if (r.accepter == "application/json") return manifeste(manifeste_1_0_0);
        // The download succeeds, but "paquet" is not the content the manifest's signature was made
        // for ("autre paquet"), so the failure comes from the signature check.
        return ReponseFausse{200, "paquet", ""};
      },
      cle.base64, d.chemin());
  // Kept to show that the attempt through the page changes no field of the recorded information.
  const InfosMaj avant = verifier_maj(f.etats);
  const std::string texte =
      "Mise à jour 1.0.0 non installée : signature invalide : le paquet ne correspond pas à sa signature";

  // Through the page: rejected, nothing recorded.
  auto r = maj_installer(f.services());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), texte);
  EXPECT_EQ(f.etat().infos, avant);
  // Counted after the attempt through the page, so the one extra event expected below can only
  // come from the tray.
  const auto evenements = f.evenements.size();

  // Through the tray: recorded as `erreur`, announced, the tray item kept, the window opened.
  tache_installation_maj(f.etats);
  EXPECT_EQ(f.etat().infos.erreur, texte);
  EXPECT_EQ(f.etat().infos.disponible, "1.0.0");
  ASSERT_EQ(f.evenements.size(), evenements + 1);
  EXPECT_NE(f.evenements.back().second.find(texte), std::string::npos);
  EXPECT_EQ(f.plateau.back(), "1.0.0");
  EXPECT_EQ(f.reglages_ouverts, 1);
  EXPECT_EQ(f.lancements, 0);
  // The release stays pending after the failure, so the installation can be tried again without a
  // new check.
  EXPECT_TRUE(f.etat().attente.has_value());
  // The package received was removed with its folder.
  EXPECT_EQ(d.entrees(), (std::vector<std::string>{"vireol.key", "vireol.pub"}));
}

}  // namespace
}  // namespace vireol
