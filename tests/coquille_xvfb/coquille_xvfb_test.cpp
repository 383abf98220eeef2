// The shell in a real X session: windows, the page scheme, the bridge, events and the file scheme.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "commun/descripteur.hpp"
#include "commun/fixtures.hpp"
#include "commun/script_page.hpp"
#include "commun/utf8.hpp"
#include "coquille/coquille.hpp"
#include "coquille_commun/http.hpp"
#include "coquille_commun/pages_embarquees.hpp"
#include "plateforme/processus.hpp"

namespace vireol {
namespace {

using nlohmann::json;

json js(Fenetre* f, const std::string& corps) { return tests::script_page(f, corps); }


// What the page's script returns once it is `attendu` (the last value after 10 s).
json attendre_egal(Fenetre* f, const std::string& corps, const json& attendu) {
  json v;
  (void)tests::attendre_en_tournant(
      [&] {
        v = js(f, corps);
        return v == attendu;
      },
      std::chrono::seconds(10));
  return v;
}

json attendre_vrai(Fenetre* f, const std::string& corps) { return attendre_egal(f, corps, true); }

// The starts ("<label>+") and ends ("<label>.") of some windows' page loads, in order, for as
// long as it lives.
class SuiviChargements {
 public:
  SuiviChargements(Application& a, std::initializer_list<const char*> labels) {
    for (const char* label : labels) {
      auto* vue = a.fenetre(label)->vue();
      g_object_set_data(G_OBJECT(vue), "essai-label", const_cast<char*>(label));
      suivis_.emplace_back(vue, g_signal_connect(vue, "load-changed", G_CALLBACK(noter), &etapes_));
    }
  }
  ~SuiviChargements() {
    for (const auto& [vue, id] : suivis_) g_signal_handler_disconnect(vue, id);
  }
  SuiviChargements(const SuiviChargements&) = delete;
  SuiviChargements& operator=(const SuiviChargements&) = delete;
  const std::vector<std::string>& etapes() const { return etapes_; }
  size_t fins() const {
    return size_t(std::count_if(etapes_.begin(), etapes_.end(),
                                [](const auto& e) { return e.back() == '.'; }));
  }
  // Each load ended before the next one started.
  bool une_a_la_fois() const {
    for (size_t i = 0; i < etapes_.size(); ++i)
      if (etapes_[i].back() != (i % 2 ? '.' : '+') ||
          (i % 2 && etapes_[i].substr(0, etapes_[i].size() - 1) !=
                        etapes_[i - 1].substr(0, etapes_[i - 1].size() - 1)))
        return false;
    return true;
  }

