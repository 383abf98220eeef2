/*
 * Checks the parts of the shell that need no real window: single replies to a page, the messages
 * and scripts exchanged with it, event listeners, states kept one per type, the blocking pool and
 * the built context. Work meant for the main loop goes through a queue the test drains by hand, so
 * what happens before and after a turn can be told apart. The pool test holds its threads on flags
 * rather than on delays, which makes the order of its steps matter.
 */
#include <atomic>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "application_config/contexte.hpp"
#include "coquille_commun/execution.hpp"
#include "coquille_commun/pont.hpp"

namespace vireol {
namespace {

using nlohmann::ordered_json;

// A main loop made of a queue that the test drains.
struct BoucleFactice {
  // Guards `file`: a reply may be posted from another thread while the test's thread drains the
  // queue.
  std::mutex m;
  std::vector<std::function<void()>> file;
  // The function returned keeps `this`, so the loop must outlive every replier made with it.
  PosteurBoucle posteur() {
    return [this](std::function<void()> f) {
      std::lock_guard v(m);
      file.push_back(std::move(f));
    };
  }
  void tourner() {
    std::vector<std::function<void()>> a;
    {
      std::lock_guard v(m);
      // The queue is emptied under the lock but run outside it: a function that posts again would
      // otherwise lock `m` twice. What it posts waits for the next turn.
      a.swap(file);
    }
    for (auto& f : a) f();
  }
};

TEST(Repondeur, UneSeuleReponseLivreeSurLaBoucle) {
  BoucleFactice boucle;
  std::vector<std::string> livrees;
  {
    RepondeurUnique r([&](const ordered_json& e) { livrees.push_back(e.dump()); },
                      boucle.posteur());
    // The copies share one right to reply: once `copie` has answered from its thread, `r` is
    // refused, and the destruction of both adds no rejection.
    auto copie = r;
    std::thread([copie] { copie.ok({{"a", 1}}); }).join();
    EXPECT_FALSE(r.repondre(false, "trop tard"));
    EXPECT_TRUE(livrees.empty());  // not before the main loop runs
  }
  boucle.tourner();
  EXPECT_EQ(livrees, std::vector<std::string>{R"({"ok":{"a":1}})"});

  // A replier destroyed without an answer posts a rejection itself, so the caller is not left
  // waiting. The inner braces end its life before the loop turns.
  livrees.clear();
  { RepondeurUnique oublie([&](const ordered_json& e) { livrees.push_back(e.dump()); },
                           boucle.posteur()); }
  boucle.tourner();
  EXPECT_EQ(livrees, std::vector<std::string>{R"({"rejet":"la commande n'a pas répondu"})"});
}

TEST(Pont, MessagesDesPages) {
  auto m = lire_message_page(R"({"commande":"infos","args":{"chemin":"/a"}})");
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m.valeur().commande, "infos");
  EXPECT_EQ(m.valeur().args["chemin"], "/a");
  // "-0" stays a float, as the argument decoders expect.
  auto zero = lire_message_page(R"({"commande":"x","args":{"n":-0}})");
  ASSERT_TRUE(zero.ok());
  EXPECT_TRUE(zero.valeur().args["n"].is_number_float());
  // Missing arguments become an object, while arguments of another kind, such as the array below,
  // are refused.
  auto sans = lire_message_page(R"({"commande":"x"})");
  ASSERT_TRUE(sans.ok());
  EXPECT_TRUE(sans.valeur().args.is_object());
  for (const char* mauvais : {"42", "{}", R"({"commande":1})", R"({"commande":"x","args":[1]})",
                              "pas du json"})
    EXPECT_FALSE(lire_message_page(mauvais).ok()) << mauvais;
  // The script tests `window.__VIREOL__` first, so it does nothing in a page that lacks it.
  EXPECT_EQ(script_evenement("vireol://fin", ordered_json{{"tache", 3}}),
            R"(window.__VIREOL__ && window.__VIREOL__.recevoir("vireol://fin", {"tache":3});)");
  // The quote inside the label must come out escaped, or it would end the JavaScript string early.
  EXPECT_NE(script_pont("outil-\"1").find(R"(label: "outil-\"1")"), std::string::npos);
  // A path known only as text: its address given as pairs (no object key of the page's).
  EXPECT_NE(script_pont("outil-1", {{"/a\xEF\xBF\xBD", "fichier://localhost/a%E9"}})
                .find("new Map([[\"/a\xEF\xBF\xBD\",\"fichier://localhost/a%E9\"]]);"),
            std::string::npos);
}

TEST(Pool, PaniqueAuMessageNonUtf8) {
  // A lone E9 byte is not valid UTF-8 and becomes U+FFFD (EF BF BD). The literal is cut after it
  // because "f" and "a" are hex digits and would extend the escape.
  auto texte = texte_panique(7, std::make_exception_ptr(std::runtime_error("d\xE9" "faut")));
  EXPECT_EQ(texte, "task 7 panicked with message \"d\xEF\xBF\xBD" "faut\"");
}

TEST(Evenements, NomsEtEcouteursEnProcessus) {
  for (const char* bon : {"vireol://progression", "roue://etat", "a_b-c/d:e9"})
    EXPECT_TRUE(nom_evenement_valide(bon)) << bon;
  for (const char* mauvais : {"", "a b", "é", "x.y", "a\"b"})
    EXPECT_FALSE(nom_evenement_valide(mauvais)) << mauvais;

  EcouteursEvenements e;
  std::vector<std::string> recus;
  auto fil = std::this_thread::get_id();
  auto id = e.ecouter("vireol://pause", [&](const std::string& c) {
    EXPECT_EQ(std::this_thread::get_id(), fil);  // synchronous, on the emitting thread
    recus.push_back(c);
  });
  // A listener may add or remove listeners while it is called.
  e.ecouter("vireol://pause", [&](const std::string&) { e.retirer(id); });
  e.emettre("vireol://pause", "true");
  e.emettre("vireol://autre", "1");
  // By now the recording listener is gone: only the remover is left, and it removes an id already
  // removed. Hence the single "true" below.
  e.emettre("vireol://pause", "false");
  EXPECT_EQ(recus, std::vector<std::string>{"true"});
}

struct Compteur {
  explicit Compteur(int v) : valeur(v) {}
  std::mutex m;  // not movable: built in place
  int valeur;
};

TEST(Etats, UnParType) {
  EtatsGeres etats;
  EXPECT_EQ(etats.obtenir<Compteur>(), nullptr);
  EXPECT_TRUE(etats.gerer<Compteur>(1));
  // A second value of the same type is refused and the first stays, so `valeur` is still 1 below.
  EXPECT_FALSE(etats.gerer<Compteur>(2));
  ASSERT_NE(etats.obtenir<Compteur>(), nullptr);
  EXPECT_EQ(etats.obtenir<Compteur>()->valeur, 1);
  EXPECT_TRUE(etats.gerer<std::string>("x"));
}

TEST(Pool, ValeursPaniquesEtAnnulations) {
  auto pool = std::make_unique<PoolBloquant>(2);
  auto a = pool->lancer([] { return 6 * 7; });
  auto b = pool->lancer([]() -> int { throw std::runtime_error("boum \"x\""); });
  // What is thrown is not an exception with a text, so the error names the task and gives no
  // message.
  auto c = pool->lancer([] { throw 3; });
  auto v = pool->lancer([] {});
  EXPECT_EQ(a.attendre().valeur(), 42);
  EXPECT_EQ(b.attendre().erreur(),
            "task " + std::to_string(b.id()) + R"( panicked with message "boum \"x\"")");
  EXPECT_EQ(c.attendre().erreur(), "task " + std::to_string(c.id()) + " panicked");
  EXPECT_TRUE(v.attendre().ok());

  // Blocking work runs side by side, beyond the number of idle threads.
  std::atomic<int> ensemble{0};
  std::atomic<bool> liberer{false};
  // It holds its thread until `liberer` is set, so `ensemble` reaches 2 only if both jobs run at
  // the same time.
  auto bloque = [&] {
    ++ensemble;
    while (!liberer) std::this_thread::yield();
  };
  auto t1 = pool->lancer(bloque);
  auto t2 = pool->lancer(bloque);
  while (ensemble < 2) std::this_thread::yield();
  auto t3 = pool->lancer([] { return 1; });  // both threads busy: it waits in the queue
  pool->lancer([] {});
  // Done on another thread because the destruction waits for `t1` and `t2`, which end only when
  // this thread sets `liberer`.
  std::thread fin([&] { pool.reset(); });  // cancels what is queued, waits for what runs
  while (!t3.prete()) std::this_thread::yield();  // both threads are busy: only a cancellation
  // Set only once `t3` is ready: earlier, a freed thread could take `t3` from the queue and return
  // 1 instead of a cancellation.
  liberer = true;
  fin.join();
  // The results are read after the pool is gone: a task's handle does not depend on it.
  EXPECT_TRUE(t1.attendre().ok());
  EXPECT_TRUE(t2.attendre().ok());
  EXPECT_EQ(t3.attendre().erreur(), "task " + std::to_string(t3.id()) + " was cancelled");
}

TEST(Contexte, FenetresIdentiteEtMiseAJour) {
  int demandes = 0;
  SourceIcone source{[] { return 48; }, [] { return 0; },
                     [&](int l, int h) {
                       ++demandes;
                       return dessiner_icone_programme(l, h);
                     }};
  auto c = construire_contexte(PagesEmbarquees(), source);
  EXPECT_EQ(c.nom_produit, "Vireol");
  EXPECT_EQ(c.version, "0.2.2");
  EXPECT_EQ(c.identifiant, "fr.tervalo.vireol");
  // Fatal on failure, since the two windows are then taken by index.
  ASSERT_EQ(c.fenetres.size(), 2u);
  const auto& roue = c.fenetres[0];
  const auto& pastille = c.fenetres[1];
  EXPECT_EQ(roue.label, "roue");
  EXPECT_EQ(roue.page, "roue.html");
  EXPECT_EQ(roue.largeur, 300);
  EXPECT_EQ(roue.hauteur, 300);
  EXPECT_EQ(pastille.label, "pastille");
  EXPECT_EQ(pastille.page, "pastille.html");
  EXPECT_EQ(pastille.largeur, 260);
  EXPECT_EQ(pastille.hauteur, 56);
  for (const auto& f : c.fenetres) {
    EXPECT_FALSE(f.visible);
    EXPECT_FALSE(f.focusable);
    EXPECT_FALSE(f.focus_a_la_creation);
    EXPECT_TRUE(f.transparent);
    EXPECT_FALSE(f.decorations);
    EXPECT_TRUE(f.toujours_dessus);
    EXPECT_TRUE(f.sans_barre_des_taches);
    EXPECT_FALSE(f.redimensionnable);
  }
  EXPECT_FALSE(roue.depot_fichiers);
  EXPECT_TRUE(pastille.depot_fichiers);
  EXPECT_NE(c.securite.politique.find("script-src 'self';"), std::string::npos);

  const auto& maj = c.plugins["updater"];
  ASSERT_EQ(maj["endpoints"].size(), 1u);
  auto adresse = maj["endpoints"][0].get<std::string>();
  EXPECT_EQ(adresse.rfind("https://", 0), 0u);
  // 19 is the length of "/vireol/latest.json"; the two must change together.
  EXPECT_EQ(adresse.substr(adresse.size() - 19), "/vireol/latest.json");
  EXPECT_EQ(maj["pubkey"].get<std::string>().size(), 152u);
  EXPECT_EQ(maj["windows"]["installMode"], "passive");
  // The dump starts with a brace and a quote, so a first key begins at position 2.
  EXPECT_EQ(maj.dump().find("endpoints"), 2u);  // first key

  // Building the context draws the icon once.
  EXPECT_EQ(demandes, 1);
  ASSERT_TRUE(c.icone_fenetre.has_value());
  EXPECT_EQ(c.icone_fenetre->largeur, 48u);
  EXPECT_EQ(c.icone_fenetre->hauteur, 32u);  // 0 reported: 32
  // Four bytes for each pixel: 48 × 32 × 4 = 6144.
  EXPECT_EQ(c.icone_fenetre->pixels.size(), 48u * 32u * 4u);
  EXPECT_EQ(c.paquet.description, "Vireol, la roue de conversion de fichiers par glisser-déposer");
  ASSERT_NE(c.pages, nullptr);

  // A drawing that fails leaves the context without a window icon; the context is still built.
  SourceIcone echoue{[] { return 32; }, [] { return 32; },
                     [](int, int) { return std::optional<ImageRgba>(); }};
  EXPECT_FALSE(construire_contexte(PagesEmbarquees(), echoue).icone_fenetre.has_value());
}

}  // namespace
}  // namespace vireol
