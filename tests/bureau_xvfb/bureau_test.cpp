// The wheel and the badge on a real X server, in the program's own shell: placement on the
// work area, the wheel cut to the blur's clip over its blurred backdrop, frames free of earlier
// states, the pointer.
#include <gtest/gtest.h>
#include <glib.h>

#include <signal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <csignal>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>
#include <utility>

#include "application/application.hpp"
#include "application/roue_bureau.hpp"
#include "commandes/fenetres_outils.hpp"
#include "glisser/depot.hpp"
#include "glisser/flou.hpp"
#include "glisser/modele.hpp"
#include "glisser/pointeur_x11.hpp"
#include "commun/script_page.hpp"
#include "commun/veille_affichage.hpp"
#include "x11_essai.hpp"

namespace vireol {
namespace {

using namespace std::chrono_literals;

void tourner(std::chrono::milliseconds duree) { tests::tourner_pendant(duree); }

// Turns the main loop until `fait` holds or 10 s have passed, 20 ms between two checks (the pace
// that image_stable's ten equal reads count on); returns whether it held.
bool tourner_jusqua(const std::function<bool()>& fait) {
  return tests::attendre(fait, 10s, [] { tourner(20ms); });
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
  return tests::attendre_en_tournant(
      [&] {
        source.traiter();
        return fait();
      },
      3s);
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

// Whether the window shows with its top left corner at (x, y).
bool montree_en(unsigned long fenetre, int x, int y) {
  auto g = essai::geometrie(fenetre);
  return g && g->visible && g->x == x && g->y == y;
}

// The screen without compositor, then with it again: each waited for until the program sees
// it (10 s at most); false when it has not.
bool retirer_compositeur() {
  essai::sans_composite();
  return tourner_jusqua([] { return !ecran_composite(); });
}

bool rendre_compositeur() {
  essai::rediriger_composite();
  return tourner_jusqua([] { return ecran_composite(); });
}

// Whether the program `nom` is on the PATH.
bool programme_present(const char* nom) {
  gchar* chemin = g_find_program_in_path(nom);
  g_free(chemin);
  return chemin != nullptr;
}

// The desktop tests: each skips without a display.
class BureauXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  }
};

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
  TablesCommandes tables;
  installer_gestionnaire(app, tables);
  auto canal = creer_canal_roue();
  app.executer([&](Application& a) {
    ignorer_pointeur_roue(a);
    creer_depot_roue(a, canal.expediteur, partage_roue());
    EXPECT_TRUE(creer_flou_roue(a));
    PortsRoue roue;
    PortsPastille pastille;
    brancher_bureau_roue(a, roue, pastille);
    corps(a, roue, pastille, canal.recepteur);
    // The windows go before the loop turns again: callbacks that `corps` left on them (a page
    // loaded after a failed wait) must not run once its frame is gone.
    for (const auto& label : a.labels())
      if (Fenetre* f = a.fenetre(label)) f->fermer();
    a.quitter(0);
  });
  essai::retirer_panneau();
}

// Waits (10 s at most) for the pages of these windows to have loaded and marked themselves
// ready; false when one has not.
bool pages_chargees(Application& app, std::initializer_list<const char*> labels) {
  // Shared with the callbacks, which may outlive the wait.
  auto restantes = std::make_shared<int>(0);
  for (const char* label : labels) {
    ++*restantes;
    app.fenetre(label)->sur_chargement([restantes] { --*restantes; });
  }
  return tourner_jusqua([&] { return *restantes == 0; });
}

// The wheel's page loaded, painted once out of sight at its load and hidden again: a wheel
// shown before that would be hidden by it.
bool roue_prete(Application& app) {
  return pages_chargees(app, {"roue"}) &&
         tourner_jusqua([&] { return !app.fenetre("roue")->visible(); });
}

// A window's own pixels, row by row, as 0xAARRGGBB.
using Image = std::vector<std::vector<uint32_t>>;

Image image_de(unsigned long fenetre) {
  Image image;
  auto g = essai::geometrie(fenetre);
  for (int y = 0; g && y < g->hauteur; ++y) image.push_back(essai::rangee(fenetre, y));
  return image;
}

// The window's content once its animations are over: the same image read ten times in a row.
Image image_stable(unsigned long fenetre) {
  Image avant = image_de(fenetre);
  int pareilles = 0;
  tourner_jusqua([&] {
    Image image = image_de(fenetre);
    pareilles = image == avant ? pareilles + 1 : 0;
    avant = std::move(image);
    return pareilles >= 10;
  });
  return avant;
}

// The window's picture once it no longer shows `ancienne` (the page has painted the state it was
// sent) and then holds still: a loaded machine can take longer than the stillness alone waits
// before the page paints at all.
Image image_changee(unsigned long fenetre, const Image& ancienne) {
  EXPECT_TRUE(tourner_jusqua([&] { return image_de(fenetre) != ancienne; }));
  return image_stable(fenetre);
}

