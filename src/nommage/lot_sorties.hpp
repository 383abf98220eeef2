// The outputs of one run, gathered so that a run that fails half-way keeps none of them: every
// output that ecrire_sortie puts in place is noted in the batch of the job part it writes for
// (ContexteTache::lot). A batch that closes without being kept removes what it noted, as long as
// the path still holds that very file or folder (same device and inode); a kept batch hands its
// outputs to the batch around it, if any, so that an outer failure still removes them.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <vector>

namespace vireol {

class LotSorties {
 public:
  // `englobant`: the batch it hands its outputs to once kept (none: they simply stay).
  explicit LotSorties(LotSorties* englobant = nullptr) : englobant_(englobant) {}
  ~LotSorties();
  LotSorties(const LotSorties&) = delete;
  LotSorties& operator=(const LotSorties&) = delete;

  // The run succeeded: its outputs stay.
  void garder() noexcept { garde_ = true; }

  // Notes an output just put in place (from any thread).
  void noter(const std::filesystem::path& chemin);

  struct Sortie {
    std::filesystem::path chemin;
    dev_t peripherique = 0;
    ino_t inode = 0;
  };

 private:
  std::mutex m_;
  std::vector<Sortie> sorties_;
  LotSorties* englobant_;
  bool garde_ = false;
};

}  // namespace vireol
