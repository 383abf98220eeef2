// The gate and the shell commands inside a real shell, with the program's context and handler;
// and the settings window.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <thread>

#include "acces/acces.hpp"
#include "application/application.hpp"
#include "application/dialogue_fichiers.hpp"
#include "commandes/corps.hpp"
#include "commandes/mesures.hpp"
#include "commun/fixtures.hpp"
#include "commun/script_page.hpp"
#include "glisser/pause.hpp"

namespace vireol {
namespace {

using nlohmann::json;

// The settings of this test live in a folder of their own.
const bool configuration_posee = [] {
  static tests::DossierTemporaire dossier;
  ::setenv("XDG_CONFIG_HOME", dossier.chemin().c_str(), 1);
  return true;
}();

json js(Fenetre* f, const std::string& corps) { return tests::script_page(f, corps); }

json appel(Fenetre* f, const std::string& commande, const json& args = json::object()) {
  return js(f, "try { return {ok: await __VIREOL__.invoke(" + json(commande).dump() + ", " +
                   args.dump() + ")}; } catch (e) { return {rejet: e}; }");
}

void attendre_page(Fenetre* f) {
  (void)tests::attendre(
      [&] {
        return js(f,
                  "return document.readyState === 'complete' && "
                  "typeof __VIREOL__ === 'object';") == true;
      },
      std::chrono::seconds(10));
}

json rejet(const std::string& texte) { return json{{"rejet", texte}}; }

TEST(ApplicationXvfb, LAccesNAccordeQueCeQueLaCoquilleSert) {
  // Every key granted to a page is a command the shell serves, and every command it serves is
  // granted to some page.
  std::set<std::string> accordees;
  for (const auto& [cle, octrois] : construire_table_acces().autorisees) accordees.insert(cle);
  const auto servies = commandes_coquille_servies();
  EXPECT_EQ(accordees, std::set<std::string>(servies.begin(), servies.end()));
}

TEST(ApplicationXvfb, PorteCommandesEtReglages) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  ASSERT_TRUE(configuration_posee);
  auto creee = Application::creer(construire_contexte(pages_du_programme()));
  ASSERT_TRUE(creee.ok()) << creee.erreur();
  auto& app = *creee.valeur();
  TablesCommandes tables;
  installer_gestionnaire(app, tables);
  int en_processus = 0;
  app.ecouter("test://page", [&](const std::string&) { ++en_processus; });
  // The wheel's pause listener, as the wheel's start-up registers it.
  app.ecouter("vireol://pause", [](const std::string& c) { ecoute_pause(c); });
  EN_PAUSE = false;