TEST_F(BureauXvfb, RoueEtFlou) {
  dans_le_programme([](Application& app, PortsRoue& ports, PortsPastille& pastille, RecepteurRoue&) {
    unsigned long roue = app.fenetre("roue")->poignee_native();
    ASSERT_NE(roue, 0u);
    // The wheel lets the pointer through.
    EXPECT_EQ(essai::rectangles_entree(roue), 0);
    ASSERT_TRUE(pages_chargees(app, {"roue"}));

    app.emettre_vers("roue", "roue://etat", encoder_etat_roue(roue_ouverte()));
    auto placement = ports.montrer_roue(roue_ouverte(), 400, 300);
    ASSERT_TRUE(placement);
    EXPECT_EQ(*placement, (PlacementRoue{250, 150, 1.0}));
    attendre_geometrie(roue, {250, 150, 300, 300, true});  // at the end of the growth

    // Cut to the blur's circle (125.92 around 150) at the end of its growth: nothing of the
    // window shows outside it.
    attendre_forme(roue, {24, 24, 253, 253, true});
    EXPECT_TRUE(essai::dans_forme(roue, 150, 26));
    EXPECT_FALSE(essai::dans_forme(roue, 150, 22));
    EXPECT_FALSE(essai::dans_forme(roue, 5, 5));

    // Its backdrop: the bands under it, read before it showed, blurred. Through the glass ring
    // above the petals (row 30, x 120 to 180) the value follows the bands, lighter over a white
    // one (screen x 360 to 399) than over a black one (400 to 439), with no step anywhere near
    // the bands' own.
    auto eclaire = [&] {
      auto r = essai::rangee_rouge(roue, 30);
      return r.size() == 300u && r[120] > r[170] + 40;
    };
    EXPECT_TRUE(tourner_jusqua(eclaire)) << [&] {
      std::string t;
      for (int v : essai::rangee_rouge(roue, 30)) t += std::to_string(v) + " ";
      return t;
    }();
    // Read once the opening animation is over (the glass's edge passes the row as it grows).
    image_stable(roue);
    auto rangee = essai::rangee_rouge(roue, 30);
    ASSERT_EQ(rangee.size(), 300u);
    int pas_max = 0;
    std::string texte;
    for (size_t i = 120; i < 181; ++i) {
      pas_max = std::max(pas_max, std::abs(rangee[i] - rangee[i - 1]));
      texte += std::to_string(rangee[i]) + " ";
    }
    EXPECT_LT(pas_max, 20) << texte;

    // The pointer as the wheel thread reads it.
    essai::deplacer_pointeur(123, 456);
    EXPECT_EQ(ports.curseur(), (PointEcran{123, 456}));
    EXPECT_FALSE(ports.bouton_principal());
    essai::bouton_1(true);
    EXPECT_TRUE(ports.bouton_principal());
    essai::bouton_1(false);
    EXPECT_EQ(classe_sous_curseur_x11(), "RayuresTest");

    // Closing: the wheel is hidden.
    ports.cacher_roue(roue_fermee());
    attendre_cachee(roue);

    // Open with no sector: the card, 245 by 120 with round corners.
    EtatRoue carte = roue_ouverte();
    carte.secteurs.clear();
    ports.montrer_roue(carte, 1270, 10);
    attendre_geometrie(roue, {980, 0, 300, 300, true});
    attendre_forme(roue, {28, 90, 246, 121, true});
    ports.cacher_roue(roue_fermee());

    // The badge: centred 44 pixels under the point, kept above the panel (shown once its page
    // has drawn a pill).
    Fenetre* badge = app.fenetre("pastille");
    unsigned long xb = badge->poignee_native();
    app.emettre_vers("pastille", "pastille://debut",
                     {{"id", 1}, {"nom", "Conversion en FLAC"}, {"fichiers", {"/m/son.wav"}}, {"tache", 1}});
    pastille.placer_pastille(640, 300);
    attendre_geometrie(xb, {510, 344, 260, 56, true});
    pastille.placer_pastille(640, 1000);
    attendre_geometrie(xb, {510, 938, 260, 56, true});
    pastille.cacher_pastille();
    attendre_cachee(xb);
  });
}


