// The wheel and the badge on a real X server, in the program's own shell: placement on the
// work area, the blur layer below the wheel with its clip and its blurred content, the pointer.
#include <gtest/gtest.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <cstdio>
#include <csignal>
#include <memory>
#include <string>
#include <vector>
#include <utility>

#include "application/application.hpp"
#include "application/roue_bureau.hpp"
#include "glisser/depot.hpp"
#include "glisser/modele.hpp"
#include "glisser/pointeur_x11.hpp"
#include "x11_essai.hpp"

namespace vireol {
namespace {

using namespace std::chrono_literals;

void tourner(std::chrono::milliseconds duree) {
  guint reveil = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  auto fin = std::chrono::steady_clock::now() + duree;
  while (std::chrono::steady_clock::now() < fin) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(reveil);
}

// Turns the main loop until `fait` holds or 10 s have passed; returns whether it held.
bool tourner_jusqua(const std::function<bool()>& fait) {
  auto fin = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < fin) {
    tourner(20ms);
    if (fait()) return true;
  }
  return false;
}

// Waits (10 s at most) for the window to take this geometry, then checks it, so that a failure
// shows what it had instead.
void attendre_geometrie(unsigned long fenetre, const essai::Geometrie& attendue) {
  tourner_jusqua([&] { return essai::geometrie(fenetre) == attendue; });
  EXPECT_EQ(essai::geometrie(fenetre), attendue);
}

void attendre_forme(unsigned long fenetre, const essai::Geometrie& attendue) {
  tourner_jusqua([&] { return essai::etendue_forme(fenetre) == attendue; });
  EXPECT_EQ(essai::etendue_forme(fenetre), attendue);
}

void attendre_cachee(unsigned long fenetre) {
  tourner_jusqua([&] { return !essai::geometrie(fenetre)->visible; });
  EXPECT_FALSE(essai::geometrie(fenetre)->visible);
}

// Turns the main loop, handling the source's X events, until `fait` or 3 s.
bool attendre(essai::SourceXdnd& source, const std::function<bool()>& fait) {
  auto fin = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < fin) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    source.traiter();
    if (fait()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

// The next drag event on the wheel channel, waited for (10 s at most).
std::optional<EvenementDepot> prochain(RecepteurRoue& recus) {
  decltype(recus.essayer_recevoir()) e;
  tourner_jusqua([&] { return (e = recus.essayer_recevoir()).has_value(); });
  if (!e || !std::holds_alternative<EvenementDepot>(*e)) return std::nullopt;
  return std::get<EvenementDepot>(*e);
}

// Nothing sent on the wheel channel: watched for a moment after the exchange that would have
// sent it has ended.
bool rien_recu(RecepteurRoue& recus) {
  tourner(50ms);
  return !recus.essayer_recevoir().has_value();
}

EtatRoue roue_fermee() {
  EtatRoue e;
  e.flou = true;
  return e;
}

EtatRoue roue_ouverte() {
  EtatRoue e;
  e.flou = true;
  e.ouverte = e.pret = e.clavier = true;
  e.secteurs.resize(4);
  return e;
}

// The program's shell on a screen of black and white bands 40 pixels wide, with a 30-pixel
// panel at the bottom; `corps` runs on the main thread once the windows exist.
using Corps = std::function<void(Application&, PortsRoue&, PortsPastille&, RecepteurRoue&)>;

// The wheel's shared state of the shells these tests make (the drop layers they leave live on).
EtatPartageRoue& partage_roue() {
  static EtatPartageRoue* p = new EtatPartageRoue;
  return *p;
}

void dans_le_programme(const Corps& corps) {
  ASSERT_TRUE(essai::ouvrir());
  essai::rediriger_composite();
  essai::faux_panneau(30);
  essai::creer_rayures(40);
  auto creee = Application::creer(construire_contexte(pages_du_programme()));
  ASSERT_TRUE(creee.ok()) << creee.erreur();
  auto& app = *creee.valeur();
  // The pages' window commands (the badge sizes its own window).
  installer_gestionnaire(app);
  auto canal = creer_canal_roue();
  app.executer([&](Application& a) {
    ignorer_pointeur_roue(a, partage_roue());
    creer_depot_roue(a, canal.expediteur, partage_roue());
    EXPECT_TRUE(creer_flou_roue(a));
    PortsRoue roue;
    PortsPastille pastille;
    brancher_bureau_roue(a, roue, pastille);
    corps(a, roue, pastille, canal.recepteur);
    a.quitter(0);
  });
  essai::retirer_panneau();
}

TEST(BureauXvfb, RoueEtFlou) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  dans_le_programme([](Application& app, PortsRoue& ports, PortsPastille& pastille, RecepteurRoue&) {
    unsigned long roue = app.fenetre("roue")->poignee_native();
    ASSERT_NE(roue, 0u);
    // The wheel lets the pointer through.
    EXPECT_EQ(essai::rectangles_entree(roue), 0);

    auto placement = ports.montrer_roue(roue_ouverte(), 400, 300);
    ASSERT_TRUE(placement);
    EXPECT_EQ(*placement, (PlacementRoue{250, 150, 1.0}));
    attendre_geometrie(roue, {250, 150, 300, 300, true});  // at the end of the growth

    auto flous = essai::fenetres_de_classe("VireolFlouRoue");
    ASSERT_EQ(flous.size(), 1u);
    unsigned long flou = flous[0];
    attendre_geometrie(flou, {250, 150, 300, 300, true});
    EXPECT_EQ(essai::rectangles_entree(flou), 0);
    // Directly below the wheel.
    auto pile = essai::pile();
    auto i_roue = std::find(pile.begin(), pile.end(), essai::haut_niveau(roue));
    ASSERT_NE(i_roue, pile.end());
    ASSERT_NE(i_roue, pile.begin());
    EXPECT_EQ(*(i_roue - 1), flou);
    // The clip is the full circle: 125.92 around 150.
    attendre_forme(flou, {24, 24, 253, 253, true});

    // Its content: the bands under it, blurred. Across the middle row the value follows the
    // bands (dark and light), with no step anywhere near the bands' own.
    tourner_jusqua([&] {
      auto r = essai::rangee_rouge(flou, 150);
      return r.size() == 300u && r[10] < 128 && r[50] > 128;
    });
    auto rangee = essai::rangee_rouge(flou, 150);
    ASSERT_EQ(rangee.size(), 300u);
    // Inside the circle (24 to 277) only: outside it the window has no pixels.
    int pas_max = 0;
    for (size_t i = 31; i < 270; ++i)
      pas_max = std::max(pas_max, std::abs(rangee[i] - rangee[i - 1]));
    std::string texte;
    for (int v : rangee) texte += std::to_string(v) + " ";
    auto [bas, haut] = std::minmax_element(rangee.begin() + 40, rangee.end() - 40);
    EXPECT_LT(pas_max, 40) << texte;
    EXPECT_LT(*bas, 60);
    EXPECT_GT(*haut, 195);
    // Dark over the middle of a black band (x = 260 in 240..279), light over a white one.
    EXPECT_LT(rangee[10], 128);
    EXPECT_GT(rangee[50], 128);

    // The pointer as the wheel thread reads it.
    essai::deplacer_pointeur(123, 456);
    EXPECT_EQ(ports.curseur(), (PointEcran{123, 456}));
    EXPECT_FALSE(ports.bouton_principal());
    essai::bouton_1(true);
    EXPECT_TRUE(ports.bouton_principal());
    essai::bouton_1(false);
    EXPECT_EQ(classe_sous_curseur_x11(), "RayuresTest");

    // Closing: the layer and the wheel are hidden.
    ports.cacher_roue(roue_fermee());
    attendre_cachee(flou);
    attendre_cachee(roue);

    // Open with no sector: the card, 245 by 120 with round corners.
    EtatRoue carte = roue_ouverte();
    carte.secteurs.clear();
    ports.montrer_roue(carte, 1270, 10);
    attendre_geometrie(flou, {980, 0, 300, 300, true});
    attendre_forme(flou, {28, 90, 246, 121, true});
    ports.cacher_roue(roue_fermee());

    // The badge: centred 44 pixels under the point, kept above the panel.
    Fenetre* badge = app.fenetre("pastille");
    unsigned long xb = badge->poignee_native();
    pastille.placer_pastille(640, 300);
    attendre_geometrie(xb, {510, 344, 260, 56, true});
    pastille.placer_pastille(640, 1000);
    attendre_geometrie(xb, {510, 938, 260, 56, true});
    pastille.cacher_pastille();
    attendre_cachee(xb);
  });
}


// A wheel state as the page draws it: the conversions of a WAV file, sector 0 hovered.
EtatRoue roue_de_conversions() {
  EtatRoue e;
  e.ouverte = e.pret = true;
  e.ouverture = 7;
  e.mode = ModeRoue::Conversions;
  e.fichiers = {"/nulle-part/son.wav"};
  e.secteurs = secteurs_du_mode(e.mode, e.fichiers, [](std::string_view) { return true; });
  e.survol = 0;
  e.elements = 1;
  return e;
}


// A helper program (a window manager) for the length of a scope.
class Auxiliaire {
 public:
  explicit Auxiliaire(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    GError* erreur = nullptr;
    if (!g_spawn_async(nullptr, argv.data(), nullptr,
                       GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                   G_SPAWN_STDERR_TO_DEV_NULL),
                       nullptr, nullptr, &pid_, &erreur)) {
      ADD_FAILURE() << arguments[0] << " : " << (erreur ? erreur->message : "");
      if (erreur) g_error_free(erreur);
      return;
    }
    g_child_watch_add(pid_, [](GPid, gint, gpointer f) { *static_cast<bool*>(f) = true; }, fini_.get());
  }
  Auxiliaire(const Auxiliaire&) = delete;
  Auxiliaire& operator=(const Auxiliaire&) = delete;
  ~Auxiliaire() {
    if (!pid_) return;
    kill(pid_, SIGTERM);
    EXPECT_TRUE(tourner_jusqua([&] { return *fini_; }));
    g_spawn_close_pid(pid_);
  }

