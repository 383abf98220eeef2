#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "coquille_commun/file_apres_fin.hpp"

namespace vireol {
namespace {

// The pages of an ended web process, asked for again one at a time. Each step: a page ("r" the
// wheel's, "p" the badge's, "o" a tool window's) whose process ended, the page it then waits for
// ("" none: asked for at once); "tête:x" x is about to end its process for its own rescue;
// "fini:x" x's load has ended; "fermée:x" x's window is gone; "demandée:x" x was asked for at
// once, its process ending without a word.
struct Pas {
  std::string quoi;
  std::string devant = "";
};

TEST(FileApresFin, UnePageALaFois) {
  const struct {
    const char* nom;
    std::vector<Pas> pas;
  } cas[] = {
      // The badge's rescue ends the process the wheel's page had loaded in: the badge's page
      // goes first, the wheel's waits for it (they came, asked at once, in either order).
      {"relance de la pastille", {{"tête:p"}, {"p"}, {"r", "p"}}},
      {"relance, l'autre page signalée d'abord", {{"tête:p"}, {"r", "p"}, {"p"}}},
      // A process lost (no rescue): the first page told goes first, each next one behind the
      // one before it.
      {"processus perdu", {{"r"}, {"p", "r"}, {"o", "p"}}},
      {"relance, trois pages", {{"tête:o"}, {"r", "o"}, {"o"}, {"p", "r"}}},
      // Once the page before has loaded, or is gone, the next is asked for at once.
      {"la précédente a chargé", {{"r"}, {"fini:r"}, {"p"}}},
      {"la précédente est fermée", {{"tête:p"}, {"p"}, {"fermée:p"}, {"r"}}},
      {"la tête fermée avant sa fin", {{"tête:p"}, {"fermée:p"}, {"r"}}},
      // Asked for without an end (its process had not started): the others wait for it; a
      // later process end no longer takes it for the rescued page.
      {"demandée sans fin", {{"tête:p"}, {"demandée:p"}, {"r", "p"}}},
      {"demandée sans fin, plus tard",
       {{"tête:p"}, {"demandée:p"}, {"fini:p"}, {"fini:r"}, {"r"}, {"p", "r"}}},
      // A second end while the line is under way: a page put in line again waits behind the
      // last one; the rescued page goes first again.
      {"deuxième relance", {{"tête:p"}, {"p"}, {"r", "p"}, {"tête:p"}, {"p"}, {"r", "p"}}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    const std::string noms = "rpo";
    auto page = [&noms](char n) -> FileApresFin::Page { return noms.data() + noms.find(n); };
    FileApresFin file;
    std::set<FileApresFin::Page> en_cours;  // pages asked for, or waiting, and not loaded yet
    for (const auto& p : c.pas) {
      SCOPED_TRACE(p.quoi);
      const auto deux_points = p.quoi.find(':');
      if (deux_points != std::string::npos) {
        const std::string action = p.quoi.substr(0, deux_points);
        const auto x = page(p.quoi.back());
        if (action == "tête") {
          file.en_tete(x);
          en_cours.insert(x);
        } else if (action == "fini") {
          en_cours.erase(x);
        } else if (action == "fermée") {
          en_cours.erase(x);
          file.oublier(x);
        } else {
          file.demandee(x);
        }
        continue;
      }
      const auto devant = file.placer(
          page(p.quoi[0]), [&en_cours](FileApresFin::Page x) { return en_cours.count(x) > 0; });
      en_cours.insert(page(p.quoi[0]));
      EXPECT_EQ(devant ? std::string(1, *static_cast<const char*>(*devant)) : std::string(),
                p.devant);
    }
  }
}

}  // namespace
}  // namespace vireol