// A menu's request opens a tool window under the point where the badge says which files it
// left aside: the badge goes above the window, never over its buttons, whether the window came
// before it or after.
TEST_F(BureauXvfb, PastilleLaissePlaceAuxFenetresDOutils) {
  dans_le_programme([](Application& app, PortsRoue&, PortsPastille& pastille, RecepteurRoue&) {
    Fenetre* badge = app.fenetre("pastille");
    unsigned long xb = badge->poignee_native();
    ASSERT_TRUE(pages_chargees(app, {"pastille"}));
    app.emettre_vers("pastille", "pastille://debut",
                     {{"id", 1}, {"nom", "Vireol"}, {"fichiers", nlohmann::json::array()}, {"tache", nullptr}});
    pastille.placer_pastille(640, 300);
    attendre_geometrie(xb, {510, 344, 260, 56, true});
    auto outil = app.creer_fenetre(config_fenetre_outil("outil-1", "removeMetadata", false));
    ASSERT_TRUE(outil.ok()) << outil.erreur();
    suivre_fenetre_outil(app, *outil.valeur());
    outil.valeur()->deplacer(440, 200);
    outil.valeur()->montrer();
    attendre_geometrie(xb, {510, 136, 260, 56, true});
    pastille.cacher_pastille();
    attendre_cachee(xb);
  });
}

// A wheel state as the page draws it: the conversions of a WAV file, sector 0 hovered; over
// the blur or not.
EtatRoue roue_de_conversions(bool flou) {
  EtatRoue e;
  e.flou = flou;
  e.ouverte = e.pret = true;
  e.ouverture = 7;
  e.mode = ModeRoue::Conversions;
  e.fichiers = {"/nulle-part/son.wav"};
  e.secteurs = secteurs_du_mode(e.mode, e.fichiers, [](std::string_view) { return true; });
  e.survol = 0;
  e.elements = 1;
  return e;
}


// The pixels of the box [x0, x1) × [y0, y1) that differ between two images by more than 8 in a
// channel (within the disc of radius `rayon` around the box's centre when given), the first
// few listed. Drawn afresh, a blurred shadow's edge may round a unit apart.
std::string differences(const Image& a, const Image& b, int x0, int y0, int x1, int y1,
                        int rayon = 0) {
  int n = 0;
  std::string liste;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      int dx = 2 * x - x0 - x1, dy = 2 * y - y0 - y1;
      if (rayon && dx * dx + dy * dy > 4 * rayon * rayon) continue;
      uint32_t pa = size_t(y) < a.size() && size_t(x) < a[y].size() ? a[y][x] : 0;
      uint32_t pb = size_t(y) < b.size() && size_t(x) < b[y].size() ? b[y][x] : 0;
      bool proches = true;
      for (int decalage : {0, 8, 16, 24})
        proches = proches && std::abs(int(pa >> decalage & 0xff) - int(pb >> decalage & 0xff)) <= 8;
      if (proches) continue;
      if (++n <= 5) {
        char texte[64];
        std::snprintf(texte, sizeof texte, " (%d,%d) %08x≠%08x", x, y, pa, pb);
        liste += texte;
      }
    }
  return n ? std::to_string(n) + " pixels :" + liste : "";
}

// The window drawn afresh, on new buffers: resized one pixel wider and back.
void renouveler(Fenetre* fenetre) {
  auto largeurs = std::make_shared<std::vector<int>>();
  fenetre->sur_configuration([fenetre, largeurs] { largeurs->push_back(fenetre->taille().largeur); });
  TailleFenetre t = fenetre->taille();
  fenetre->definir_taille(t.largeur + 1, t.hauteur);
  EXPECT_TRUE(tourner_jusqua([&] {
    return std::find(largeurs->begin(), largeurs->end(), t.largeur + 1) != largeurs->end();
  }));
  fenetre->definir_taille(t.largeur, t.hauteur);
  EXPECT_TRUE(tourner_jusqua([&] {
    auto g = essai::geometrie(fenetre->poignee_native());
    return largeurs->back() == t.largeur && g && g->largeur == t.largeur;
  }));
}