 private:
  static void noter(WebKitWebView* vue, WebKitLoadEvent etape, gpointer d) {
    if (etape != WEBKIT_LOAD_STARTED && etape != WEBKIT_LOAD_FINISHED) return;
    static_cast<std::vector<std::string>*>(d)->push_back(
        std::string(static_cast<const char*>(g_object_get_data(G_OBJECT(vue), "essai-label"))) +
        (etape == WEBKIT_LOAD_STARTED ? "+" : "."));
  }
  std::vector<std::string> etapes_;
  std::vector<std::pair<WebKitWebView*, gulong>> suivis_;
};

// Runs `corps` in the set-up of a shell of the program's pages, then ends its loop.
void dans_la_coquille(const std::function<void(Application&)>& corps) {
  auto creee = Application::creer(construire_contexte(pages_du_programme()));
  ASSERT_TRUE(creee.ok()) << creee.erreur();
  const int code = creee.valeur()->executer([&](Application& a) {
    corps(a);
    a.quitter(0);
  });
  EXPECT_EQ(code, 0);
}

// Whether a script returns true in each of the windows' pages within 90 s.
bool vrai_partout(Application& a, std::initializer_list<const char*> labels,
                  const std::string& corps) {
  return tests::attendre(
      [&] {
        return std::all_of(labels.begin(), labels.end(),
                           [&](const char* label) { return js(a.fenetre(label), corps) == true; });
      },
      std::chrono::seconds(90), [] { g_main_context_iteration(nullptr, FALSE); });
}

// Whether each of the windows' pages has marked itself ready, first marking their documents.
bool pages_pretes(Application& a, std::initializer_list<const char*> labels) {
  return vrai_partout(a, labels,
                      R"(if (document.documentElement.dataset.pret !== "oui") return false;
                                    window.ancienne = true; return true;)");
}

TEST(CoquilleXvfb, PagesPontEvenementsEtFichiers) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  tests::DossierTemporaire dossier;
  auto video = dossier / "vidéo d'essai.webm";
  ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                             "testsrc=size=160x120:rate=10:duration=4", "-c:v", "libvpx", "-b:v",
                             "200k", "-g", "5", video.string()}),
            0);
  const auto son_wav = dossier / "son.wav";
  const auto son_mp3 = dossier / "son.mp3";
  const auto video_mp4 = dossier / "clip.mp4";
  for (const auto& f : {son_wav, son_mp3})
    ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                               "sine=frequency=440:duration=2", f.string()}),
              0);
  ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                             "testsrc=size=320x240:rate=25:duration=2", "-c:v", "libx264",
                             "-pix_fmt", "yuv420p", video_mp4.string()}),
            0);
  // The same sound and film under names that are not UTF-8 (a Latin-1 byte).
  const auto son_latin = dossier / "son\xe9.wav";
  const auto video_latin = dossier / "clip\xe9.mp4";
  std::filesystem::copy_file(son_wav, son_latin);
  std::filesystem::copy_file(video_mp4, video_latin);

  auto creee = Application::creer(construire_contexte(pages_du_programme()));
  ASSERT_TRUE(creee.ok()) << creee.erreur();
  auto& app = *creee.valeur();
  // The wheel's page knows those two paths only as texts.
  const std::map<std::string, std::string> chemins_latins{
      {utf8_avec_remplacement(son_latin.string()), son_latin.string()},
      {utf8_avec_remplacement(video_latin.string()), video_latin.string()}};
  app.definir_resolveur_chemins([&](const std::string& label) {
    return label == "roue" ? chemins_latins : std::map<std::string, std::string>{};
  });

  int recus_en_processus = 0;
  app.ecouter("test://ping", [&](const std::string& charge) {
    EXPECT_EQ(charge, R"({"n":7})");
    ++recus_en_processus;
  });
  app.definir_gestionnaire([&app](Invocation inv) {
    if (inv.commande == "test|echo") {
      // Replied from a worker thread: the shell delivers it on the main loop.
      std::thread([inv] {
        inv.reponse.ok({{"commande", inv.commande}, {"args", inv.args}, {"fenetre", inv.fenetre},
                        {"locale", inv.origine_locale}});
      }).detach();
    } else if (inv.commande == "test|emettre") {
      std::thread([&app, inv] {
        app.emettre("test://ping", {{"n", 7}});
        inv.reponse.ok(nullptr);
      }).detach();
    } else if (inv.commande == "test|muette") {
      // Dropped without a reply.
    } else {
      inv.reponse.rejet({{"type", "io"}, {"message", "inconnue : " + inv.commande}});
    }
  });

  int code = app.executer([&](Application& a) {
    // The two configured windows exist, hidden, at their sizes.
    Fenetre* roue = a.fenetre("roue");
    Fenetre* pastille = a.fenetre("pastille");
    ASSERT_NE(roue, nullptr);
    ASSERT_NE(pastille, nullptr);
    EXPECT_FALSE(roue->visible());
    EXPECT_FALSE(pastille->visible());
    EXPECT_EQ(roue->taille().largeur, 300);
    EXPECT_EQ(pastille->taille().hauteur, 56);
    EXPECT_FALSE(a.creer_fenetre(roue->config()).ok());
    // Drops over the wheel are left to the window beneath; the badge's page takes them.
    EXPECT_EQ(gtk_drag_dest_get_target_list(GTK_WIDGET(roue->vue())), nullptr);
    EXPECT_NE(gtk_drag_dest_get_target_list(GTK_WIDGET(pastille->vue())), nullptr);
    roue->montrer();
    roue->deplacer(40, 50);
    EXPECT_TRUE(roue->visible());
    EXPECT_NE(roue->poignee_native(), 0u);
    EXPECT_GE(roue->facteur_echelle(), 1);
    EXPECT_TRUE(a.moniteur_en(10, 10).has_value());

    // The page comes from the store and its module script runs.
    ASSERT_EQ(attendre_vrai(roue, R"(return document.documentElement.dataset.pret === "oui"
                                     && typeof window.__VIREOL__ === "object";)"),
              true);
    EXPECT_EQ(js(roue, "return location.href;"), "app://localhost/roue.html");
    EXPECT_EQ(js(roue, "return __VIREOL__.label;"), "roue");

    // One call, one reply; rejections keep their raw value.
    EXPECT_EQ(js(roue, R"(return await __VIREOL__.invoke("test|echo", {a: 1, t: "é"});)"),
              json::parse(R"({"commande":"test|echo","args":{"a":1,"t":"é"},"fenetre":"roue",
                             "locale":true})"));
    EXPECT_EQ(js(roue, R"(try { await __VIREOL__.invoke("test|x"); return "résolu"; }
                          catch (e) { return e; })"),
              json::parse(R"({"type":"io","message":"inconnue : test|x"})"));
    EXPECT_EQ(js(roue, R"(try { await __VIREOL__.invoke("test|muette"); return "résolu"; }
                          catch (e) { return e; })"),
              "la commande n'a pas répondu");
    EXPECT_EQ(js(roue, "return await window.webkit.messageHandlers.vireol.postMessage(42);"),
              json::parse(R"({"rejet":"message de la page mal formé"})"));

    // Events: to every page and to the in-process listeners; to one window only; from a page
    // never to the in-process listeners.
    EXPECT_EQ(js(roue, R"(const recu = new Promise((r) => __VIREOL__.ecouter("test://ping", r));
                          await __VIREOL__.invoke("test|emettre");
                          return await recu;)"),
              json::parse(R"({"n":7})"));
    EXPECT_EQ(recus_en_processus, 1);
    js(roue, R"(window.__seul = [];
                await __VIREOL__.ecouter("test://seul", (c) => window.__seul.push(c));
                return null;)");
    EXPECT_TRUE(a.emettre_vers("pastille", "test://seul", 1));
    EXPECT_TRUE(a.emettre_vers("roue", "test://seul", 2));
    EXPECT_TRUE(a.emettre_depuis_page("test://ping", {{"n", 7}}));
    EXPECT_FALSE(a.emettre("nom invalide", 3));
    EXPECT_EQ(js(roue, "return window.__seul;"), json::array({2}));
    EXPECT_EQ(recus_en_processus, 1);

    // Only the program's own scripts run: an inline script is refused by the page's policy.
    EXPECT_EQ(js(roue, R"(const s = document.createElement("script");
                          s.textContent = "window.__enLigne = 1;";
                          document.head.append(s);
                          await new Promise((r) => setTimeout(r, 100));
                          return window.__enLigne === undefined;)"),
              true);
    EXPECT_EQ(js(roue, R"(return (await fetch("/absent.js")).status;)"), 404);

    // The file scheme: ranges, then a video that seeks.
    auto url = url_fichier(video.string());
    EXPECT_EQ(js(roue, "return __VIREOL__.urlFichier(" + json(video.string()).dump() + ");"), url);
    EXPECT_EQ(js(roue, "const r = await fetch(" + json(url).dump() + R"(, {headers: {Range: "bytes=0-9"}});
                        const b = await r.arrayBuffer();
                        return [r.status, b.byteLength, r.headers.get("Content-Type")];)"),
              json::parse(R"([206, 10, "video/webm"])"));
    auto seek = js(roue, "const v = document.createElement('video'); v.muted = true;"
                         "v.preload = 'auto'; v.src = " + json(url).dump() + R"(;
      document.body.append(v);
      await new Promise((ok, ko) => { v.onloadedmetadata = ok;
                                      v.onerror = () => ko("media " + (v.error && v.error.code) + " " + (v.error && v.error.message)); });
      v.currentTime = 2.5;
      await new Promise((ok) => { v.onseeked = ok; });
      return [Math.round(v.duration), v.currentTime];)");
    EXPECT_EQ(seek, json::parse("[4, 2.5]")) << seek.dump();

    // The media the tool pages use: WAV and MP3 decoded by the page's audio engine, and the
    // metadata of an H.264 MP4, all fetched through the local-file scheme.
    for (const auto& [fichier, attendu] : {std::pair{son_wav, 2}, std::pair{son_mp3, 2}}) {
      auto duree = js(roue, "const r = await fetch(" + json(url_fichier(fichier.string())).dump() + R"();
        const b = await new OfflineAudioContext(1, 1, 22050).decodeAudioData(await r.arrayBuffer());
        return [b.sampleRate, Math.round(b.duration * 10) / 10];)");
      EXPECT_EQ(duree, json::array({22050, attendu})) << fichier << " " << duree.dump();
    }
    auto mp4 = js(roue, "const v = document.createElement('video'); v.muted = true;"
                        "v.preload = 'metadata'; v.src = " + json(url_fichier(video_mp4.string())).dump() + R"(;
      await new Promise((ok, ko) => { v.onloadedmetadata = ok;
                                      v.onerror = () => ko("media " + (v.error && v.error.code)); });
      return [v.videoWidth, v.videoHeight, Math.round(v.duration)];)");
    EXPECT_EQ(mp4, json::parse("[320, 240, 2]")) << mp4.dump();

    // Paths known only as texts: the scheme serves a text's address as its path, and the
    // bridge gives the path's own address, which the media element plays.
    for (const auto& [texte, chemin] : chemins_latins) {
      EXPECT_EQ(js(roue, "const r = await fetch(" + json(url_fichier(texte)).dump() +
                             "); return [r.status, (await r.arrayBuffer()).byteLength];"),
                json::array({200, std::filesystem::file_size(chemin)}))
          << texte;
      EXPECT_EQ(js(roue, "return __VIREOL__.urlFichier(" + json(texte).dump() + ");"),
                url_fichier(chemin));
    }
    const auto medias =
        json::array({json::array({"audio", utf8_avec_remplacement(son_latin.string())}),
                     json::array({"video", utf8_avec_remplacement(video_latin.string())})});
    auto joues = js(roue, "const s = []; for (const [genre, texte] of " + medias.dump() + R"() {
        const m = document.createElement(genre); m.muted = true;
        m.preload = 'auto'; m.src = __VIREOL__.urlFichier(texte);
        document.body.append(m);
        await new Promise((ok, ko) => { m.oncanplay = ok;
                                        m.onerror = () => ko(genre + " " + (m.error && m.error.code)); });
        s.push([Math.round(m.duration), m.videoWidth ?? null]);
      }
      return s;)");
    EXPECT_EQ(joues, json::parse("[[2, null], [2, 320]]")) << joues.dump();

    a.quitter(0);
  });
  EXPECT_EQ(code, 0);
}

