// Single instance on Linux: an flock-held lock file marks the owner, a FIFO beside it
// carries the wake-up signal; both live in the user's private runtime folder.
#pragma once

#include <chrono>
#include <filesystem>

#include "commun/descripteur.hpp"
#include "commun/dossier_prive.hpp"
#include "plateforme/instance.hpp"

namespace vireol::plateforme {

// `$XDG_RUNTIME_DIR/vireol`, else `<tmp>/vireol-<uid>`, prepared as `preparer_dossier_prive` says.
ResultatV<std::filesystem::path> dossier_prive_linux();

using vireol::preparer_dossier_prive;

// The event of the owner: the lock file stays locked and the FIFO stays open for the
// life of the object (both are closed on exec, so child programs never inherit them).
class EvenementLinux final : public EvenementInstance {
 public:
  EvenementLinux(Descripteur verrou, Descripteur tube)
      : verrou_(std::move(verrou)), tube_(std::move(tube)) {}

  bool attendre() override;
  void reveiller() override;
  // As `attendre`, giving up after `delai` without a signal (false then, or on failure).
  bool attendre_pendant(std::chrono::milliseconds delai);

 private:
  int attendre_ms(int delai_ms);  // 1 signalled (and cleared), 0 time-out, -1 failure

  Descripteur verrou_;
  Descripteur tube_;
};

// Takes the lock of `dossier`: created when free, existing when a live process holds it.
OuvertureEvenement creer_evenement_linux(const std::filesystem::path& dossier);

// Writes one byte to the owner's FIFO without blocking. A full FIFO already holds a pending
// signal, which counts as delivered; no owner listening is a failure.
bool signaler_linux(const std::filesystem::path& dossier);

}  // namespace vireol::plateforme
