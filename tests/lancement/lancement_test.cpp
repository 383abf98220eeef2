/*
 * Checks two steps of the launch: the scan of the arguments for the menu registration switches,
 * and the creation of the application context on a separate thread. The scan is tested from a
 * table. The thread is tested with one callback that returns a context and one that throws.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

#include "lancement/lancement.hpp"

namespace vireol {
namespace {

TEST(Lancement, InterrupteursDuMenu) {
  using V = std::vector<std::string>;
  // No value means neither switch was found. With both present the answer is true in either order,
  // so --inscrire-menu wins whatever its position. Only a whole, case-exact argument counts.
  const std::vector<std::pair<V, std::optional<bool>>> cas{
      {{"/usr/bin/vireol"}, std::nullopt},
      {{"/usr/bin/vireol", "--inscrire-menu"}, true},
      {{"/usr/bin/vireol", "--desinscrire-menu"}, false},
      {{"/usr/bin/vireol", "--desinscrire-menu", "--inscrire-menu"}, true},
      {{"/usr/bin/vireol", "--inscrire-menu", "--desinscrire-menu"}, true},
      {{"/usr/bin/vireol", "--roue", "/tmp/a", "--desinscrire-menu"}, false},
      {{"--inscrire-menu"}, true},  // the program path is scanned too
      {{"/usr/bin/vireol", "--Inscrire-menu", "--DESINSCRIRE-MENU"}, std::nullopt},
      {{"/usr/bin/vireol", "--inscrire-menu=1", " --inscrire-menu", "-inscrire-menu"},
       std::nullopt},
  };
  for (const auto& [arguments, attendu] : cas)
    EXPECT_EQ(interrupteur_menu(arguments), attendu) << arguments.back();
}

TEST(Lancement, ContexteSurUnFilDeHuitMio) {
  std::size_t pile = 0;
  // pile is written on the other thread and read after the call, which works only because
  // contexte_sur_fil waits for its callback.
  auto r = contexte_sur_fil([&] {
    pthread_attr_t a;
    pthread_getattr_np(pthread_self(), &a);
    pthread_attr_getstacksize(&a, &pile);
    pthread_attr_destroy(&a);
    ContexteApplication c;
    c.nom_produit = "Vireol";
    return c;
  });
  ASSERT_TRUE(r.ok()) << r.erreur();
  EXPECT_EQ(r.valeur().nom_produit, "Vireol");
  EXPECT_GE(pile, std::size_t(8 * 1024 * 1024));

  // An exception leaving a thread's function would end the process, so it has to come back as an
  // error carrying its what() text.
  auto e = contexte_sur_fil([]() -> ContexteApplication { throw std::runtime_error("page absente"); });
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.erreur(), "le contexte généré a échoué pendant sa création : page absente");
}

}  // namespace
}  // namespace vireol
