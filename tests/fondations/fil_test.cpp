#include "commun/fil.hpp"

#include <pthread.h>

#include <string>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vireol
