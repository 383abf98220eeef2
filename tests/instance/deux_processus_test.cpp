// Real processes: an owner with its watcher, and later launches handing their requests over.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "commun/decouper.hpp"
#include "commun/fixtures.hpp"

extern char** environ;

namespace vireol {
namespace {

using tests::DossierTemporaire;
using V = std::vector<std::string>;

// A running copy of the helper, its standard output read through a pipe.
class Lanceur {
 public:
  Lanceur(const std::filesystem::path& execution, const V& arguments) {
    std::vector<std::string> env{"XDG_RUNTIME_DIR=" + execution.string()};
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0) env.emplace_back(*e);
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    V args{VIREOL_LANCEUR_INSTANCE};
    args.insert(args.end(), arguments.begin(), arguments.end());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int tube[2];
    if (::pipe2(tube, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, tube[1], 1);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(tube[1]);
    sortie_ = ::fdopen(tube[0], "r");
  }
  ~Lanceur() {
    if (pid_ > 0) fin();
    if (sortie_) std::fclose(sortie_);
  }

  // The next line of its output, without the line feed; none at its end.
  std::optional<std::string> ligne() {
    char* brut = nullptr;
    size_t taille = 0;
    ssize_t n = ::getline(&brut, &taille, sortie_);
    std::optional<std::string> r;
    if (n >= 0) r = std::string(brut, n > 0 && brut[n - 1] == '\n' ? n - 1 : n);
    std::free(brut);
    return r;
  }

  int fin() {
    int statut = 0;
    ::waitpid(pid_, &statut, 0);
    pid_ = -1;
    return WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
  }

 private:
  pid_t pid_ = -1;
  std::FILE* sortie_ = nullptr;
};

struct Issue {
  int code;
  V sortie;
};

Issue lancer(const std::filesystem::path& execution, const V& arguments) {
  Lanceur l(execution, arguments);
  V sortie;
  while (auto s = l.ligne()) sortie.push_back(*s);
  return {l.fin(), sortie};
}

TEST(DeuxProcessus, LesLancementsSuivantsPassentLeurDemandeAuProprietaire) {
  DossierTemporaire execution;
  const auto demandes = execution / "vireol" / "Vireol-demandes";
  Lanceur proprietaire(execution.chemin(), {"proprietaire", "3"});
  ASSERT_EQ(proprietaire.ligne(), "pret");

  // Later launches with a request hand it over and end at once with 0, printing nothing.
  Issue menu = lancer(execution.chemin(), {"--menu", "convertir", "png", "/photos/a b.jpg"});
  EXPECT_EQ(menu.code, 0);
  EXPECT_TRUE(menu.sortie.empty());
  Issue menu2 = lancer(execution.chemin(), {"--menu", "convertir", "png", "/photos/c.jpg"});
  EXPECT_EQ(menu2.code, 0);
  // A launch without a request becomes a second full instance, without a watcher.
  Issue sans = lancer(execution.chemin(), {"bonjour"});
  EXPECT_EQ(sans.code, 2);
  EXPECT_EQ(sans.sortie, V{"complet"});
  Issue roue = lancer(execution.chemin(), {"--roue", "/bureau"});
  EXPECT_EQ(roue.code, 0);

  // The two conversions come merged or one by one, in the order of the launches.
  V png, roues;
  while (auto l = proprietaire.ligne()) {
    auto morceaux = decouper_chaine(*l, '\t');
    auto& dest = morceaux[0] == "roue" ? roues : png;
    if (morceaux[0] != "roue") {
      EXPECT_EQ(morceaux[0], "menu convertir png");
    }
    dest.insert(dest.end(), morceaux.begin() + 1, morceaux.end());
  }
  EXPECT_EQ(proprietaire.fin(), 0);
  EXPECT_EQ(png, (V{"/photos/a b.jpg", "/photos/c.jpg"}));
  EXPECT_EQ(roues, V{"/bureau"});
  EXPECT_TRUE(std::filesystem::is_empty(demandes));

  // The owner gone, the next launch with a request becomes the owner itself.
  Issue seul = lancer(execution.chemin(), {"--roue", "/x"});
  EXPECT_EQ(seul.code, 2);
  EXPECT_TRUE(std::filesystem::is_empty(demandes));
}

}  // namespace
}  // namespace vireol