 private:
  GPid pid_ = 0;
  std::shared_ptr<bool> fini_ = std::make_shared<bool>(false);
};

// Under a window manager, which puts each window it maps on the screen: the wheel painted out
// of sight at start is hidden again afterwards, not left where the manager moved it.
TEST(BureauXvfb, PeintureDeDepartSousGestionnaire) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  gchar* chemin = g_find_program_in_path("openbox");
  if (!chemin) GTEST_SKIP() << "openbox absent";
  g_free(chemin);
  dans_le_programme([](Application& app, PortsRoue&, PortsPastille&, RecepteurRoue&) {
    Auxiliaire gestionnaire({"openbox"});
    ASSERT_TRUE(tourner_jusqua([] { return essai::selection_prise("WM_S0"); }));
    Fenetre* roue = app.fenetre("roue");
    unsigned long xr = roue->poignee_native();
    bool chargee = false, peinte = false;
    roue->sur_chargement([&] {
      chargee = true;
      peinte = roue->visible();
    });
    ASSERT_TRUE(tourner_jusqua([&] { return chargee; }));
    EXPECT_TRUE(peinte) << "the page was not painted ahead at its load";
    EXPECT_TRUE(tourner_jusqua([&] { return !roue->visible() && !essai::geometrie(xr)->visible; }))
        << "the wheel painted at start stays on screen";
  });
}