// At start, the badge's page is asked for once the web process it shares with the wheel's page has
// started the wheel's load: not before (the two asked for at once, before that process was up,
// left one committed and still and the other never started), and without waiting for the wheel's
// page to load (the start then waited for one whole load after the other).
TEST(CoquilleXvfb, PastilleDemandeeDesQueLaRoueCommence) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  dans_la_coquille([](Application& a) {
    struct Releve {
      WebKitWebView* pastille;
      std::vector<std::string> etapes;  // the wheel's load's steps, the badge's page asked or not
    } releve{a.fenetre("pastille")->vue(), {}};
    EXPECT_EQ(webkit_web_view_get_uri(releve.pastille), nullptr);
    const gulong id = g_signal_connect(
        a.fenetre("roue")->vue(), "load-changed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent etape, gpointer d) {
          auto* r = static_cast<Releve*>(d);
          if (etape != WEBKIT_LOAD_STARTED && etape != WEBKIT_LOAD_COMMITTED) return;
          r->etapes.push_back(std::string(etape == WEBKIT_LOAD_STARTED ? "commencée" : "engagée") +
                              (webkit_web_view_get_uri(r->pastille) ? ", pastille demandée" : ""));
        }),
        &releve);
    EXPECT_TRUE(pages_pretes(a, {"roue", "pastille"}));
    g_signal_handler_disconnect(a.fenetre("roue")->vue(), id);
    ASSERT_FALSE(releve.etapes.empty());
    EXPECT_EQ(releve.etapes.front(), "commencée, pastille demandée")
        << testing::PrintToString(releve.etapes);
  });
}

