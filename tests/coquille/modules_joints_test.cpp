/*
 * Checks the joining of a graph of JavaScript modules into one module, first by behaviour, then by
 * refusals, then inside the page store. Modules reach the joiner through a reader function, so the
 * first two tests feed it from a map, while the last one packs a real folder. Behaviour is
 * compared by running the graph and the joined text in node, which must therefore be installed,
 * and reading back the journal that both write.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "commun/fixtures.hpp"
#include "coquille_commun/empreinte.hpp"
#include "coquille_commun/modules_joints.hpp"
#include "coquille_commun/pages_embarquees.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;

// A small graph in the pages' forms: a module imported twice, an alias, each kind of
// declaration exported; every module notes in a journal when it runs and what it sees.
const std::map<std::string, std::string> GRAPHE = {
    {"/p/entree.js",
     "import { b, deux as d, C } from \"./b.js\";\n"
     "import { a, suite } from \"../commun/a.js\";\n"
     "globalThis.journal.push(\"entree\", b(), d, new C().nom, a, [...suite()].join(\"\"));\n"
     "globalThis.journal.push(typeof b === \"function\" && this === undefined);\n"},
    {"/p/b.js",
     "import { a } from \"../commun/a.js\";\n"
     "globalThis.journal.push(\"b\", a);\n"
     "const prive = 40;\n"
     "export function b() { return prive + deux; }\n"
     "export const deux = 2;\n"
     "export class C { constructor() { this.nom = \"C\"; } }\n"
     "export async function plus_tard() { return 1; }\n"},
    {"/commun/a.js",
     "globalThis.journal.push(\"a\");\n"
     "const prive = \"A\";\n"
     "export const a = prive;\n"
     "export function* suite() { yield 1; yield 2; }"},  // no line end at the end
};

// The lambda holds its own copy of the map, so the reader stays valid after the argument is gone.
// An unknown key gives nullopt, which is how the joiner learns that a module does not exist.
LecteurModules lecteur(const std::map<std::string, std::string>& fichiers) {
  return [fichiers](const std::string& cle) -> std::optional<std::string> {
    auto trouve = fichiers.find(cle);
    if (trouve == fichiers.end()) return std::nullopt;
    return trouve->second;
  };
}

// The journal that node writes after importing `module`.
std::string journal_node(const fs::path& module, const fs::path& sortie) {
  // With "node -e" there is no script path, so the first extra argument is process.argv[1]: the
  // module, then the output file. The journal must exist before the import, since modules push to
  // it as they run, and it is written only once the import has resolved.
  const std::string lanceur =
      "globalThis.journal = [];"
      "import(require('url').pathToFileURL(process.argv[1]).href).then(() =>"
      " require('fs').writeFileSync(process.argv[2], JSON.stringify(globalThis.journal)));";
  // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that returns
  // a value. When no journal was written the result is "", which then fails the caller's
  // comparison.
  EXPECT_EQ(tests::executer({"node", "-e", lanceur, module.string(), sortie.string()}), 0);
  return fs::exists(sortie) ? tests::lire_fichier(sortie) : "";
}

TEST(ModulesJoints, LeModuleJointFaitCeQueFaisaitLeGraphe) {
  auto joint = joindre_modules(lecteur(GRAPHE), "/p/entree.js");
  ASSERT_TRUE(joint.ok()) << joint.erreur();

  tests::DossierTemporaire d;
  // The folders mirror the keys, so that "../commun/a.js" resolves from graphe/p on disk as it
  // does in the map.
  fs::create_directories(d / "graphe/p");
  fs::create_directories(d / "graphe/commun");
  // Makes node read the graph's .js files as ES modules; the joined file gets the same from its
  // .mjs name.
  d.ecrire("graphe/package.json", R"({"type": "module"})");
  for (const auto& [cle, texte] : GRAPHE) d.ecrire("graphe" + cle, texte);
  d.ecrire("joint.mjs", joint.valeur());

  // Imports run depth first and once: a, then b, then entree, though a is imported twice. b()
  // gives 40 + 2 = 42, d is the alias of deux, and suite yields 1 and 2, joined as "12". Both a.js
  // and b.js declare `prive`, so 42 and "A" also show that their private names stay apart in the
  // joined module.
  const std::string attendu = R"(["a","b","A","entree",42,2,"C","A","12",true])";
  EXPECT_EQ(journal_node(d / "graphe/p/entree.js", d / "graphe.json"), attendu);
  EXPECT_EQ(journal_node(d / "joint.mjs", d / "joint.json"), attendu);
  // One module left: nothing is fetched any more.
  EXPECT_EQ(joint.valeur().find("from \""), std::string::npos);
}

TEST(ModulesJoints, RefuseCeQuiTourneraitAutrement) {
  struct Cas {
    const char* ligne;    // added at the top of /p/b.js
    const char* attendu;  // in the error
  };
  // Forms are matched strictly, line by line: an import spread over two lines or an indented
  // export is refused even though it is valid JavaScript. "/commun/a.js" exists in the graph, yet
  // is refused for not being relative. "./absent.js" is reported as /p/absent.js, resolved from
  // the importing module's folder.
  const Cas cas[] = {
      {"import a from \"../commun/a.js\";", "/p/b.js, ligne 1 : forme d'import"},
      {"import * as tout from \"../commun/a.js\";", "/p/b.js, ligne 1 : forme d'import"},
      {"import \"../commun/a.js\";", "/p/b.js, ligne 1 : forme d'import"},
      {"import {\n  a } from \"../commun/a.js\";", "/p/b.js, ligne 1 : forme d'import"},
      {"import { a, a b } from \"../commun/a.js\";", "/p/b.js, ligne 1 : forme d'import"},
      {"const m = await import(\"./c.js\");", "/p/b.js, ligne 1 : import dynamique"},
      {"const ici = import.meta.url;", "/p/b.js, ligne 1 : import dynamique"},
      {"export let compte = 0;", "/p/b.js, ligne 1 : forme d'export"},
      {"export var vieux = 0;", "/p/b.js, ligne 1 : forme d'export"},
      {"export default 3;", "/p/b.js, ligne 1 : forme d'export"},
      {"export { prive };", "/p/b.js, ligne 1 : forme d'export"},
      {"export * from \"../commun/a.js\";", "/p/b.js, ligne 1 : forme d'export"},
      {"  export const retrait = 1;", "/p/b.js, ligne 1 : forme d'export"},
      {"import { x } from \"/commun/a.js\";", "/p/b.js, ligne 1 : chemin d'import non relatif"},
      {"import { x } from \"kit\";", "/p/b.js, ligne 1 : chemin d'import non relatif"},
      {"import { x } from \"./absent.js\";", "/p/b.js, ligne 1 : module introuvable : /p/absent.js"},
      {"import { b } from \"./entree.js\";", "/p/b.js, ligne 1 : import circulaire de /p/entree.js"},
      {"import { inconnu } from \"../commun/a.js\";",
       "/p/b.js, ligne 1 : « inconnu » n'est pas exporté par /commun/a.js"},
  };
  for (const auto& c : cas) {
    auto fichiers = GRAPHE;
    fichiers["/p/b.js"] = std::string(c.ligne) + "\n" + fichiers["/p/b.js"];
    auto joint = joindre_modules(lecteur(fichiers), "/p/entree.js");
    ASSERT_FALSE(joint.ok()) << c.ligne;
    EXPECT_NE(joint.erreur().find(c.attendu), std::string::npos) << c.ligne << " -> " << joint.erreur();
  }
  // A missing entry module has no importing line to name, so the message carries its key alone.
  EXPECT_EQ(joindre_modules(lecteur(GRAPHE), "/p/absent.js").erreur(), "/p/absent.js : module introuvable");
}

// The program's own pages: the wheel's and the badge's modules are stored joined, and the
// build stops on a module that cannot be.
TEST(ModulesJoints, LeMagasinGardeLesPagesDuDemarrageJointes) {
  tests::DossierTemporaire d;
  fs::create_directories(d / "roue");
  fs::create_directories(d / "commun");
  fs::create_directories(d / "pastille");
  d.ecrire("roue/roue.js", "import { a } from \"../commun/a.js\";\nglobalThis.vu = a;\n");
  d.ecrire("commun/a.js", "export const a = 1;\n");
  d.ecrire("pastille/pastille.js", "import { a } from \"../commun/a.js\";\n");
  auto pages = empaqueter_dossier(d.chemin());
  ASSERT_TRUE(pages.ok()) << pages.erreur();
  auto roue = pages.valeur().obtenir("/roue/roue.js");
  ASSERT_TRUE(roue.has_value());
  EXPECT_EQ(roue->find("from \""), std::string::npos) << *roue;
  // The declaration from a.js now sits in roue.js itself.
  EXPECT_NE(roue->find(" const a = 1;"), std::string::npos) << *roue;
  // The page's policy allows the script that is served.
  const auto empreintes = pages.valeur().empreintes_csp("/roue.html");
  // The digest is taken from the joined text that the store returns: one of the text before
  // joining would not match what the browser receives, and the script would be blocked. The list
  // is filled even though this folder holds no roue.html.
  EXPECT_NE(std::find(empreintes.begin(), empreintes.end(), empreinte_script(*roue)), empreintes.end());
  // The imported module stays stored as it is, for the pages that import it.
  EXPECT_EQ(pages.valeur().obtenir("/commun/a.js"), "export const a = 1;\n");

  // The same folder is packed again with only the badge's module changed to a default import. That
  // one module makes the whole packing fail, although the wheel's still joins.
  d.ecrire("pastille/pastille.js", "import tout from \"../commun/a.js\";\n");
  auto refus = empaqueter_dossier(d.chemin());
  ASSERT_FALSE(refus.ok());
  EXPECT_NE(refus.erreur().find("/pastille/pastille.js, ligne 1"), std::string::npos) << refus.erreur();
}

}  // namespace
}  // namespace vireol
