// One ES module made of a page's module and every module it imports, for the pages that load at
// each start: the web process then fetches and reads one script, where it fetched the graph one
// level after another, each file a round trip to this process.
//
// Only the forms the pages write are taken, each on a line of its own:
//   import { a, b as c } from "./chemin.js";        (a path relative to the importing module)
//   export function f / export async function f / export function* f / export class C /
//   export const X
// Anything else that would run differently once joined is refused: another form of import or
// export, `export let` and `export var` (an importer sees later assignments), `import(` and
// `import.meta`, a cycle, a name that the imported module does not export.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "commun/resultat.hpp"

namespace vireol {

// The files of the store by key ("/roue/roue.js"): their text, or nothing when absent.
using LecteurModules = std::function<std::optional<std::string>(const std::string& cle)>;

// The module `entree` with its imports joined in: each imported module, once, before the first
// module that imports it, in a function scope of its own that returns its exports; each import
// line becomes a line that takes the names from that scope. The entry's own text is kept, its
// lines in place. An error names the file, its line and what is refused.
Resultat<std::string, std::string> joindre_modules(const LecteurModules& lire,
                                                   const std::string& entree);

}  // namespace vireol