// At start the wheel's page ends its load while the badge's is still under way. The scripts that
// the shell runs in it once loaded (its compositing, the wait for it to listen) come once the
// badge's page has loaded, or ATTENTE_PREMIERS_CHARGEMENTS after the wheel's end when the
// badge's takes longer. Run at once, they held up the badge's load. The wheel's window is then
// loaded as before.
TEST(CoquilleXvfb, ScriptsDeLaRoueApresLeChargementDeLaPastille) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  using namespace std::chrono_literals;
  dans_la_coquille([](Application& a) {
    struct Releve {
      std::optional<gint64> fin_roue;  // µs, monotonic
      bool pastille_chargee = false;
      std::optional<gint64> composition;  // µs after the wheel's end; -1 before it was seen
      bool pastille_avant = false;
      bool roue_prete = false;
    };
    auto r = std::make_shared<Releve>();
    a.fenetre("roue")->apres_premier_chargement([r] { r->fin_roue = g_get_monotonic_time(); });
    a.fenetre("pastille")->apres_premier_chargement([r] { r->pastille_chargee = true; });
    a.fenetre("roue")->sur_composition([r] {
      if (r->composition) return;
      r->composition = r->fin_roue ? g_get_monotonic_time() - *r->fin_roue : -1;
      r->pastille_avant = r->pastille_chargee;
    });
    a.fenetre("roue")->sur_chargement([r] { r->roue_prete = true; });
    ASSERT_TRUE(tests::attendre([&] { return r->roue_prete && r->pastille_chargee; }, 90s,
                                [] { g_main_context_iteration(nullptr, TRUE); }));
    ASSERT_TRUE(r->composition.has_value());
    const auto tolerance = std::chrono::microseconds(ATTENTE_PREMIERS_CHARGEMENTS - 5ms).count();
    EXPECT_TRUE(r->pastille_avant || *r->composition >= tolerance)
        << "composition " << *r->composition << " µs après la fin de la roue, pastille pas chargée";
  });
}