// With and without a compositor, a frame after a state change holds nothing of the earlier
// state: it is the same, pixel for pixel, as that state drawn afresh. The wheel from home to
// the conversions of a WAV file; the badge from its progress on "son.wav" to "son.flac" made.
TEST_F(BureauXvfb, TramesSansFantome) {
  dans_le_programme([](Application& app, PortsRoue& ports, PortsPastille& pastille, RecepteurRoue&) {
    Fenetre* roue = app.fenetre("roue");
    Fenetre* badge = app.fenetre("pastille");
    ASSERT_TRUE(pages_chargees(app, {"roue", "pastille"}));
    unsigned long xr = roue->poignee_native(), xb = badge->poignee_native();
    uint64_t id = 0;
    for (bool composite : {true, false}) {
      SCOPED_TRACE(composite ? "avec compositeur" : "sans compositeur");
      if (!composite) {
        ASSERT_TRUE(retirer_compositeur());
      }
      EtatRoue conversions = roue_de_conversions(true);
      EtatRoue accueil = conversions;
      accueil.mode = ModeRoue::Accueil;
      accueil.secteurs = secteurs_du_mode(accueil.mode, accueil.fichiers, [](std::string_view) { return true; });
      accueil.survol.reset();
      app.emettre_vers("roue", "roue://etat", encoder_etat_roue(accueil));
      ASSERT_TRUE(ports.montrer_roue(accueil, 400, 300));
      const Image a_l_accueil = image_stable(xr);
      app.emettre_vers("roue", "roue://etat", encoder_etat_roue(conversions));
      Image apres = image_changee(xr, a_l_accueil);
      renouveler(roue);
      // Inside the disc, where the wheel paints.
      EXPECT_EQ(differences(apres, image_stable(xr), 0, 0, 300, 300, 118), "");
      ports.cacher_roue(EtatRoue{});

      ++id;
      app.emettre_vers("pastille", "pastille://debut",
                       {{"id", id}, {"nom", "Conversion en FLAC"}, {"fichiers", {"/m/son.wav"}}, {"tache", id}});
      app.emettre("vireol://progression", {{"tache", id}, {"fraction", 0.5}});
      pastille.placer_pastille(900, 600);
      const Image en_cours = image_stable(xb);
      app.emettre_vers("pastille", "pastille://fin",
                       {{"id", id}, {"sorties", {"/m/son.flac"}}, {"erreur", nullptr}});
      apres = image_changee(xb, en_cours);
      renouveler(badge);
      // Inside the pill, away from its round ends.
      EXPECT_EQ(differences(apres, image_stable(xb), 30, 8, 230, 48), "");
      pastille.cacher_pastille();
    }
    EXPECT_TRUE(rendre_compositeur());
  });
}

// A wheel opened again shows nothing of its last opening beyond its disc: under a compositor
// the window is cut to the blur's whole circle from the first frame of the opening (the page
// paints every pixel of it at each frame), however much the last opening painted around it in
// its buffer (the growth's steps come through the main loop, not turned here).
TEST_F(BureauXvfb, RouvertureSansFantome) {
  dans_le_programme([](Application& app, PortsRoue& ports, PortsPastille&, RecepteurRoue&) {
    Fenetre* roue = app.fenetre("roue");
    unsigned long xr = roue->poignee_native();
    ASSERT_TRUE(roue_prete(app));
    EtatRoue etat = roue_de_conversions(true);
    app.emettre_vers("roue", "roue://etat", encoder_etat_roue(etat));
    ASSERT_TRUE(ports.montrer_roue(etat, 400, 300));
    // Grown to its whole disc (125.92 around 150), painted.
    attendre_forme(xr, {24, 24, 253, 253, true});
    image_stable(xr);
    ports.cacher_roue(roue_fermee());
    attendre_cachee(xr);

    ++etat.ouverture;
    app.emettre_vers("roue", "roue://etat", encoder_etat_roue(etat));
    ASSERT_TRUE(ports.montrer_roue(etat, 400, 300));
    auto depart = decoupe_forme(FormeFlou{Contour::Cercle, 0, 0, 1.0}, 1.0);
    ASSERT_TRUE(depart);
    auto rectangles = essai::rectangles_forme(xr);
    ASSERT_FALSE(rectangles.empty());
    // Nothing shows outside the circle (a pixel of margin for its rounded rows).
    double cx = (depart->gauche + depart->droite) / 2.0, cy = (depart->haut + depart->bas) / 2.0;
    double rayon = (depart->droite - depart->gauche) / 2.0 + 1.0;
    int dehors = 0;
    std::string liste;
    for (const auto& r : rectangles)
      for (int y = r.y; y < r.y + r.hauteur; ++y)
        for (int x = r.x; x < r.x + r.largeur; ++x) {
          double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
          if (dx * dx + dy * dy <= rayon * rayon) continue;
          if (++dehors <= 5) liste += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
        }
    EXPECT_EQ(dehors, 0) << liste;
    ports.cacher_roue(roue_fermee());
  });
}

