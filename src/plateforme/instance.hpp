// The session-wide single-instance mark and its wake-up signal (an auto-reset event):
// the first launch creates it and owns it for its whole life; later launches find it
// already there and can set it to wake the owner.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "commun/erreur.hpp"

namespace vireol::plateforme {

// The owner's side of the event.
class EvenementInstance {
 public:
  virtual ~EvenementInstance() = default;
  // Blocks until the event is set, then clears it: every signal sent so far counts once.
  // False when waiting is no longer possible.
  virtual bool attendre() = 0;
  // Sets the event from this process: a wait under way returns (the owner's stop).
  virtual void reveiller() = 0;
};

enum class IssueEvenement {
  Cree,     // this process created the event and owns it
  Existant, // a running instance holds it
  Echec,    // it could be neither created nor found
};

struct OuvertureEvenement {
  IssueEvenement issue = IssueEvenement::Echec;
  std::shared_ptr<EvenementInstance> evenement;  // set only when created
};

// What the single-instance logic needs of the system; tests pass fakes.
struct SystemeInstance {
  // The user's private runtime folder (created and checked); the request folder lives in it.
  std::function<ResultatV<std::filesystem::path>()> dossier_prive;
  // Creates the event in that folder, or finds it held by a running instance.
  std::function<OuvertureEvenement(const std::filesystem::path& dossier_prive)> creer_evenement;
  // Sets the running instance's event; false when the signal could not be delivered.
  std::function<bool(const std::filesystem::path& dossier_prive)> signaler;
  std::function<uint32_t()> id_processus;
  // Nanoseconds since 1970-01-01 00:00:00 UTC (0 for an earlier clock).
  std::function<uint64_t()> nanosecondes;
};

// This platform's realisation.
SystemeInstance systeme_instance();

}  // namespace vireol::plateforme
