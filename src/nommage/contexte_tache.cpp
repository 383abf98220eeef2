/*
 * Sets up a job's context or that of a part of it, and keeps the tally of what was left out. Job
 * and parts hold one tally through a shared pointer, guarded by its own mutex, while each has its
 * own batch.
 */
#include "nommage/contexte_tache.hpp"

#include <algorithm>

namespace vireol {

ContexteTache::ContexteTache(NumeroTache id, std::string fenetre)
    : id_(id), fenetre_(std::move(fenetre)), ignores_(std::make_shared<Ignores>()) {}

// The new batch points at the parent's, so the parent context must outlive this one. Permissions
// can only narrow: 077 with a 0640 source leaves 040.
ContexteTache::ContexteTache(ContexteTache& tache,
                             const std::vector<std::filesystem::path>& sources)
    : id_(tache.id_),
      fenetre_(tache.fenetre_),
      lot_(&tache.lot_),
      permis_sources_(tache.permis_sources_ & permis_des_sources(sources)),
      ignores_(tache.ignores_) {}

void ContexteTache::ajouter_ignores(const CompteIgnores& compte) {
  std::lock_guard verrou(ignores_->m);
  for (size_t i = 0; i < compte.size(); ++i) ignores_->compte[i] += compte[i];
}

CompteIgnores ContexteTache::ignores() const {
  std::lock_guard verrou(ignores_->m);
  return ignores_->compte;
}

void ContexteTache::ajouter_images_laissees(const std::vector<std::string>& noms) {
  std::lock_guard verrou(ignores_->m);
  for (const auto& nom : noms)
    if (std::find(ignores_->images.begin(), ignores_->images.end(), nom) == ignores_->images.end())
      ignores_->images.push_back(nom);
}

std::vector<std::string> ContexteTache::images_laissees() const {
  std::lock_guard verrou(ignores_->m);
  return ignores_->images;
}

}  // namespace vireol