// A wheel opened again on another kind of file never shows the last opening's wheel, with or
// without a compositor: from the moment it is asked for, no frame of the window on screen is
// the last opening's around the centre (its pill and the inner ends of its petals), which a
// view shown again first shows. Nor does the neutral disc show whole around the growing wheel
// without a compositor: the window starts cut to the blur's circle at 45 % of its size.
TEST_F(BureauXvfb, RouvertureSurUnAutreGenre) {
  dans_le_programme([](Application& app, PortsRoue& ports, PortsPastille&, RecepteurRoue&) {
    Fenetre* roue = app.fenetre("roue");
    unsigned long xr = roue->poignee_native();
    ASSERT_TRUE(roue_prete(app));
    auto a_sa_place = [xr] { return montree_en(xr, 250, 150); };
    EtatRoue etat = roue_de_conversions(true);
    for (bool composite : {true, false}) {
      SCOPED_TRACE(composite ? "avec compositeur" : "sans compositeur");
      if (!composite) {
        ASSERT_TRUE(retirer_compositeur());
      }
      EtatRoue pdf = etat;
      ++pdf.ouverture;
      pdf.fichiers = {"/nulle-part/doc.pdf"};
      pdf.secteurs = secteurs_du_mode(pdf.mode, pdf.fichiers, [](std::string_view) { return true; });
      app.emettre_vers("roue", "roue://etat", encoder_etat_roue(pdf));
      ASSERT_TRUE(ports.montrer_roue(pdf, 400, 300));
      ASSERT_TRUE(tourner_jusqua(a_sa_place));
      image_stable(xr);
      Image ancienne = essai::zone(xr, 100, 100, 100, 100);
      ports.cacher_roue(roue_fermee());
      attendre_cachee(xr);

      EtatRoue wav = etat;
      wav.ouverture = pdf.ouverture + 1;
      app.emettre_vers("roue", "roue://etat", encoder_etat_roue(wav));
      ASSERT_TRUE(ports.montrer_roue(wav, 400, 300));
      if (!composite) {
        // Cut to the circle at 45 % (radius 57 around the centre) when it opens.
        auto forme = essai::etendue_forme(xr);
        ASSERT_TRUE(forme);
        EXPECT_LT(forme->largeur, 130) << "the whole disc shows around the growing wheel";
      }
      // Every frame on screen for the first second.
      std::vector<Image> trames;
      (void)tests::attendre(
          [&] {
            if (a_sa_place()) {
              Image trame = essai::zone(xr, 100, 100, 100, 100);
              if (trame.size() == 100u) trames.push_back(std::move(trame));
            }
            return false;
          },
          1s, [] {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
          });
      ASSERT_FALSE(trames.empty()) << "the wheel did not show";
      int fantomes = 0;
      for (const auto& trame : trames)
        fantomes += differences(trame, ancienne, 0, 0, 100, 100, 50).empty();
      EXPECT_EQ(fantomes, 0) << "of " << trames.size() << " frames, the last opening's";
      // And the new wheel is drawn: unlike the last one.
      EXPECT_NE(differences(essai::zone(xr, 100, 100, 100, 100), ancienne, 0, 0, 100, 100, 50), "");
      ports.cacher_roue(roue_fermee());
      attendre_cachee(xr);
    }
    EXPECT_TRUE(rendre_compositeur());
  });
}

// A program run on the display for the time of a test (a window manager, a compositor),
// stopped by its id at the end.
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

// The wheel comes on screen with its page's frame of the opening asked for, not with the
// frame its view last had (the last opening's wheel, or the empty page's flat disc): its page's
// paint signal may come before that frame. Here the opening's state reaches the page only
// 700 ms after the wheel is asked for: until then the window stays out of sight, placed again
// meanwhile (a new pointer report) included; then it comes.
TEST_F(BureauXvfb, RoueAttendLaTrameDeSonOuverture) {
  dans_le_programme([](Application& app, PortsRoue& ports, PortsPastille&, RecepteurRoue&) {
    Fenetre* roue = app.fenetre("roue");
    unsigned long xr = roue->poignee_native();
    ASSERT_TRUE(roue_prete(app));
    auto a_sa_place = [xr] { return montree_en(xr, 250, 150); };
    EtatRoue etat = roue_de_conversions(true);
    for (bool deja_ouverte : {false, true}) {
      SCOPED_TRACE(deja_ouverte ? "après une ouverture" : "page vide");
      ++etat.ouverture;
      ASSERT_TRUE(ports.montrer_roue(etat, 400, 300));
      const auto debut = std::chrono::steady_clock::now();
      bool replacee = false;
      const bool venue = tests::attendre_en_tournant(
          [&] {
            if (!replacee && std::chrono::steady_clock::now() > debut + 300ms) {
              replacee = true;
              EXPECT_TRUE(ports.montrer_roue(etat, 400, 300));
            }
            return a_sa_place();
          },
          700ms);
      EXPECT_FALSE(venue) << "on screen before its page had the opening";
      app.emettre_vers("roue", "roue://etat", encoder_etat_roue(etat));
      EXPECT_TRUE(tourner_jusqua(a_sa_place));
      image_stable(xr);
      ports.cacher_roue(roue_fermee());
      attendre_cachee(xr);
    }
  });
}

// Whether the screen shows the hovered sector's orange at the top of a wheel centred on
// (400, 300), above its label; `pixel` gets what it shows there.
bool secteur_survole_montre(uint32_t& pixel) {
  pixel = essai::pixel_ecran(400, 190);
  return (pixel >> 16 & 0xff) > 0xc0 && (pixel & 0xff) < 0x60;
}

