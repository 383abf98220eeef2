#include "outils/entrees.hpp"

#include <gtest/gtest.h>

#include <set>

#include "catalogue/registre_outils.hpp"

namespace vireol {
namespace {

// The program's table has an engine for exactly the tools the dispatch hands on as they are.
TEST(EntreesOutils, UnMoteurParOutilDirect) {
  std::set<std::string> attendus, presents;
  for (const auto& f : registre::outils)
    if (f.entree == EntreeOutil::Directe) attendus.insert(std::string(f.id));
  for (const auto& [id, outil] : entrees_outils().outils) {
    EXPECT_TRUE(outil) << id.texte();
    presents.insert(std::string(id.texte()));
  }
  EXPECT_EQ(presents, attendus);
}

}  // namespace
}  // namespace vireol