// A page whose first load ends while another window's first load stays stuck (its picture comes
// from a server that never answers) is loaded all the same, ATTENTE_PREMIERS_CHARGEMENTS after
// its end: the shell does not wait for a load that may never end.
TEST(CoquilleXvfb, PageChargeeMalgreUnPremierChargementBloque) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  const char* sources = std::getenv("VIREOL_SOURCES");
  if (!sources) GTEST_SKIP() << "VIREOL_SOURCES absent";
  using namespace std::chrono_literals;
  // Takes connections and never answers.
  Descripteur serveur(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(serveur.ouvert());
  sockaddr_in adresse{};
  adresse.sin_family = AF_INET;
  adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t longueur = sizeof adresse;
  ASSERT_EQ(::bind(serveur.get(), reinterpret_cast<sockaddr*>(&adresse), sizeof adresse), 0);
  ASSERT_EQ(::listen(serveur.get(), 8), 0);
  ASSERT_EQ(::getsockname(serveur.get(), reinterpret_cast<sockaddr*>(&adresse), &longueur), 0);
  tests::DossierTemporaire dossier;
  std::filesystem::copy(std::filesystem::path(sources) / "ui", dossier.chemin(),
                        std::filesystem::copy_options::recursive);
  dossier.ecrire("bloquee.html", "<!doctype html><html><body><img src=\"http://127.0.0.1:" +
                                     std::to_string(ntohs(adresse.sin_port)) +
                                     "/image.png\"></body></html>\n");
  auto pages = empaqueter_dossier(dossier.chemin());
  ASSERT_TRUE(pages.ok()) << pages.erreur();
  auto contexte = construire_contexte(std::move(pages).valeur());
  contexte.securite.politique.clear();  // the picture comes from another origin
  auto creee = Application::creer(std::move(contexte));
  ASSERT_TRUE(creee.ok()) << creee.erreur();
  const int code = creee.valeur()->executer([&](Application& a) {
    [&] {
      ASSERT_TRUE(pages_pretes(a, {"roue", "pastille"}));
      ConfigFenetre config;
      config.label = "bloquee";
      config.page = "bloquee.html";
      config.visible = false;
      auto bloquee = a.creer_fenetre(config);
      ASSERT_TRUE(bloquee.ok()) << bloquee.erreur();
      auto bloquee_finie = std::make_shared<bool>(false);
      bloquee.valeur()->apres_premier_chargement([bloquee_finie] { *bloquee_finie = true; });
      config.label = "autre";
      config.page = "pastille.html";
      auto autre = a.creer_fenetre(config);
      ASSERT_TRUE(autre.ok()) << autre.erreur();
      // Ready with its first document: the load watch, which would end the web process in
      // the end, plays no part.
      SuiviChargements suivi(a, {"autre"});
      struct Releve {
        std::optional<gint64> fin;  // µs, monotonic
        std::optional<gint64> prete;
        bool bloquee_finie = false;
      };
      auto r = std::make_shared<Releve>();
      autre.valeur()->apres_premier_chargement([r] { r->fin = g_get_monotonic_time(); });
      autre.valeur()->sur_chargement([r, bloquee_finie] {
        r->prete = g_get_monotonic_time();
        r->bloquee_finie = *bloquee_finie;
      });
      ASSERT_TRUE(tests::attendre([&] { return r->prete.has_value(); }, 60s,
                                  [] { g_main_context_iteration(nullptr, TRUE); }));
      EXPECT_FALSE(r->bloquee_finie);
      EXPECT_EQ(suivi.fins(), 1u) << testing::PrintToString(suivi.etapes());
      ASSERT_TRUE(r->fin.has_value());
      EXPECT_GE(*r->prete - *r->fin,
                std::chrono::microseconds(ATTENTE_PREMIERS_CHARGEMENTS - 5ms).count());
    }();
    a.quitter(0);
  });
  EXPECT_EQ(code, 0);
}