// Runs `essai` in the program under openbox and picom, once the wheel's page has loaded and
// its window is hidden; the harness's own compositor is back afterwards for the tests that follow.
void sous_openbox_et_picom(
    const std::function<void(Application&, PortsRoue&, Fenetre* roue, unsigned long xr)>& essai) {
  for (const char* programme : {"picom", "openbox"})
    if (!programme_present(programme)) GTEST_SKIP() << programme << " absent";
  dans_le_programme([&](Application& app, PortsRoue& ports, PortsPastille&, RecepteurRoue&) {
    ASSERT_TRUE(retirer_compositeur());
    {
      Auxiliaire gestionnaire({"openbox"});
      EXPECT_TRUE(tourner_jusqua([] { return essai::selection_prise("WM_S0"); }));
      Auxiliaire compositeur({"picom", "--config", "/dev/null"});
      EXPECT_TRUE(tourner_jusqua([] { return ecran_composite(); }));
      Fenetre* roue = app.fenetre("roue");
      unsigned long xr = roue->poignee_native();
      ASSERT_TRUE(pages_chargees(app, {"roue"}));
      // The page painted once out of sight at its load, then hidden again: a wheel shown before
      // that ends would be hidden by it.
      ASSERT_TRUE(
          tourner_jusqua([&] { return !roue->visible() && !essai::geometrie(xr)->visible; }));
      essai(app, ports, roue, xr);
    }
    EXPECT_TRUE(rendre_compositeur());
  });
}

// Under a window manager and a real compositor (openbox and picom, which paints the screen
// from the top-level windows' pixmaps: the wheel's frame), the wheel's square shows the
// desktop beneath outside the disc, never black: at its corner, and just outside the disc.
TEST_F(BureauXvfb, SousPicom) {
  sous_openbox_et_picom([](Application& app, PortsRoue& ports, Fenetre*, unsigned long xr) {
    // The wheel's square spans (250, 150) to (550, 450), its disc 126 around (400, 300): a
    // point at its corner and one just outside the disc, both over a white band (x 280 to
    // 319), read before it shows.
    uint32_t coin = essai::pixel_ecran(285, 155), bord = essai::pixel_ecran(300, 210);
    EtatRoue etat = roue_de_conversions(true);
    app.emettre_vers("roue", "roue://etat", encoder_etat_roue(etat));
    EXPECT_TRUE(ports.montrer_roue(etat, 400, 300));
    // Not framed by openbox: the wheel is placed and stacked by the program alone.
    EXPECT_TRUE(tourner_jusqua([&] { return essai::geometrie(xr)->visible; }));
    EXPECT_EQ(essai::haut_niveau(xr), xr);
    // Shown: the hovered sector's orange at the top of the disc.
    uint32_t secteur = 0;
    EXPECT_TRUE(tourner_jusqua([&] { return secteur_survole_montre(secteur); }))
        << std::hex << "secteur 0x" << secteur;
    auto dessous = [&] { return essai::pixel_ecran(285, 155) == coin && essai::pixel_ecran(300, 210) == bord; };
    EXPECT_TRUE(tourner_jusqua(dessous)) << std::hex << "coin 0x" << essai::pixel_ecran(285, 155)
                                         << " bord 0x" << essai::pixel_ecran(300, 210);
    // Still so once the disc has grown and settled.
    tourner(500ms);
    EXPECT_TRUE(dessous()) << std::hex << "coin 0x" << essai::pixel_ecran(285, 155) << " bord 0x"
                           << essai::pixel_ecran(300, 210);
    ports.cacher_roue(EtatRoue{});
  });
}

// The radius (around the box's centre, 150 pixels from each side) at which a frame of the
// screen shows a dark circle: more than half of the pixels at that radius that were white on
// the screen beneath turned near-black. The wheel's own dark pixels (its labels and icons)
// never cover half a circle.
std::optional<int> anneau_sombre(const Image& trame, const Image& dessous) {
  std::array<int, 160> blancs{}, sombres{};
  auto chaque = [](uint32_t p, auto condition) {
    return condition(p >> 16 & 0xff) && condition(p >> 8 & 0xff) && condition(p & 0xff);
  };
  for (size_t y = 0; y < trame.size() && y < dessous.size(); ++y)
    for (size_t x = 0; x < trame[y].size() && x < dessous[y].size(); ++x) {
      auto r = size_t(std::hypot(x + 0.5 - 150, y + 0.5 - 150));
      if (r >= blancs.size() || !chaque(dessous[y][x], [](uint32_t c) { return c > 0xe0; }))
        continue;
      ++blancs[r];
      sombres[r] += chaque(trame[y][x], [](uint32_t c) { return c < 0x30; });
    }
  for (size_t r = 20; r < blancs.size(); ++r)
    if (blancs[r] > 40 && 2 * sombres[r] > blancs[r]) return int(r);
  return std::nullopt;
}

