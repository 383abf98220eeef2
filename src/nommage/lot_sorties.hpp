// The outputs of one run, gathered so that a run that fails half-way keeps none of them: every
// output that ecrire_sortie puts in place on a thread is noted in the innermost batch open on
// that thread. A batch that closes without being kept removes what it noted, as long as the path
// still holds that very file or folder (same device and inode); a kept batch hands its outputs
// to the batch around it, if any, so that an outer failure still removes them.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <vector>

namespace vireol {

class LotSorties {
 public:
  LotSorties();
  ~LotSorties();
  LotSorties(const LotSorties&) = delete;
  LotSorties& operator=(const LotSorties&) = delete;

  // The run succeeded: its outputs stay.
  void garder() noexcept { garde_ = true; }

  struct Sortie {
    std::filesystem::path chemin;
    dev_t peripherique = 0;
    ino_t inode = 0;
  };

 private:
  friend void noter_sortie(const std::filesystem::path& chemin);
  std::vector<Sortie> sorties_;
  LotSorties* englobant_;
  bool garde_ = false;
};

// Notes an output just put in place in the innermost open batch of this thread (none: nothing).
void noter_sortie(const std::filesystem::path& chemin);

}  // namespace vireol
