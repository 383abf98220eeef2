/*
 * Keeps three page slots in step, so that a page whose process ended learns which other page's
 * load, if any, it must wait for.
 */
#include "coquille_commun/file_apres_fin.hpp"

namespace vireol {

void FileApresFin::demandee(Page page) {
  if (annoncee_ == page) annoncee_.reset();
  tete_ = dernier_ = page;
}

std::optional<FileApresFin::Page> FileApresFin::placer(Page page, const EnCours& en_cours) {
  auto attend = [&](const std::optional<Page>& autre) {
    return autre && *autre != page && en_cours(*autre);
  };
  std::optional<Page> devant;
  if (annoncee_ == page) {
    annoncee_.reset();
  } else if (attend(dernier_)) {
    devant = dernier_;
  } else if (annoncee_) {
    // No en_cours test here: the announced page has yet to be put in line, and is waited for
    // regardless.
    devant = annoncee_;
  } else if (attend(tete_)) {
    devant = tete_;
  }
  if (!devant) tete_ = page;
  // The pages put in line before the rescued page already wait for it.
  if (devant || !attend(dernier_)) dernier_ = page;
  return devant;
}

void FileApresFin::oublier(Page page) {
  for (auto* p : {&annoncee_, &tete_, &dernier_})
    if (*p == page) p->reset();
}

}  // namespace vireol