// The web process of the program's pages ends (the load watch ends it when a page's load
// stalls again after a reload, or it is lost): every page that ran there is loaded anew, in a
// new process, and is ready again. Left alone, each stayed empty for good. The pages are loaded
// one after the other, as at start-up: asked for at once in one process, a page's load has been
// seen to stall, and the rescue that ended the process then ended it again. The wheel's page
// gets back the last state it was sent (its mark painted in the opening's colour): without it,
// a wheel shown out of sight to wait for its page's paint waited for good.
TEST(CoquilleXvfb, PagesRechargeesQuandLeurProcessusWebFinit) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  using namespace std::chrono_literals;
  dans_la_coquille([](Application& a) {
    // Each page ready, and marked in its document.
    ASSERT_TRUE(pages_pretes(a, {"roue", "pastille"}));
    const std::string marque =
        R"(return getComputedStyle(document.querySelector(".marque")).backgroundColor)";
    // Two states sent; the last is the one the page holds.
    for (int ouverture : {0x010203, 0x123456})
      a.emettre_vers("roue", "roue://etat", {{"ouverte", false}, {"ouverture", ouverture}});
    EXPECT_EQ(attendre_egal(a.fenetre("roue"), marque, "rgb(18, 52, 86)"), "rgb(18, 52, 86)");
    SuiviChargements suivi(a, {"roue", "pastille"});
    webkit_web_view_terminate_web_process(a.fenetre("pastille")->vue());
    // New documents (without the mark), ready, and the window takes its events again.
    EXPECT_TRUE(vrai_partout(a, {"roue", "pastille"},
                             R"(return document.documentElement.dataset.pret === "oui"
                                && window.ancienne === undefined;)"));
    EXPECT_EQ(attendre_egal(a.fenetre("roue"), marque, "rgb(18, 52, 86)"), "rgb(18, 52, 86)");
    // Their load callbacks run again (kept by the windows until then: the flags outlive this).
    auto roue_chargee = std::make_shared<bool>(false);
    auto pastille_chargee = std::make_shared<bool>(false);
    a.fenetre("roue")->sur_chargement([roue_chargee] { *roue_chargee = true; });
    a.fenetre("pastille")->sur_chargement([pastille_chargee] { *pastille_chargee = true; });
    tests::attendre([&] { return *roue_chargee && *pastille_chargee; }, 30s,
                    [] { g_main_context_iteration(nullptr, TRUE); });
    EXPECT_TRUE(*roue_chargee);
    EXPECT_TRUE(*pastille_chargee);
    // One page's load, then the other's: neither starts while the other is under way.
    EXPECT_EQ(suivi.fins(), 2u) << testing::PrintToString(suivi.etapes());
    EXPECT_TRUE(suivi.une_a_la_fois()) << testing::PrintToString(suivi.etapes());
  });
}