  int code = app.executer([&](Application& a) {
    Fenetre* roue = a.fenetre("roue");
    Fenetre* pastille = a.fenetre("pastille");
    ASSERT_TRUE(roue && pastille);
    attendre_page(roue);
    attendre_page(pastille);
    int e = roue->facteur_echelle();

    // Refused by the table, unknown to this shell, unknown to the program.
    EXPECT_EQ(appel(roue, "plugin:dialog|open"),
              rejet("Command plugin:dialog|open not allowed by ACL"));
    EXPECT_EQ(appel(roue, "plugin:window|set_size", {{"label", "roue"}, {"largeur", 10}, {"hauteur", 10}}),
              rejet("Command plugin:window|set_size not allowed by ACL"));
    EXPECT_EQ(appel(roue, "plugin:window|show", {{"label", "roue"}}),
              rejet("Command plugin:window|show not allowed by ACL"));
    EXPECT_EQ(appel(roue, "plugin:app|version"), rejet("Command plugin:app|version not allowed by ACL"));
    EXPECT_EQ(appel(roue, "commande_inconnue"), rejet("Command commande_inconnue not found"));
    // The program's own commands reach its command table through the gate.
    EXPECT_EQ(appel(roue, "executer_outil", {{"outil", "x"}}),
              rejet("invalid args `id` for command `executer_outil`: command executer_outil "
                    "missing required key id"));

    // Window and webview commands act on the page's own window.
    EXPECT_EQ(appel(roue, "plugin:window|inner_size", {{"label", "roue"}}),
              (json{{"ok", {{"largeur", 300 * e}, {"hauteur", 300 * e}}}}));
    EXPECT_EQ(appel(pastille, "plugin:window|scale_factor", {{"label", "pastille"}}),
              (json{{"ok", e}}));
    EXPECT_EQ(appel(pastille, "plugin:webview|webview_size", {{"label", "pastille"}}),
              (json{{"ok", {{"largeur", 260 * e}, {"hauteur", 56 * e}}}}));
    EXPECT_EQ(appel(roue, "plugin:window|close", {{"label", "pastille"}}),
              rejet("la page de roue n'agit pas sur la fenêtre pastille"));
    EXPECT_NE(a.fenetre("pastille"), nullptr);

    // An event of a page reaches every page, never the in-process listeners.
    js(pastille, R"(window.__recu = null;
                    await __VIREOL__.ecouter("test://page", (c) => { window.__recu = c; });
                    return null;)");
    EXPECT_EQ(appel(roue, "plugin:event|emit", {{"event", "test://page"}, {"payload", {{"n", 3}}}}),
              (json{{"ok", nullptr}}));
    EXPECT_EQ(js(pastille, "await new Promise((r) => setTimeout(r, 50)); return window.__recu;"),
              (json{{"n", 3}}));
    EXPECT_EQ(en_processus, 0);
    // So no page can pause the wheel; the tray, in the program, can.
    EXPECT_EQ(appel(roue, "plugin:event|emit", {{"event", "vireol://pause"}, {"payload", true}}),
              (json{{"ok", nullptr}}));
    EXPECT_FALSE(EN_PAUSE.load());
    EXPECT_TRUE(a.emettre("vireol://pause", true));
    EXPECT_TRUE(EN_PAUSE.load());
    EN_PAUSE = false;
    EXPECT_EQ(appel(roue, "plugin:event|emit", {{"event", "pas valide"}}),
              rejet("nom d'événement invalide : pas valide"));

    // The settings window: created once, then brought back.
    auto r1 = ouvrir_reglages(a);
    ASSERT_TRUE(r1.ok()) << r1.erreur();
    Fenetre* reglages = r1.valeur();
    EXPECT_EQ(reglages->label(), "reglages");
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(reglages->widget())), "Réglages de Vireol");
    EXPECT_TRUE(reglages->visible());
    EXPECT_EQ(reglages->taille().largeur, 560);
    EXPECT_EQ(reglages->taille().hauteur, 660);
    reglages->cacher();
    gtk_window_iconify(GTK_WINDOW(reglages->widget()));
    auto r2 = ouvrir_reglages(a);
    ASSERT_TRUE(r2.ok());
    EXPECT_EQ(r2.valeur(), reglages);
    EXPECT_TRUE(reglages->visible());
    EXPECT_EQ(a.labels(), (std::vector<std::string>{"pastille", "reglages", "roue"}));
    // From another thread too.
    Resultat<Fenetre*, std::string> r3 = echec(std::string());
    std::thread fil([&] { r3 = ouvrir_reglages(a); });
    while (!r3.ok()) g_main_context_iteration(nullptr, FALSE);
    fil.join();
    EXPECT_EQ(r3.valeur(), reglages);

    // Its page shows the settings in force, read through the command table.
    attendre_page(reglages);
    (void)tests::attendre(
        [&] { return js(reglages, "return document.querySelectorAll('.ligne').length;") == 8; },
        std::chrono::seconds(10));
    EXPECT_EQ(js(reglages, R"(return [...document.querySelectorAll('.ligne')].map((l) => l.dataset.cle);)"),
              (json{"touche_roue", "touches_directes", "son", "raccourci_clavier", "epub_pdf",
                    "compression", "terminal", "demarrage"}));
    EXPECT_EQ(js(reglages, "return document.getElementById('ctl-touche_roue').textContent;"), "Alt");
    EXPECT_EQ(js(reglages, "return document.getElementById('ctl-raccourci_clavier').textContent;"),
              "Ctrl + Alt + W");

