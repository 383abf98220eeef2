// The state of one job, made where the job starts (commandes/taches.cpp, and the measurements of
// commandes/table.cpp) and handed down by reference to the work that needs it: its number, the
// window that waits for it, the batch of its outputs, what its sources let the group and others
// read of those outputs, and what it left out on purpose. A helper thread that an engine starts
// gets the same context by reference and may add to what is left out. The output writers
// (sortie.hpp) take it as their first argument: they note their outputs in its batch and give
// them no more than its permissions. The program runners take its number (id()) as their first
// argument (binaires/executer.hpp): the programs a job runs, from whichever thread, are registered
// under it, and cancelling the job stops them.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "nommage/droits.hpp"
#include "nommage/lot_sorties.hpp"
#include "nommage/numero_tache.hpp"

namespace vireol {

// What a job leaves out on purpose (entries of an archive with an unsafe name, links, pipes,
// sockets, devices), counted by kind (binaires/ignores.hpp says it in words).
enum class GenreIgnore { NomDangereux, Lien, Tube, Socket, Peripherique };

inline constexpr size_t nombre_genres_ignores = 5;
using CompteIgnores = std::array<size_t, nombre_genres_ignores>;

class ContexteTache {
 public:
  // A job: `id` from the job counter (NumeroTache(aucune_tache) for work outside any job),
  // `fenetre` the label of the window that waits for it ("" for none).
  explicit ContexteTache(NumeroTache id, std::string fenetre = {});

  // A part of the job `tache` (one tool's run, one file's conversion) over `sources`: the same
  // number, window and count of what is left out; a batch of its own, which hands what it keeps
  // to the job's; its outputs open to the group and others no more
  // than every one of `sources` is (a source that cannot be read withholds nothing).
  ContexteTache(ContexteTache& tache, const std::vector<std::filesystem::path>& sources);

  ContexteTache(const ContexteTache&) = delete;
  ContexteTache& operator=(const ContexteTache&) = delete;

  NumeroTache id() const { return id_; }
  const std::string& fenetre() const { return fenetre_; }

  // The batch its outputs are noted in: removed unless kept (lot_sorties.hpp).
  LotSorties& lot() { return lot_; }

  // What the group and others may have on its outputs: 077 when nothing is withheld.
  mode_t permis_sources() const { return permis_sources_; }

  // Adds what a piece of its work left out (from any thread).
  void ajouter_ignores(const CompteIgnores& compte);
  // What it has left out so far.
  CompteIgnores ignores() const;
  // The same for the pictures a document's conversion leaves out, by name (each once).
  void ajouter_images_laissees(const std::vector<std::string>& noms);
  std::vector<std::string> images_laissees() const;

 private:
  struct Ignores {
    mutable std::mutex m;
    CompteIgnores compte{};
    std::vector<std::string> images;
  };

  NumeroTache id_;
  std::string fenetre_;
  LotSorties lot_;
  mode_t permis_sources_ = 077;
  std::shared_ptr<Ignores> ignores_;
};

}  // namespace vireol