// With no compositor the wheel shows opaque on its disc: its centre is the pill's colour, not
// the black of transparent pixels, and its corners show what lies beneath.
TEST(BureauXvfb, SansCompositeur) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  dans_le_programme([](Application& app, PortsRoue& ports, PortsPastille& pastille, RecepteurRoue&) {
    essai::sans_composite();
    ASSERT_TRUE(tourner_jusqua([] { return !ecran_composite(); }));
    Fenetre* roue = app.fenetre("roue");
    bool chargee = false;
    roue->sur_chargement([&] { chargee = true; });
    ASSERT_TRUE(tourner_jusqua([&] { return chargee; }));
    // Over a white band (40-pixel bands, white at odd ones): x 360 to 399 and 440 to 479.
    uint32_t coin_avant = essai::pixel_ecran(252, 152);
    EtatRoue etat = roue_de_conversions();
    app.emettre_vers("roue", "roue://etat", encoder_etat_roue(etat));
    auto placement = ports.montrer_roue(etat, 400, 300);
    ASSERT_TRUE(placement);
    auto clair = [](uint32_t p) { return (p >> 16 & 0xff) > 0xb0 && (p >> 8 & 0xff) > 0xb0 && (p & 0xff) > 0xb0; };
    uint32_t centre = 0;
    EXPECT_TRUE(tourner_jusqua([&] { return clair(centre = essai::pixel_ecran(400, 300)); }))
        << std::hex << "centre 0x" << centre;
    // Between two petals, inside the disc: the neutral disc, never black.
    EXPECT_NE(essai::pixel_ecran(400 + 60, 300 - 60) & 0xffffff, 0u);
    EXPECT_EQ(essai::pixel_ecran(252, 152), coin_avant) << "the window's corner is cut away";
    ports.cacher_roue(EtatRoue{});

    // The badge: its corners cut away too.
    app.emettre_vers("pastille", "pastille://debut",
                     {{"id", 1}, {"nom", "Conversion en MP3"}, {"fichiers", {"/m/a.wav"}}, {"tache", 1}});
    // Away from where the wheel was: the badge at (770, 644), 260 by 56.
    uint32_t sous_coin = essai::pixel_ecran(771, 645);
    pastille.placer_pastille(900, 600);
    Fenetre* badge = app.fenetre("pastille");
    EXPECT_TRUE(tourner_jusqua([&] { return clair(essai::pixel_ecran(900, 644 + 28)); }));
    EXPECT_EQ(essai::pixel_ecran(771, 645), sous_coin);
    EXPECT_TRUE(badge->visible());
    pastille.cacher_pastille();
    // The compositor back for the tests that follow.
    essai::rediriger_composite();
    EXPECT_TRUE(tourner_jusqua([] { return ecran_composite(); }));
  });
}

