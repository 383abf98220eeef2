#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "commun/fixtures.hpp"
#include "plateforme/processus.hpp"

namespace vireol {
namespace {

using namespace std::chrono_literals;

// A process that names itself and keeps a processor busy until it is killed.
[[noreturn]] void travailler(const char* nom) {
  ::prctl(PR_SET_NAME, nom);
  volatile unsigned long tours = 0;
  for (;;) tours = tours + 1;
}

// The load watch tells a slow web process from a stalled one by the processor time the web
// engine's processes use: children and their own children count, by their name only, each on
// its own with what tells it from a later process given its id.
TEST(TravailDescendants, CompteLesDescendantsDuNomDonne) {
  const pid_t enfant = ::fork();
  ASSERT_GE(enfant, 0);
  ::setpgid(enfant, enfant);  // both sides: whichever runs first, the group exists before the kill
  if (enfant == 0) {
    ::setpgid(0, 0);
    if (::fork() == 0) travailler("EssaiPetitFils");
    travailler("EssaiFils");
  }
  auto seul = [](const char* prefixe) {
    const auto r = plateforme::temps_processeur_descendants(prefixe);
    return r.size() == 1 ? r.front() : plateforme::TempsProcessus{};
  };
  EXPECT_TRUE(tests::attendre(
      [&] { return seul("EssaiFils").ms >= 200 && seul("EssaiPetit").ms >= 200; }, 60s));
  const auto fils = seul("EssaiFils"), petit_fils = seul("EssaiPetit");
  EXPECT_EQ(fils.id, enfant);
  EXPECT_NE(petit_fils.id, enfant);
  EXPECT_NE(petit_fils.id, 0);
  EXPECT_GT(fils.depart, 0u);
  EXPECT_GE(petit_fils.depart, fils.depart);
  EXPECT_TRUE(plateforme::temps_processeur_descendants("Absent").empty());
  ::kill(-enfant, SIGKILL);  // the grandchild with it
  ::waitpid(enfant, nullptr, 0);
}

}  // namespace
}  // namespace vireol
