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
// engine's processes use: children and their own children count, by their name only.
TEST(TravailDescendants, CompteLesDescendantsDuNomDonne) {
  const pid_t enfant = ::fork();
  ASSERT_GE(enfant, 0);
  ::setpgid(enfant, enfant);  // both sides: whichever runs first, the group exists before the kill
  if (enfant == 0) {
    ::setpgid(0, 0);
    if (::fork() == 0) travailler("EssaiPetitFils");
    travailler("EssaiFils");
  }
  (void)tests::attendre(
      [] {
        return plateforme::temps_processeur_descendants("EssaiFils") >= 200 &&
               plateforme::temps_processeur_descendants("EssaiPetit") >= 200;
      },
      60s);
  EXPECT_GE(plateforme::temps_processeur_descendants("EssaiFils"), 200u);
  EXPECT_GE(plateforme::temps_processeur_descendants("EssaiPetit"), 200u);
  EXPECT_EQ(plateforme::temps_processeur_descendants("Absent"), 0u);
  ::kill(-enfant, SIGKILL);  // the grandchild with it
  ::waitpid(enfant, nullptr, 0);
}

}  // namespace
}  // namespace vireol