// A scripted XDND source over the drop layer: files give Enter, Over and Drop with their paths
// and positions and are answered copy; text is refused with no event; the corners of the wheel's
// square lie outside the layer.
TEST(BureauXvfb, DepotXdnd) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  dans_le_programme([](Application& app, PortsRoue& ports, PortsPastille&, RecepteurRoue& recus) {
    // The layer of this shell (an earlier test's shell left its own, hidden).
    std::vector<unsigned long> depots{partage_roue().fenetre_depot.load()};
    ASSERT_NE(depots[0], 0u);
    auto de_classe = essai::fenetres_de_classe("VireolDepotRoue");
    EXPECT_NE(std::find(de_classe.begin(), de_classe.end(), depots[0]), de_classe.end());
    // Hidden until the wheel shows.
    EXPECT_FALSE(essai::geometrie(depots[0])->visible);
    ports.montrer_roue(roue_ouverte(), 400, 300);
    attendre_geometrie(depots[0], {250, 150, 300, 300, true});
    attendre_forme(depots[0], {0, 0, 301, 301, true});
    // Above the wheel.
    auto pile = essai::pile();
    auto i_roue = std::find(pile.begin(), pile.end(), essai::haut_niveau(app.fenetre("roue")->poignee_native()));
    auto i_depot = std::find(pile.begin(), pile.end(), depots[0]);
    EXPECT_GT(i_depot - pile.begin(), i_roue - pile.begin());

    const std::vector<std::string> trois{"/tmp/un son.wav", "/tmp/\xC3\xA9t\xC3\xA9.png", "/tmp/c"};
    {
      essai::SourceXdnd source({"text/uri-list"},
                               "file:///tmp/un%20son.wav\r\nfile:///tmp/%C3%A9t%C3%A9.png\r\n"
                               "file://localhost/tmp/c\r\n");
      // A corner of the square is outside the circle: no target there.
      EXPECT_NE(source.cible_sous(253, 153), partage_roue().fenetre_depot.load());
      unsigned long cible = source.cible_sous(400, 300);
      ASSERT_EQ(cible, partage_roue().fenetre_depot.load());
      source.entrer(cible);
      source.position(400, 300);
      ASSERT_TRUE(attendre(source, [&] { return source.statut.has_value(); }));
      EXPECT_TRUE(*source.statut);
      EXPECT_TRUE(source.copie);
      EXPECT_EQ(prochain(recus), (EvenementDepot{EvenementDepot::Enter{trois, {150, 150}}}));
      source.position(420, 310);
      ASSERT_TRUE(attendre(source, [&] { return source.statut.has_value(); }));
      EXPECT_TRUE(*source.statut);
      EXPECT_EQ(prochain(recus), (EvenementDepot{EvenementDepot::Over{{170, 160}}}));
      source.deposer();
      ASSERT_TRUE(attendre(source, [&] { return source.fini.has_value(); }));
      EXPECT_TRUE(*source.fini);
      EXPECT_EQ(prochain(recus), (EvenementDepot{EvenementDepot::Drop{trois, {170, 160}}}));
      EXPECT_TRUE(rien_recu(recus));
    }
    {
      // Leaving sends Leave; coming back enters again.
      essai::SourceXdnd source({"text/uri-list"}, "file:///tmp/c\r\n");
      source.entrer(partage_roue().fenetre_depot.load());
      source.position(400, 300);
      ASSERT_TRUE(attendre(source, [&] { return source.statut.has_value(); }));
      EXPECT_EQ(prochain(recus), (EvenementDepot{EvenementDepot::Enter{{"/tmp/c"}, {150, 150}}}));
      source.quitter();
      EXPECT_EQ(prochain(recus), (EvenementDepot{EvenementDepot::Leave{}}));
      source.entrer(partage_roue().fenetre_depot.load());
      source.position(401, 300);
      ASSERT_TRUE(attendre(source, [&] { return source.statut.has_value(); }));
      EXPECT_EQ(prochain(recus), (EvenementDepot{EvenementDepot::Enter{{"/tmp/c"}, {151, 150}}}));
      source.quitter();
      EXPECT_EQ(prochain(recus), (EvenementDepot{EvenementDepot::Leave{}}));
    }
    for (auto [types, donnees] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"text/plain"}, "du texte"}, {{"text/uri-list"}, "https://exemple.org/a.png\r\n"}}) {
      // Text, or a web link: refused, nothing sent.
      essai::SourceXdnd source(types, donnees);
      source.entrer(partage_roue().fenetre_depot.load());
      source.position(400, 300);
      ASSERT_TRUE(attendre(source, [&] { return source.statut.has_value(); }));
      EXPECT_FALSE(*source.statut);
      source.position(410, 300);
      ASSERT_TRUE(attendre(source, [&] { return source.statut.has_value(); }));
      EXPECT_FALSE(*source.statut);
      source.deposer();
      ASSERT_TRUE(attendre(source, [&] { return source.fini.has_value(); }));
      EXPECT_FALSE(*source.fini);
      EXPECT_TRUE(rien_recu(recus)) << donnees;
    }
    ports.cacher_roue(roue_fermee());
    attendre_cachee(depots[0]);
  });
}