// Under openbox and picom the wheel's window grows with the blur's circle as it opens. The
// ring each step uncovers showed, for a frame or more, the pixels no paint had reached: a dark
// circle round the growing wheel in most openings. Several openings are filmed from the screen
// for their first 600 ms: no frame holds a dark circle where the screen beneath is white.
TEST_F(BureauXvfb, OuverturesSansAnneauSousPicom) {
  sous_openbox_et_picom([](Application& app, PortsRoue& ports, Fenetre*, unsigned long xr) {
    // The wheel's square, (250, 150) to (550, 450), on the bands as picom shows them.
    tourner(300ms);
    const Image dessous = essai::zone_ecran(250, 150, 300, 300);
    ASSERT_EQ(dessous.size(), 300u);
    EtatRoue etat = roue_de_conversions(true);
    int trames = 0, avec_roue = 0;
    std::string anneaux;
    tests::VeilleAffichage veille;
    for (int ouverture = 0; ouverture < 6; ++ouverture) {
      ++etat.ouverture;
      app.emettre_vers("roue", "roue://etat", encoder_etat_roue(etat));
      ASSERT_TRUE(ports.montrer_roue(etat, 400, 300));
      const auto debut = std::chrono::steady_clock::now();
      while (std::chrono::steady_clock::now() < debut + 600ms) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        Image trame = essai::zone_ecran(250, 150, 300, 300);
        if (trame.size() != 300u) continue;
        ++trames;
        avec_roue += trame[150] != dessous[150];
        if (auto r = anneau_sombre(trame, dessous))
          anneaux += " ouverture " + std::to_string(ouverture) + " à " +
                     std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - debut)
                                        .count()) +
                     " ms, rayon " + std::to_string(*r) + ";";
      }
      ports.cacher_roue(roue_fermee());
      attendre_cachee(xr);
    }
    EXPECT_GT(avec_roue, 0) << "the wheel never showed";
    EXPECT_EQ(anneaux, "") << "of " << trames << " frames";
    // The display answered other clients all along.
    EXPECT_LT(veille.arreter(), tests::lecture_ecran_max);
    EXPECT_LT(veille.pire_hors_attente(), tests::lecture_ecran_max_hors_attente);
    EXPECT_GT(veille.lectures(), 0);
  });
}

// A wheel whose page has not painted the opening asked for (here, its state reaches the page
// only 3 s after the wheel is asked for, past the 2-s wait for its paint) stays out of sight for
// as long: no frame of the screen shows its window unpainted (a flat disc, black or grey, at
// the pointer, for seconds). Once its page has painted the opening, the wheel comes to its
// place drawn.
TEST_F(BureauXvfb, HorsDeVueTantQueNonPeinteSousPicom) {
  sous_openbox_et_picom([](Application& app, PortsRoue& ports, Fenetre*, unsigned long xr) {
    tourner(300ms);
    const Image dessous = essai::zone_ecran(250, 150, 300, 300);
    ASSERT_EQ(dessous.size(), 300u);
    tests::VeilleAffichage veille;
    EtatRoue etat = roue_de_conversions(true);
    ++etat.ouverture;
    const auto debut = std::chrono::steady_clock::now();
    ASSERT_TRUE(ports.montrer_roue(etat, 400, 300));
    int trames = 0;
    std::string montree;
    while (std::chrono::steady_clock::now() < debut + 3s) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      Image trame = essai::zone_ecran(250, 150, 300, 300);
      if (trame.size() != 300u) continue;
      ++trames;
      if (montree.empty() && (trame != dessous || montree_en(xr, 250, 150)))
        montree = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - debut)
                                     .count()) +
                  " ms";
    }
    EXPECT_EQ(montree, "") << "on screen before its page painted, of " << trames << " frames";
    app.emettre_vers("roue", "roue://etat", encoder_etat_roue(etat));
    // Painted: the hovered sector's orange at the top of the disc.
    uint32_t secteur = 0;
    EXPECT_TRUE(tourner_jusqua([&] { return secteur_survole_montre(secteur); }))
        << std::hex << "secteur 0x" << secteur;
    EXPECT_TRUE(montree_en(xr, 250, 150));
    EXPECT_LT(veille.arreter(), tests::lecture_ecran_max);
    EXPECT_LT(veille.pire_hors_attente(), tests::lecture_ecran_max_hors_attente);
    ports.cacher_roue(roue_fermee());
    attendre_cachee(xr);
  });
}