    // Its page may set its size and close its window; the next call makes a new one.
    EXPECT_EQ(appel(reglages, "plugin:window|set_size", {{"label", "reglages"}, {"largeur", 500}, {"hauteur", 450}}),
              (json{{"ok", nullptr}}));
    // Never smaller than its minimum size.
    EXPECT_EQ(appel(reglages, "plugin:window|set_size", {{"label", "reglages"}, {"largeur", 100}, {"hauteur", 100}}),
              (json{{"ok", nullptr}}));
    // Both sizes are applied as the window system answers: wait for the last one.
    (void)tests::attendre_en_tournant([&] { return reglages->taille().largeur == 440; },
                                      std::chrono::seconds(5));
    EXPECT_EQ(reglages->taille().largeur, 440);
    EXPECT_EQ(reglages->taille().hauteur, 420);
    EXPECT_EQ(appel(reglages, "plugin:window|set_size", {{"label", "reglages"}, {"largeur", "grand"}}),
              rejet("dimensions invalides"));
    // The page goes with its window: the call is not awaited.
    js(reglages, R"(__VIREOL__.invoke("plugin:window|close", {label: "reglages"}); return null;)");
    (void)tests::attendre_en_tournant([&] { return a.fenetre("reglages") == nullptr; },
                                      std::chrono::seconds(5));
    EXPECT_EQ(a.fenetre("reglages"), nullptr);
    auto r4 = ouvrir_reglages(a);
    ASSERT_TRUE(r4.ok());
    EXPECT_EQ(r4.valeur()->taille().largeur, 560);

    a.quitter(0);
  });
  EXPECT_EQ(code, 0);
}