// A message on three lines grows the badge to its pill and, near the bottom of the work
// area, raises it to stay whole; a short one brings it back.
TEST(BureauXvfb, PastilleGrandit) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  dans_le_programme([](Application& app, PortsRoue&, PortsPastille& pastille, RecepteurRoue&) {
    Fenetre* badge = app.fenetre("pastille");
    bool chargee = false;
    badge->sur_chargement([&] { chargee = true; });
    ASSERT_TRUE(tourner_jusqua([&] { return chargee; }));
    unsigned long xb = badge->poignee_native();
    app.emettre_vers("pastille", "pastille://debut",
                     {{"id", 1}, {"nom", "Conversion en MP3"}, {"fichiers", {"/m/a.wav"}}, {"tache", 1}});
    app.emettre_vers("pastille", "pastille://fin",
                     {{"id", 1}, {"sorties", nlohmann::ordered_json::array()},
                      {"erreur", "ffprobe a échoué (code 1) : fichier_introuvable.wav: No such file or directory"}});
    pastille.placer_pastille(640, 1000);
    // Three lines of detail: 86 pixels high, its bottom on the work area's (994).
    EXPECT_TRUE(tourner_jusqua([&] { return essai::geometrie(xb) == essai::Geometrie{510, 908, 260, 86, true}; }))
        << essai::geometrie(xb)->y << " " << essai::geometrie(xb)->hauteur;
    app.emettre_vers("pastille", "pastille://debut",
                     {{"id", 2}, {"nom", "Conversion en MP3"}, {"fichiers", {"/m/b.wav"}}, {"tache", 2}});
    EXPECT_TRUE(tourner_jusqua([&] { return essai::geometrie(xb) == essai::Geometrie{510, 938, 260, 56, true}; }))
        << essai::geometrie(xb)->y << " " << essai::geometrie(xb)->hauteur;
    pastille.cacher_pastille();
  });
}

