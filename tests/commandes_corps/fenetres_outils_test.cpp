/*
 * Opens tool windows through a fake port and follows what is kept for them. ouvrir_outil takes the
 * next number, stores the entry in EtatOutils under a label such as "outil-1", asks the port to
 * create the window and then to focus it. The page later reads its entry by label, and the paths
 * it sends back are matched to the real file names through that same entry. The remaining tests
 * cover window sizes, failed and parallel openings, and the choice of the Mica effect.
 */
#include "commandes/fenetres_outils.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "binaires/outils_test.hpp"
#include "catalogue/catalogue.hpp"

namespace vireol {
namespace {

using tests::VariableTemporaire;

// Records the windows it is asked to make; fails when told to.
struct FenetresEnregistrees {
  std::vector<ConfigFenetre> creees;
  std::vector<std::string> focus;
  // When set, creation fails with this text and the window is not recorded.
  std::optional<std::string> refus;
  // Guards the recorded lists, since the parallel test calls the port from sixteen threads.
  std::mutex m;

  // Both functions keep a pointer to this object, so it must outlive every port made from it.
  PortFenetresOutils port() {
    return {[this](const ConfigFenetre& c) -> Resultat<void, std::string> {
              std::lock_guard v(m);
              if (refus) return echec(*refus);
              creees.push_back(c);
              return {};
            },
            [this](const std::string& label) {
              std::lock_guard v(m);
              focus.push_back(label);
            }};
  }
};

TEST(FenetresOutils, PremiereFenetreEtEntreeAvantCreation) {
  EtatOutils etat;
  FenetresEnregistrees fenetres;
  PortFenetresOutils port = fenetres.port();
  // The page may ask for its entry while its window is being made.
  std::optional<OutilOuvert> vue_pendant_creation;
  // The original function is copied out before being replaced; calling port.creer from the new
  // lambda would call itself without end.
  auto creer = port.creer;
  port.creer = [&](const ConfigFenetre& c) {
    vue_pendant_creation = etat_outil(etat, c.label);
    return creer(c);
  };

  // The files are given out of alphabetical order on purpose: the entry and its JSON must keep the
  // order received.
  auto label = ouvrir_outil(etat, port, "cropVideo", {"/b/2.mp4", "/a/1.mp4"});
  ASSERT_TRUE(label.ok());
  EXPECT_EQ(label.valeur(), "outil-1");
  OutilOuvert attendu{"cropVideo", {"/b/2.mp4", "/a/1.mp4"}, false};
  // An empty optional never equals a value, so this also proves that the entry was stored before
  // creation began.
  EXPECT_EQ(vue_pendant_creation, attendu);
  EXPECT_EQ(etat_outil(etat, "outil-1"), attendu);
  EXPECT_EQ(encoder_entree_outil(attendu).dump(),
            R"({"id":"cropVideo","fichiers":["/b/2.mp4","/a/1.mp4"],"mica":false})");

  ASSERT_EQ(fenetres.creees.size(), 1u);
  const ConfigFenetre& c = fenetres.creees[0];
  EXPECT_EQ(c.label, "outil-1");
  EXPECT_EQ(c.page, "outil.html");
  EXPECT_EQ(c.titre, std::string(libelle_de("cropVideo").nom));
  EXPECT_FALSE(c.titre.empty());
  EXPECT_FALSE(c.transparent);
  EXPECT_EQ(fenetres.focus, std::vector<std::string>{"outil-1"});

  // Another window, and one that is not a tool window, see only their own entries.
  ASSERT_EQ(ouvrir_outil(etat, port, "mergePDF", {"/x.pdf"}).valeur(), "outil-2");
  EXPECT_EQ(etat_outil(etat, "outil-2")->id, "mergePDF");
  EXPECT_EQ(etat_outil(etat, "outil-1")->id, "cropVideo");
  EXPECT_FALSE(etat_outil(etat, "reglages").has_value());
}

// The page gets a name that is not UTF-8 as text and calls back with that text: the call finds
// the file again, unless two of the window's files share that text.
TEST(FenetresOutils, LesCheminsIllisiblesRevenantDeLaPageRetrouventLeursOctets) {
  EtatOutils etat;
  FenetresEnregistrees fenetres;
  // A lone e8 or e9 byte is not valid UTF-8. The two "a" names differ only by that byte, so both
  // turn into the same text for the page.
  const std::vector<std::string> fichiers{"/d/caf\xE9.wav", "/d/a\xE8.wav", "/d/a\xE9.wav",
                                          "/d/ok.wav"};
  auto label = ouvrir_outil(etat, fenetres.port(), "trimAudio", fichiers);
  ASSERT_TRUE(label.ok());
  const std::string cafe = "/d/caf\xEF\xBF\xBD.wav", a = "/d/a\xEF\xBF\xBD.wav";
  EXPECT_EQ(encoder_entree_outil(*etat_outil(etat, label.valeur()))["fichiers"],
            nlohmann::ordered_json({cafe, a, a, "/d/ok.wav"}));

  // "cafe" stands for one file and gets its bytes back, even nested under "options". "a" could
  // mean two files, so it stays as text rather than pick one.
  const nlohmann::json appel = {{"fichiers", {cafe, a, "/d/ok.wav"}}, {"options", {{"x", cafe}}}};
  nlohmann::json args = appel;
  // The arguments are rewritten in place, hence the fresh copy from appel before each call.
  retrouver_chemins(etat, label.valeur(), args);
  EXPECT_EQ(args, (nlohmann::json{{"fichiers", {"/d/caf\xE9.wav", a, "/d/ok.wav"}},
                                  {"options", {{"x", "/d/caf\xE9.wav"}}}}));
  args = appel;
  retrouver_chemins(etat, "outil-99", args);
  EXPECT_EQ(args, appel);
  // The same table gives the window's page the addresses of those paths.
  EXPECT_EQ(chemins_par_texte(etat, label.valeur()),
            (std::map<std::string, std::string>{{cafe, "/d/caf\xE9.wav"}}));
  EXPECT_TRUE(chemins_par_texte(etat, "outil-99").empty());
}

TEST(FenetresOutils, TaillesEtMinimums) {
  struct Cas {
    std::string id;
    double l, h, lmin, hmin;
    bool titre_vide;
  };
  // The minimum is 0.8 of the width and 0.6 of the height: 400 by 663 gives 320 by 397.8. An
  // unknown id still gets a 400 by 500 window, but an empty title.
  const Cas cas[] = {
      {"cropVideo", 400, 663, 320, 397.8, false},
      {"mergePDF", 320, 298, 256, 178.8, false},
      {"compress", 380, 375, 304, 225, false},
      {"changeVideoSpeed", 400, 670, 320, 402, false},
      {"createPDF", 400, 500, 320, 300, false},
      {"CropVideo", 400, 500, 320, 300, true},  // exact, case-sensitive match
      {"inconnu", 400, 500, 320, 300, true},
  };
  for (const auto& k : cas) {
    SCOPED_TRACE(k.id);
    ConfigFenetre c = config_fenetre_outil("outil-9", k.id, false);
    EXPECT_EQ(c.largeur, k.l);
    EXPECT_EQ(c.hauteur, k.h);
    EXPECT_DOUBLE_EQ(*c.largeur_min, k.lmin);
    EXPECT_DOUBLE_EQ(*c.hauteur_min, k.hmin);
    EXPECT_EQ(c.titre.empty(), k.titre_vide);
  }
  EXPECT_TRUE(config_fenetre_outil("outil-9", "compress", true).transparent);
}

TEST(FenetresOutils, EchecDeCreationGardeLEntreeEtLeNumero) {
  EtatOutils etat;
  FenetresEnregistrees fenetres;
  fenetres.refus = "label déjà pris";
  // A refused creation returns the port's text as an I/O error and asks for no focus, yet the
  // entry stays readable and the number stays used: the next window is "outil-2".
  auto r = ouvrir_outil(etat, fenetres.port(), "trimAudio", {"/a.mp3"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), Erreur::io("label déjà pris"));
  EXPECT_TRUE(fenetres.focus.empty());
  EXPECT_EQ(etat_outil(etat, "outil-1")->id, "trimAudio");
  fenetres.refus.reset();
  EXPECT_EQ(ouvrir_outil(etat, fenetres.port(), "trimAudio", {}).valeur(), "outil-2");
}

TEST(FenetresOutils, OuverturesParallelesLabelsDistincts) {
  EtatOutils etat;
  FenetresEnregistrees fenetres;
  PortFenetresOutils port = fenetres.port();
  std::vector<std::thread> fils;
  // Sized before the threads start, so each thread writes its own element and the vector never
  // reallocates under them. The index is captured by value because the loop goes on changing it.
  std::vector<std::string> labels(16);
  for (size_t i = 0; i < labels.size(); ++i)
    fils.emplace_back([&, i] { labels[i] = ouvrir_outil(etat, port, "compress", {}).valeur(); });
  for (auto& f : fils) f.join();
  // A set drops duplicates, so equal sizes mean that no two openings got the same label.
  EXPECT_EQ(std::set<std::string>(labels.begin(), labels.end()).size(), labels.size());
  EXPECT_EQ(etat.entrees.size(), labels.size());
}

TEST(Mica, VariableEtNumeroDeBuild) {
  using O = std::optional<std::string>;
  struct Cas {
    O variable, build;
    bool mica;
  };
  // The build must be at least 22000. Surrounding blanks and a plus sign are accepted; trailing
  // letters, an empty text or 99999999999, too large for 32 bits, give false. Once trimmed, only
  // the exact text "0" among these values switches the effect off: "00", "false" and the empty
  // text do not.
  const Cas cas[] = {
      {std::nullopt, "22000", true},   {std::nullopt, "21999", false},
      {std::nullopt, "22631 ", true},  {std::nullopt, " +22631\t", true},
      {std::nullopt, "22k", false},    {std::nullopt, "", false},
      {std::nullopt, "99999999999", false}, {std::nullopt, std::nullopt, false},
      {"0", "22631", false},           {" 0\n", "22631", false},
      {"00", "22631", true},           {"false", "22631", true},
      {"", "22631", true},
  };
  for (const auto& k : cas) {
    SCOPED_TRACE(k.variable.value_or("<unset>") + " / " + k.build.value_or("<none>"));
    EXPECT_EQ(mica_selon(k.variable, k.build), k.mica);
  }
  // This platform has no build number to read: never Mica, whatever the variable says.
  VariableTemporaire variable("VIREOL_MICA", "1");
  EXPECT_FALSE(mica_disponible());
}

}  // namespace
}  // namespace vireol
