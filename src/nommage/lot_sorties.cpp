#include "nommage/lot_sorties.hpp"

#include <sys/stat.h>

namespace vireol {

namespace fs = std::filesystem;

LotSorties::~LotSorties() {
  if (garde_) {
    if (englobant_) {
      std::lock_guard verrou(englobant_->m_);
      englobant_->sorties_.insert(englobant_->sorties_.end(), sorties_.begin(), sorties_.end());
    }
    return;
  }
  // Latest first, so that nothing is left in a folder made by the same run.
  for (auto s = sorties_.rbegin(); s != sorties_.rend(); ++s) {
    struct stat etat;
    if (::lstat(s->chemin.c_str(), &etat) != 0) continue;
    if (etat.st_dev != s->peripherique || etat.st_ino != s->inode) continue;
    std::error_code ignore;
    fs::remove_all(s->chemin, ignore);
  }
}

void LotSorties::noter(const fs::path& chemin) {
  struct stat etat;
  if (::lstat(chemin.c_str(), &etat) != 0) return;
  std::lock_guard verrou(m_);
  sorties_.push_back({chemin, etat.st_dev, etat.st_ino});
}

}  // namespace vireol