// A page's load stalls in the web process that the other pages share (the process stopped: it
// never starts the load, and does no work). The load watch asks for it again, then ends the
// process to load it in a new one: it goes first there, and the wheel's and the badge's pages,
// whose documents went with the process, are asked for after it, one at a time, and are ready
// again. Their loads were asked for at once with the rescued one, in the same new process.
TEST(CoquilleXvfb, PageRelanceeChargeeAvantLesAutres) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  using namespace std::chrono_literals;
  dans_la_coquille([](Application& a) {
    ASSERT_TRUE(pages_pretes(a, {"roue", "pastille"}));
    const auto processus = plateforme::temps_processeur_descendants("WebKitWeb");
    ASSERT_EQ(processus.size(), 1u);
    ASSERT_EQ(::kill(pid_t(processus.front().id), SIGSTOP), 0);
    ConfigFenetre config;
    config.label = "essai";
    config.page = "pastille.html";
    config.visible = false;
    ASSERT_TRUE(a.creer_fenetre(config).ok());
    SuiviChargements suivi(a, {"roue", "pastille", "essai"});
    const bool tous = tests::attendre([&] { return suivi.fins() >= 3; }, 120s,
                                      [] { g_main_context_iteration(nullptr, TRUE); });
    ::kill(pid_t(processus.front().id), SIGCONT);
    ASSERT_TRUE(tous) << testing::PrintToString(suivi.etapes());
    EXPECT_EQ(suivi.etapes().front(), "essai+") << testing::PrintToString(suivi.etapes());
    EXPECT_TRUE(suivi.une_a_la_fois()) << testing::PrintToString(suivi.etapes());
    EXPECT_TRUE(pages_pretes(a, {"roue", "pastille", "essai"}));
  });
}