// Under a window manager, which would frame each window it maps and put it on the screen:
// nothing of the wheel or the badge shows at start; each shows where it is placed, unframed
// (both are overlays that paint out of sight before they come on screen).
TEST_F(BureauXvfb, SousGestionnaire) {
  if (!programme_present("openbox")) GTEST_SKIP() << "openbox absent";
  dans_le_programme([](Application& app, PortsRoue& ports, PortsPastille& pastille, RecepteurRoue&) {
    Auxiliaire gestionnaire({"openbox"});
    ASSERT_TRUE(tourner_jusqua([] { return essai::selection_prise("WM_S0"); }));
    Fenetre* roue = app.fenetre("roue");
    Fenetre* badge = app.fenetre("pastille");
    unsigned long xr = roue->poignee_native(), xb = badge->poignee_native();
    ASSERT_TRUE(pages_chargees(app, {"roue", "pastille"}));
    tourner(300ms);
    EXPECT_FALSE(essai::geometrie(xr)->visible) << "the wheel shows at start";
    EXPECT_FALSE(essai::geometrie(xb)->visible) << "the badge shows at start";

    EtatRoue etat = roue_de_conversions(true);
    app.emettre_vers("roue", "roue://etat", encoder_etat_roue(etat));
    ASSERT_TRUE(ports.montrer_roue(etat, 400, 300));
    attendre_geometrie(xr, {250, 150, 300, 300, true});
    EXPECT_EQ(essai::haut_niveau(xr), xr);
    ports.cacher_roue(roue_fermee());
    attendre_cachee(xr);

    app.emettre_vers("pastille", "pastille://debut",
                     {{"id", 1}, {"nom", "Conversion en MP3"}, {"fichiers", {"/m/a.wav"}}, {"tache", 1}});
    pastille.placer_pastille(640, 300);
    attendre_geometrie(xb, {510, 344, 260, 56, true});
    EXPECT_EQ(essai::haut_niveau(xb), xb);
    pastille.cacher_pastille();
    attendre_cachee(xb);
  });
}

// With no compositor the wheel shows opaque on its disc: its centre is the pill's colour, not
// the black of transparent pixels, and its corners show what lies beneath.
TEST_F(BureauXvfb, SansCompositeur) {
  dans_le_programme([](Application& app, PortsRoue& ports, PortsPastille& pastille, RecepteurRoue&) {
    ASSERT_TRUE(retirer_compositeur());
    ASSERT_TRUE(pages_chargees(app, {"roue"}));
    // Over a white band (40-pixel bands, white at odd ones): x 360 to 399 and 440 to 479.
    uint32_t coin_avant = essai::pixel_ecran(252, 152);
    EtatRoue etat = roue_de_conversions(false);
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
    EXPECT_TRUE(rendre_compositeur());
  });
}

// A scripted XDND source over the drop layer: files give Enter, Over and Drop with their paths
// and positions and are answered copy; text is refused with no event; the corners of the wheel's
// square lie outside the layer.
TEST_F(BureauXvfb, DepotXdnd) {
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
    // Within the wheel's own shape (its blur's circle), directly below it: never seen.
    attendre_forme(depots[0], {24, 24, 253, 253, true});
    auto pile = essai::pile();
    auto i_roue = std::find(pile.begin(), pile.end(), essai::haut_niveau(app.fenetre("roue")->poignee_native()));
    auto i_depot = std::find(pile.begin(), pile.end(), depots[0]);
    ASSERT_NE(i_roue, pile.end());
    EXPECT_EQ(i_depot + 1, i_roue);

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
TEST_F(BureauXvfb, PastilleGrandit) {
  dans_le_programme([](Application& app, PortsRoue&, PortsPastille& pastille, RecepteurRoue&) {
    ASSERT_TRUE(pages_chargees(app, {"pastille"}));
    unsigned long xb = app.fenetre("pastille")->poignee_native();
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
TEST_F(BureauXvfb, EchelleDeux) {
  const char* echelle = std::getenv("GDK_SCALE");
  if (!echelle || std::string(echelle) != "2") GTEST_SKIP() << "seulement avec GDK_SCALE=2";
  dans_le_programme([](Application& app, PortsRoue& ports, PortsPastille&, RecepteurRoue& recus) {
    unsigned long roue = app.fenetre("roue")->poignee_native();
    auto placement = ports.montrer_roue(roue_ouverte(), 640, 500);
    ASSERT_TRUE(placement);
    EXPECT_EQ(*placement, (PlacementRoue{340, 200, 2.0}));
    attendre_geometrie(roue, {340, 200, 600, 600, true});
    // The window's cut, in its physical pixels: the blur's circle from 48 to 552.
    EXPECT_TRUE(tourner_jusqua([&] { return essai::dans_forme(roue, 300, 54) && !essai::dans_forme(roue, 300, 42); }))
        << essai::dans_forme(roue, 300, 54) << " " << essai::dans_forme(roue, 300, 42);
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