// The wheel and badge pages draw what the core sends them: the card of an empty wheel reports
// the size WebKit gave it, and a badge job's start, progress and end show its output.
TEST(ApplicationXvfb, RoueEtPastilleDessinentLesEvenements) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  auto creee = Application::creer(construire_contexte(pages_du_programme()));
  ASSERT_TRUE(creee.ok()) << creee.erreur();
  auto& app = *creee.valeur();
  TablesCommandes tables;
  installer_gestionnaire(app, tables);
  int code = app.executer([&](Application& a) {
    Fenetre* roue = a.fenetre("roue");
    Fenetre* pastille = a.fenetre("pastille");
    ASSERT_TRUE(roue && pastille);
    for (Fenetre* f : {roue, pastille}) {
      attendre_page(f);
      (void)tests::attendre(
          [&] { return js(f, "return document.documentElement.dataset.pret === 'oui';") == true; },
          std::chrono::seconds(10));
    }
    auto attendre = [](const std::function<bool()>& condition) {
      (void)tests::attendre_en_tournant(condition, std::chrono::seconds(10));
    };

    nlohmann::ordered_json etat = {
        {"ouverte", true},  {"ouverture", 1},      {"mode", "outils"}, {"pret", true},
        {"clavier", false}, {"secteurs", json::array()}, {"survol", nullptr}, {"taille", 2100},
        {"elements", 1},    {"message", "Aucun outil pour ce format. Maj pour convertir, Ctrl pour les actions."},
        {"flou", false}};
    ASSERT_TRUE(a.emettre_vers("roue", "roue://etat", etat));
    attendre([] { return taille_carte_roue_actuelle().has_value(); });
    ASSERT_TRUE(taille_carte_roue_actuelle().has_value());
    const auto mesure = js(roue, R"(const c = document.querySelector(".vide");
        return c.hidden ? null : {largeur: c.offsetWidth, hauteur: c.offsetHeight};)");
    ASSERT_TRUE(mesure.is_object()) << mesure.dump();
    // Without a compositor (a bare Xvfb) the card is narrowed to fit inside the opaque disc.
    const bool opaque = js(roue, "return document.documentElement.classList.contains('opaque');") == true;
    EXPECT_EQ(mesure["largeur"], opaque ? 216 : 245);
    EXPECT_EQ(taille_carte_roue_actuelle()->largeur, mesure["largeur"].get<double>());
    EXPECT_EQ(taille_carte_roue_actuelle()->hauteur, mesure["hauteur"].get<double>());
    EXPECT_GT(taille_carte_roue_actuelle()->hauteur, 60);

    const std::string entree = "/tmp/vireol essai/son.wav";
    ASSERT_TRUE(a.emettre_vers("pastille", "pastille://debut",
                               {{"id", 4}, {"nom", "Conversion en MP3"}, {"fichiers", {entree}}, {"tache", 9}}));
    ASSERT_TRUE(a.emettre_vers("pastille", "vireol://progression",
                               {{"tache", 9}, {"fraction", 0.5}, {"fichier", entree}}));
    const std::string lire_detail = R"(return document.querySelector(".detail").textContent;)";
    attendre([&] { return js(pastille, lire_detail) == "50 %  son.wav"; });
    EXPECT_EQ(js(pastille, lire_detail), "50 %  son.wav");
    ASSERT_TRUE(a.emettre_vers("pastille", "pastille://fin",
                               {{"id", 4}, {"sorties", {"/tmp/vireol essai/son.mp3"}}, {"erreur", nullptr},
                                {"resume", nullptr}}));
    attendre([&] { return js(pastille, lire_detail) == "son.mp3"; });
    EXPECT_EQ(js(pastille, R"(const p = document.querySelector(".pastille");
        return [p.hidden, p.classList.contains("fini"), p.querySelector(".titre").textContent,
                p.querySelector(".detail").textContent];)"),
              json({false, true, "Conversion en MP3", "son.mp3"}));
    a.quitter(0);
  });
  EXPECT_EQ(code, 0);
}

// A tool window of the audio tools in the real shell: trimAudio opened on an MP3 gets its length
// and peaks from the core's measurements and its waveform becomes ready.
TEST(ApplicationXvfb, CouperLeSonSurUnMp3) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  tests::DossierTemporaire dossier;
  const auto mp3 = (dossier / "voix essai.mp3").string();
  ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=3", mp3}), 0);
  auto creee = Application::creer(construire_contexte(pages_du_programme()));
  ASSERT_TRUE(creee.ok()) << creee.erreur();
  auto& app = *creee.valeur();
  TablesCommandes tables;
  remplir_mesures_bloquantes(tables.mesures);
  installer_gestionnaire(app, tables);
  int code = app.executer([&](Application& a) {
    Fenetre* roue = a.fenetre("roue");
    attendre_page(roue);
    auto label = appel(roue, "ouvrir_outil", {{"id", "trimAudio"}, {"fichiers", {mp3}}});
    ASSERT_TRUE(label.contains("ok")) << label.dump();
    Fenetre* outil = nullptr;
    (void)tests::attendre_en_tournant(
        [&] { return (outil = a.fenetre(label["ok"].get<std::string>())) != nullptr; },
        std::chrono::seconds(10));
    ASSERT_NE(outil, nullptr);
    attendre_page(outil);
    json pret;
    (void)tests::attendre(
        [&] {
          pret = js(outil, R"(const o = document.querySelector(".ui-onde[data-pret=oui]");
                              return o ? document.querySelector(".h-selection").textContent : null;)");
          return !pret.is_null();
        },
        std::chrono::seconds(10));
    // An MP3's decoded length may carry the encoder's padding (a few hundredths).
    if (!pret.is_string()) {
      ADD_FAILURE() << "onde pas prête : " << js(outil, "return document.body.innerText;").dump();
      a.quitter(1);
      return;
    }
    EXPECT_TRUE(pret.get<std::string>().starts_with("0:03.0")) << pret.dump();
    EXPECT_EQ(js(outil, "return document.title;"), "Couper le son");
    a.quitter(0);
  });
  EXPECT_EQ(code, 0);
}

