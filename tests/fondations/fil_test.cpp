#include "commun/fil.hpp"

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commun/fixtures.hpp"

namespace vireol {
namespace {

// The work runs on the new thread, which carries the given name cut to what the system keeps.
TEST(Fil, TravailSurUnFilNomme) {
  for (const std::string nom : {"vireol-maj", "vireol-un-nom-bien-trop-long"}) {
    std::string vu;
    std::thread::id fil;
    auto t = demarrer_fil(nom, [&] {
      char tampon[16] = {};
      pthread_getname_np(pthread_self(), tampon, sizeof tampon);
      vu = tampon;
      fil = std::this_thread::get_id();
    });
    t.join();
    EXPECT_EQ(vu, nom.substr(0, 15));
    EXPECT_NE(fil, std::this_thread::get_id());
  }
}

std::size_t pile_du_fil() {
  pthread_attr_t a;
  std::size_t pile = 0;
  pthread_getattr_np(pthread_self(), &a);
  pthread_attr_getstacksize(&a, &pile);
  pthread_attr_destroy(&a);
  return pile;
}

std::size_t pile_par_defaut() {
  pthread_attr_t a;
  std::size_t pile = 0;
  pthread_getattr_default_np(&a);
  pthread_attr_getstacksize(&a, &pile);
  pthread_attr_destroy(&a);
  return pile;
}

// A stack size asked for is the new thread's, and only its: the default for the threads started
// later is the one there was before. A size the system refuses is an error, not a thread.
TEST(Fil, PileDemandee) {
  constexpr std::size_t pile = 24 * 1024 * 1024;
  const std::size_t defaut = pile_par_defaut();
  ASSERT_LT(defaut, pile);
  std::size_t vue = 0;
  demarrer_fil("vireol-t-pile", [&] { vue = pile_du_fil(); }, OptionsFil{.pile = pile}).join();
  EXPECT_GE(vue, pile);
  EXPECT_EQ(pile_par_defaut(), defaut);

  bool lance = false;
  auto refuse = essayer_fil("vireol-t-pile", [&] { lance = true; }, OptionsFil{.pile = 1});
  ASSERT_FALSE(refuse.ok());
  EXPECT_EQ(refuse.erreur(), EINVAL);
  EXPECT_FALSE(lance);
}

bool nomme(const std::vector<std::string>& noms, const std::string& nom) {
  return std::find(noms.begin(), noms.end(), nom) != noms.end();
}

// Each way a thread of the set waits is cut short by the stop: a sleep of an hour, a wait on the
// token, a poll of the stop descriptor. The stop returns once all three have ended; nothing
// starts after it.
TEST(FilsEnCours, ArretReveilleChaqueAttenteEtJoint) {
  FilsEnCours fils;
  std::latch en_attente(3);
  std::atomic<int> reveilles{0};
  ASSERT_TRUE(fils.lancer("vireol-t-dormir", [&] {
    en_attente.count_down();
    if (!fils.dormir(std::chrono::hours(1))) ++reveilles;
  }));
  ASSERT_TRUE(fils.lancer("vireol-t-jeton", [&] {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock verrou(m);
    en_attente.count_down();
    if (!cv.wait(verrou, fils.jeton(), [] { return false; })) ++reveilles;
  }));
  ASSERT_TRUE(fils.lancer("vireol-t-poll", [&] {
    en_attente.count_down();
    pollfd p{fils.descripteur_arret(), POLLIN, 0};
    if (::poll(&p, 1, -1) == 1) ++reveilles;
  }));
  en_attente.wait();
  EXPECT_EQ(fils.en_cours(), 3u);
  const auto avant = fils_nommes_vivants();
  for (const char* nom : {"vireol-t-dormir", "vireol-t-jeton", "vireol-t-poll"})
    EXPECT_TRUE(nomme(avant, nom)) << nom;

  tests::fini_avant(std::chrono::seconds(10), "FilsEnCours::arreter", [&] { fils.arreter(); });
  EXPECT_EQ(reveilles.load(), 3);
  EXPECT_EQ(fils.en_cours(), 0u);
  for (const auto& nom : fils_nommes_vivants())
    EXPECT_EQ(nom.rfind("vireol-t-", 0), std::string::npos) << nom;

  bool lance = false;
  EXPECT_FALSE(fils.lancer("vireol-t-tard", [&] { lance = true; }));
  EXPECT_FALSE(fils.dormir(std::chrono::hours(1)));
  EXPECT_FALSE(lance);
}

// Many short pieces of work: each runs once, on its own named thread, and is joined once it has
// ended, with no further start nor the set's end; the set's end leaves none behind.
TEST(FilsEnCours, ChaqueTravailUneFoisPuisJoint) {
  std::atomic<int> faits{0};
  {
    FilsEnCours fils;
    for (int i = 0; i < 64; ++i)
      ASSERT_TRUE(fils.lancer("vireol-t-court", [&] {
        char nom[16] = {};
        pthread_getname_np(pthread_self(), nom, sizeof nom);
        if (std::string(nom) == "vireol-t-court") ++faits;
      }));
    tests::fini_avant(std::chrono::seconds(10), "la récolte des fils finis", [&] {
      while (faits.load() < 64 || fils.en_cours() > 0) std::this_thread::yield();
    });
  }
  EXPECT_EQ(faits.load(), 64);
  EXPECT_FALSE(nomme(fils_nommes_vivants(), "vireol-t-court"));
  EXPECT_FALSE(nomme(fils_nommes_vivants(), "vireol-fils"));
}

// A thread waiting for its wake-up: started once, a second start refused while it runs; the
// stop wakes it and returns once it has ended; no start after the stop, even with no thread.
TEST(FilArretable, UnDepartPuisArretQuiReveilleEtJoint) {
  std::mutex m;
  std::condition_variable cv;
  bool reveille = false;
  std::atomic<bool> fini{false};
  auto depart = [&]() -> FilArretable::Depart {
    return {std::thread([&] {
              std::unique_lock verrou(m);
              cv.wait(verrou, [&] { return reveille; });
              fini = true;
            }),
            [&] {
              std::lock_guard verrou(m);
              reveille = true;
              cv.notify_one();
            }};
  };
  int appels = 0;
  auto compte = [&] {
    ++appels;
    return depart();
  };
  {
    FilArretable fil;
    EXPECT_EQ(fil.demarrer(compte), FilArretable::Issue::demarre);
    EXPECT_EQ(fil.demarrer(compte), FilArretable::Issue::deja_en_cours);
    tests::fini_avant(std::chrono::seconds(10), "FilArretable::arreter", [&] { fil.arreter(); });
    EXPECT_TRUE(fini.load());
    EXPECT_EQ(fil.demarrer(compte), FilArretable::Issue::arrete);
    EXPECT_EQ(appels, 1);
  }

  // The destructor stops it all the same; never started, it refuses a start once stopped.
  reveille = false;
  fini = false;
  tests::fini_avant(std::chrono::seconds(10), "~FilArretable", [&] {
    FilArretable fil;
    ASSERT_EQ(fil.demarrer(depart), FilArretable::Issue::demarre);
  });
  EXPECT_TRUE(fini.load());
  FilArretable jamais;
  jamais.arreter();
  EXPECT_EQ(jamais.demarrer(compte), FilArretable::Issue::arrete);
  EXPECT_EQ(appels, 1);
}

}  // namespace
}  // namespace vireol