// The engine may say a page has loaded before its module has listened. A page that says in its
// markup that it marks itself ready gets an event sent from its load on once it listens (this
// one's module listens only after a wait): the badge's job sent just as its page loaded was lost,
// and its window waited out of sight for good.
TEST(CoquilleXvfb, EvenementEnvoyeALaFinDuChargementAttendQueLaPageEcoute) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  const char* sources = std::getenv("VIREOL_SOURCES");
  if (!sources) GTEST_SKIP() << "VIREOL_SOURCES absent";
  tests::DossierTemporaire dossier;
  std::filesystem::copy(std::filesystem::path(sources) / "ui", dossier.chemin(),
                        std::filesystem::copy_options::recursive);
  dossier.ecrire("lente.html", R"(<!doctype html>
<html lang="fr" data-pret="non"><head><meta charset="utf-8">
<script type="module" src="/lente.js"></script></head><body></body></html>
)");
  dossier.ecrire("lente.js", R"(window.recus = [];
await new Promise((r) => setTimeout(r, 300));
window.__VIREOL__.ecouter("test://etat", (charge) => window.recus.push(charge.n));
document.documentElement.dataset.pret = "oui";
)");
  auto pages = empaqueter_dossier(dossier.chemin());
  ASSERT_TRUE(pages.ok()) << pages.erreur();
  auto creee = Application::creer(construire_contexte(std::move(pages).valeur()));
  ASSERT_TRUE(creee.ok()) << creee.erreur();
  auto& app = *creee.valeur();
  int code = app.executer([&](Application& a) {
    [&] {
      ConfigFenetre config;
      config.label = "lente";
      config.page = "lente.html";
      config.visible = false;
      auto creee_fenetre = a.creer_fenetre(config);
      ASSERT_TRUE(creee_fenetre.ok()) << creee_fenetre.erreur();
      Fenetre* lente = creee_fenetre.valeur();
      // Sent as soon as the engine says the page has loaded, once the shell has heard it.
      struct Envoi {
        Application* app;
        int envois = 0;
      } envoi{&a};
      gulong id = g_signal_connect(
          lente->vue(), "load-changed",
          G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent etape, gpointer d) {
            auto* e = static_cast<Envoi*>(d);
            if (etape != WEBKIT_LOAD_FINISHED || e->envois++ > 0) return;
            e->app->emettre_vers("lente", "test://etat", {{"n", 1}});
          }),
          &envoi);
      EXPECT_EQ(attendre_egal(lente, "return window.recus ?? null;", json::array({1})), json::array({1}));
      EXPECT_EQ(envoi.envois, 1);
      g_signal_handler_disconnect(lente->vue(), id);
    }();
    a.quitter(0);
  });
  EXPECT_EQ(code, 0);
}

// What comes late: a page's reply after its caller's deadline stays with that call (it never
// lands in a later call's result), and what was posted to the loop of an application that is
// gone never runs in a loop turned afterwards.
TEST(CoquilleXvfb, ReponsesEtAppelsTardifs) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  using namespace std::chrono_literals;
  bool appel_tardif = false;
  {
    auto creee = Application::creer(construire_contexte(pages_du_programme()));
    ASSERT_TRUE(creee.ok()) << creee.erreur();
    auto& app = *creee.valeur();
    int code = app.executer([&](Application& a) {
      // A failed assertion leaves this body, and the loop still ends.
      [&] {
        Fenetre* roue = a.fenetre("roue");
        ASSERT_NE(roue, nullptr);
        // The web process may be slow to start on a loaded machine.
        const std::string charge = "return typeof window.__VIREOL__ === 'object';";
        ASSERT_TRUE(tests::attendre([&] { return js(roue, charge) == true; }, 90s));
        // Two calls from the same place: the first one's reply comes while the second waits.
        const std::pair<const char*, std::chrono::milliseconds> appels[] = {
            {"await new Promise((r) => setTimeout(r, 300)); return 'premier';", 20ms},
            {"await new Promise((r) => setTimeout(r, 1500)); return 'second';", 30s}};
        std::vector<json> recus;
        for (const auto& [corps, delai] : appels) recus.push_back(tests::script_page(roue, corps, delai));
        EXPECT_TRUE(recus[0].contains("delai_depasse")) << recus[0].dump();
        EXPECT_EQ(recus[1], "second");
      }();
      a.quitter(0);
    });
    EXPECT_EQ(code, 0);
    app.sur_boucle([&appel_tardif] { appel_tardif = true; });
    // A wait for the loop once it has ended, from another thread or from the pool while the
    // application goes: it returns, its closure dropped.
    bool attente_servie = false;
    std::thread([&] { app.sur_boucle_attendre([&] { attente_servie = true; }); }).join();
    EXPECT_FALSE(attente_servie);
    (void)app.pool().lancer([&app, &attente_servie] {
      std::this_thread::sleep_for(100ms);
      app.sur_boucle_attendre([&] { attente_servie = true; });
    });
    creee.valeur().reset();
    EXPECT_FALSE(attente_servie);
  }
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_FALSE(appel_tardif);
}

}  // namespace
}  // namespace vireol
