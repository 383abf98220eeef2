#include "catalogue/registre_outils.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "catalogue/catalogue.hpp"

namespace vireol {
namespace {

TEST(RegistreOutils, LignesCompletes) {
  std::set<std::string_view> ids;
  for (const auto& f : registre::outils) {
    EXPECT_TRUE(ids.insert(f.id).second) << "id en double : " << f.id;
    EXPECT_FALSE(f.libelle.roue.empty() || f.libelle.nom.empty() || f.libelle.suffixe.empty())
        << f.id;
    // A window has a size; a tool without one has none.
    if (f.vue == VueOutil::Fenetre)
      EXPECT_TRUE(f.taille.largeur > 0 && f.taille.hauteur > 0) << f.id;
    else
      EXPECT_TRUE(f.taille.largeur == 0 && f.taille.hauteur == 0) << f.id;
  }
}

// Every tool the catalogue offers has a row, and every row is offered for some format.
TEST(RegistreOutils, OutilsOffertsParLeCatalogue) {
  std::set<std::string_view> offerts;
  for (auto extension : extensions_menu()) {
    auto cle = extension_de("x." + std::string(extension)).value_or("");
    for (size_t nombre : {1, 2})
      for (auto id : outils_de(cle, nombre)) offerts.insert(id);
  }
  for (auto id : offerts) EXPECT_NE(fiche_outil(id), nullptr) << id;
  for (const auto& f : registre::outils) EXPECT_EQ(offerts.count(f.id), 1u) << f.id;
}

// The view map of the tool window's router, read from its source: id -> module path.
std::map<std::string, std::string> vues_du_routeur(const std::filesystem::path& fichier) {
  std::ifstream flux(fichier);
  std::stringstream texte;
  texte << flux.rdbuf();
  const std::string source = texte.str();
  const std::string debut = "export const VUES = new Map([";
  auto a = source.find(debut);
  auto b = source.find("]);", a);
  if (a == std::string::npos || b == std::string::npos) return {};
  const std::string carte = source.substr(a + debut.size(), b - a - debut.size());
  static const std::regex ligne(R"re(\[\s*"([^"]+)"\s*,\s*\(\)\s*=>\s*import\("([^"]+)"\)\s*\])re");
  std::map<std::string, std::string> vues;
  for (std::sregex_iterator i(carte.begin(), carte.end(), ligne), fin; i != fin; ++i)
    vues[(*i)[1].str()] = (*i)[2].str();
  return vues;
}

// The router loads a view for exactly the tools that open a window, each from ui/<id>/vue.js.
TEST(RegistreOutils, CarteDesVuesDuRouteur) {
  const char* sources = std::getenv("VIREOL_SOURCES");
  ASSERT_NE(sources, nullptr) << "VIREOL_SOURCES absent";
  const std::filesystem::path ui = std::filesystem::path(sources) / "ui";
  auto vues = vues_du_routeur(ui / "outil" / "outil.js");
  ASSERT_FALSE(vues.empty()) << "carte VUES introuvable dans ui/outil/outil.js";

  std::map<std::string, std::string> attendues;
  for (const auto& f : registre::outils)
    if (f.vue == VueOutil::Fenetre)
      attendues[std::string(f.id)] = "../" + std::string(f.id) + "/vue.js";
  for (const auto& [id, module] : vues)
    EXPECT_EQ(attendues.count(id), 1u) << "vue sans outil à fenêtre dans le registre : " << id;
  for (const auto& [id, module] : attendues) {
    EXPECT_EQ(vues[id], module) << "outil à fenêtre sans sa vue dans ui/outil/outil.js : " << id;
    EXPECT_TRUE(std::filesystem::is_regular_file(ui / id / "vue.js")) << id;
  }
}

// The keys of a `const <nom> = { ... };` table of a page's source, and its values when they
// are texts.
std::map<std::string, std::string> table_js(const std::string& source, const std::string& nom) {
  const std::string debut = "const " + nom + " = {";
  auto a = source.find(debut);
  auto b = source.find("\n};", a);
  if (a == std::string::npos || b == std::string::npos) return {};
  const std::string corps = source.substr(a + debut.size(), b - a - debut.size());
  static const std::regex ligne(R"re(\n  ([A-Za-z]+): ("([^"]*)")?)re");
  std::map<std::string, std::string> table;
  for (std::sregex_iterator i(corps.begin(), corps.end(), ligne), fin; i != fin; ++i)
    table[(*i)[1].str()] = (*i)[3].str();
  return table;
}

// The wheel's icons are keyed by ids that exist (tools, actions, home sectors), and every tool
// and action has one, its own or one it shares.
TEST(RegistreOutils, IconesDeLaRoue) {
  const char* sources = std::getenv("VIREOL_SOURCES");
  ASSERT_NE(sources, nullptr) << "VIREOL_SOURCES absent";
  std::ifstream flux(std::filesystem::path(sources) / "ui" / "roue" / "icones.js");
  std::stringstream texte;
  texte << flux.rdbuf();
  const auto dessins = table_js(texte.str(), "DESSINS");
  const auto partages = table_js(texte.str(), "PARTAGES");
  ASSERT_FALSE(dessins.empty() || partages.empty()) << "tables introuvables dans ui/roue/icones.js";

  std::set<std::string> attendus{"conversions", "outils", "actions"};
  for (const auto& f : registre::outils) attendus.insert(std::string(f.id));
  for (const char* action : {"copy", "move", "float", "airDrop", "copyPath", "openTerminal"}) {
    EXPECT_FALSE(libelle_de(action).nom.empty()) << action;
    attendus.insert(action);
  }
  std::set<std::string> presents;
  for (const auto& [id, dessin] : dessins) presents.insert(id);
  for (const auto& [id, autre] : partages) {
    EXPECT_EQ(dessins.count(autre), 1u) << id << " partage l'icône absente " << autre;
    EXPECT_TRUE(presents.insert(id).second) << id << " a deux icônes";
  }
  EXPECT_EQ(presents, attendus);
}

}  // namespace
}  // namespace vireol
