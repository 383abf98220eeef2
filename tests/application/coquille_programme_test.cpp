// The gate and the shell commands inside a real shell, with the program's context and handler;
// and the settings window.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "application/application.hpp"
#include "commun/fixtures.hpp"
#include "commun/script_page.hpp"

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
  for (int i = 0; i < 400 && js(f, "return document.readyState === 'complete' && "
                                   "typeof __VIREOL__ === 'object';") != true;
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

json rejet(const std::string& texte) { return json{{"rejet", texte}}; }

TEST(ApplicationXvfb, PorteCommandesEtReglages) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  ASSERT_TRUE(configuration_posee);
  auto creee = Application::creer(construire_contexte(pages_du_programme()));
  ASSERT_TRUE(creee.ok()) << creee.erreur();
  auto& app = *creee.valeur();
  installer_gestionnaire(app);
  int en_processus = 0;
  app.ecouter("test://page", [&](const std::string&) { ++en_processus; });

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
    EXPECT_EQ(appel(roue, "plugin:app|version"), rejet("Command plugin:app|version not found"));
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
    auto limite_page = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (js(reglages, "return document.querySelectorAll('.ligne').length;") != 8 &&
           std::chrono::steady_clock::now() < limite_page)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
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
    auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Both sizes are applied as the window system answers: wait for the last one.
    while (reglages->taille().largeur != 440 && std::chrono::steady_clock::now() < limite)
      g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(reglages->taille().largeur, 440);
    EXPECT_EQ(reglages->taille().hauteur, 420);
    EXPECT_EQ(appel(reglages, "plugin:window|set_size", {{"label", "reglages"}, {"largeur", "grand"}}),
              rejet("dimensions invalides"));
    // The page goes with its window: the call is not awaited.
    js(reglages, R"(__VIREOL__.invoke("plugin:window|close", {label: "reglages"}); return null;)");
    limite = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (a.fenetre("reglages") && std::chrono::steady_clock::now() < limite)
      g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(a.fenetre("reglages"), nullptr);
    auto r4 = ouvrir_reglages(a);
    ASSERT_TRUE(r4.ok());
    EXPECT_EQ(r4.valeur()->taille().largeur, 560);

    a.quitter(0);
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace vireol