// Run with GDK_SCALE=2 (its own test in CMakeLists.txt).
TEST(BureauXvfb, EchelleDeux) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  const char* echelle = std::getenv("GDK_SCALE");
  if (!echelle || std::string(echelle) != "2") GTEST_SKIP() << "seulement avec GDK_SCALE=2";
  dans_le_programme([](Application& app, PortsRoue& ports, PortsPastille&, RecepteurRoue& recus) {
    unsigned long roue = app.fenetre("roue")->poignee_native();
    auto placement = ports.montrer_roue(roue_ouverte(), 640, 500);
    ASSERT_TRUE(placement);
    EXPECT_EQ(*placement, (PlacementRoue{340, 200, 2.0}));
    attendre_geometrie(roue, {340, 200, 600, 600, true});
    auto flous = essai::fenetres_de_classe("VireolFlouRoue");
    ASSERT_EQ(flous.size(), 1u);
    attendre_geometrie(flous[0], {340, 200, 600, 600, true});
    attendre_forme(flous[0], {48, 48, 505, 505, true});
    // Drag positions are physical pixels of the wheel's client area.
    essai::SourceXdnd source({"text/uri-list"}, "file:///tmp/a.wav\r\n");
    unsigned long cible = source.cible_sous(640, 500);
    ASSERT_EQ(cible, partage_roue().fenetre_depot.load());
    source.entrer(cible);
    source.position(640, 500);
    ASSERT_TRUE(attendre(source, [&] { return source.statut.has_value(); }));
    EXPECT_EQ(prochain(recus), (EvenementDepot{EvenementDepot::Enter{{"/tmp/a.wav"}, {300, 300}}}));
    source.position(661, 520);
    ASSERT_TRUE(attendre(source, [&] { return source.statut.has_value(); }));
    EXPECT_EQ(prochain(recus), (EvenementDepot{EvenementDepot::Over{{320, 320}}}));
    source.quitter();
    ports.cacher_roue(roue_fermee());
  });
}

}  // namespace
}  // namespace vireol