// A video tool window in the real shell: cropVideo opened on an H.264 MP4 reads its metadata
// through the shell's GStreamer source, and the kept box appears over the whole picture.
TEST(ApplicationXvfb, RognerUneVideoMp4) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  tests::DossierTemporaire dossier;
  const auto mp4 = (dossier / "film essai.mp4").string();
  ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                             "testsrc=duration=2:size=320x240:rate=25", "-c:v", "libx264",
                             "-pix_fmt", "yuv420p", mp4}),
            0);
  auto creee = Application::creer(construire_contexte(pages_du_programme()));
  ASSERT_TRUE(creee.ok()) << creee.erreur();
  auto& app = *creee.valeur();
  TablesCommandes tables;
  installer_gestionnaire(app, tables);
  int code = app.executer([&](Application& a) {
    Fenetre* roue = a.fenetre("roue");
    attendre_page(roue);
    auto label = appel(roue, "ouvrir_outil", {{"id", "cropVideo"}, {"fichiers", {mp4}}});
    ASSERT_TRUE(label.contains("ok")) << label.dump();
    Fenetre* outil = nullptr;
    (void)tests::attendre_en_tournant(
        [&] { return (outil = a.fenetre(label["ok"].get<std::string>())) != nullptr; },
        std::chrono::seconds(10));
    ASSERT_NE(outil, nullptr);
    attendre_page(outil);
    json taille;
    (void)tests::attendre(
        [&] {
          taille =
              js(outil,
                 R"(if (!document.querySelector(".ui-corps[data-pret=oui] .vv-boite")) return null;
                                return [...document.querySelectorAll(".ui-nombre-entree")].map((e) => e.value);)");
          return !taille.is_null();
        },
        std::chrono::seconds(15));
    EXPECT_EQ(taille, json::array({"320", "240"})) << taille.dump();
    EXPECT_EQ(js(outil, "return document.title;"), "Rogner la vidéo");
    a.quitter(0);
  });
  EXPECT_EQ(code, 0);
}

// A tool window closed as its user closes it, while its run goes on (a long re-encode started
// from its page): the run stops and only the source is left in its folder.
TEST(ApplicationXvfb, FenetreOutilFermeeEnPleineTache) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  if (!tests::programme_present("ffmpeg")) GTEST_SKIP() << "ffmpeg absent";
  tests::DossierTemporaire dossier;
  const auto source = (dossier / "long.mkv").string();
  ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25",
                             "-t", "60", "-c:v", "libx264", "-preset", "ultrafast", source}),
            0);
  auto creee = Application::creer(construire_contexte(pages_du_programme()));
  ASSERT_TRUE(creee.ok()) << creee.erreur();
  auto& app = *creee.valeur();
  TablesCommandes tables;
  installer_gestionnaire(app, tables);
  int code = app.executer([&](Application& a) {
    Fenetre* roue = a.fenetre("roue");
    attendre_page(roue);
    auto label = appel(roue, "ouvrir_outil", {{"id", "trimVideo"}, {"fichiers", {source}}});
    ASSERT_TRUE(label.contains("ok")) << label.dump();
    Fenetre* outil = nullptr;
    ASSERT_TRUE(tests::attendre_en_tournant(
        [&] { return (outil = a.fenetre(label["ok"].get<std::string>())) != nullptr; },
        std::chrono::seconds(10)));
    attendre_page(outil);
    const json args{{"id", "trimVideo"}, {"fichiers", {source}}, {"options", {{"debut", 0}, {"fin", 60}}}};
    js(outil, "__VIREOL__.invoke('executer_outil', " + args.dump() + ").catch(() => {}); return true;");
    // The run has started writing beside the source.
    ASSERT_TRUE(tests::attendre_en_tournant([&] { return dossier.entrees().size() > 1; },
                                            std::chrono::seconds(60)))
        << json(dossier.entrees()).dump();
    gtk_window_close(GTK_WINDOW(outil->widget()));
    EXPECT_TRUE(tests::attendre_en_tournant(
        [&] { return a.fenetre(label["ok"].get<std::string>()) == nullptr; },
        std::chrono::seconds(10)));
    EXPECT_TRUE(tests::attendre_en_tournant(
        [&] { return dossier.entrees() == std::vector<std::string>{"long.mkv"}; },
        std::chrono::seconds(10)))
        << json(dossier.entrees()).dump();
    // And it stays so: no run went on to write its output.
    EXPECT_FALSE(tests::attendre_en_tournant(
        [&] { return dossier.entrees() != std::vector<std::string>{"long.mkv"}; },
        std::chrono::seconds(3)))
        << json(dossier.entrees()).dump();
    a.quitter(0);
  });
  EXPECT_EQ(code, 0);
}

