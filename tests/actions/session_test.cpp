#include "plateforme/linux/session.hpp"

#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "commun/descripteur.hpp"
#include "commun/fixtures.hpp"

namespace vireol {
namespace {

// A child waited for: its status once it ends. With the stop descriptor readable first, the
// wait returns none at once and leaves the child running.
TEST(AttendreFin, StatutOuArret) {
  Descripteur arret(::eventfd(0, EFD_CLOEXEC));
  ASSERT_TRUE(arret.ouvert());
  const std::vector<std::string> env{"PATH=/usr/bin:/bin"};

  auto court = demarrer_en_session("/bin/sh", {"-c", "exit 3"}, env);
  ASSERT_TRUE(court.ok());
  auto fin = attendre_fin(court.valeur(), arret.get());
  ASSERT_TRUE(fin.ok());
  ASSERT_TRUE(fin.valeur());
  EXPECT_TRUE(WIFEXITED(*fin.valeur()));
  EXPECT_EQ(WEXITSTATUS(*fin.valeur()), 3);

  auto long_ = demarrer_en_session("/bin/sleep", {"300"}, env);
  ASSERT_TRUE(long_.ok());
  const pid_t pid = long_.valeur();
  const uint64_t un = 1;
  ASSERT_EQ(::write(arret.get(), &un, sizeof un), static_cast<ssize_t>(sizeof un));
  Resultat<std::optional<int>, int> arretee = echec(0);
  tests::fini_avant(std::chrono::seconds(10), "attendre_fin",
                    [&] { arretee = attendre_fin(pid, arret.get()); });
  ASSERT_TRUE(arretee.ok());
  EXPECT_FALSE(arretee.valeur());
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "laissé en cours";
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace vireol