// The open-file dialog of a tool window: the page's arguments reach the chooser, modal to the
// calling window, and its answer comes back as a path, a list or null.
TEST(ApplicationXvfb, DialogueOuvrirDUneFenetreOutil) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  auto creee = Application::creer(construire_contexte(pages_du_programme()));
  ASSERT_TRUE(creee.ok()) << creee.erreur();
  auto& app = *creee.valeur();
  TablesCommandes tables;
  installer_gestionnaire(app, tables);
  std::vector<std::pair<std::string, DemandeDialogue>> demandes;
  std::vector<std::string> reponse;
  definir_selecteur_fichiers([&](Fenetre* parent, const DemandeDialogue& d, ReponseDialogue repondre) {
    demandes.emplace_back(parent ? parent->label() : "", d);
    repondre(reponse);
  });
  int code = app.executer([&](Application& a) {
    ConfigFenetre config;
    config.label = "outil-3";
    config.page = "outil.html";
    config.visible = false;
    auto outil = a.creer_fenetre(config);
    ASSERT_TRUE(outil.ok()) << outil.erreur();
    attendre_page(outil.valeur());
    const json args = {{"title", "Image de fond"}, {"multiple", false}, {"directory", false},
                       {"defaultPath", "/tmp/fond.png"},
                       {"filters", {{{"name", "Images"}, {"extensions", {"png", "jpg"}}}}}};
    reponse = {"/tmp/choisie.png"};
    EXPECT_EQ(appel(outil.valeur(), "plugin:dialog|open", args), (json{{"ok", "/tmp/choisie.png"}}));
    ASSERT_EQ(demandes.size(), 1u);
    EXPECT_EQ(demandes[0].first, "outil-3");
    EXPECT_EQ(demandes[0].second, (DemandeDialogue{"Image de fond", false, false, std::string("/tmp/fond.png"),
                                                   {FiltreDialogue{"Images", {"png", "jpg"}}}}));
    reponse = {"/a", "/b"};
    EXPECT_EQ(appel(outil.valeur(), "plugin:dialog|open", {{"multiple", true}}), (json{{"ok", {"/a", "/b"}}}));
    reponse = {};
    EXPECT_EQ(appel(outil.valeur(), "plugin:dialog|open", {{"title", "x"}}), (json{{"ok", nullptr}}));
    EXPECT_EQ(appel(outil.valeur(), "plugin:dialog|open", {{"multiple", "oui"}}),
              rejet("argument de dialogue invalide : multiple"));
    // Other windows may not open it.
    EXPECT_EQ(appel(a.fenetre("roue"), "plugin:dialog|open", args),
              rejet("Command plugin:dialog|open not allowed by ACL"));
    EXPECT_EQ(demandes.size(), 3u);
    a.quitter(0);
  });
  definir_selecteur_fichiers({});
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace vireol
