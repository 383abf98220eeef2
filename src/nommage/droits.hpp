// Who may read what a job writes. Everything the process and its programs create starts readable
// by the owner alone (the process's umask is 077 from its start); an output gets its final mode
// only once it is complete: the default of the user's umask, never more open to the group and
// others than every source of the job is.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <vector>

#include "commun/erreur.hpp"

namespace vireol {

// Keeps the user's umask for the final modes, then makes every later creation owner-only (the
// process's and its programs'). Called once at the start, before any thread.
void rendre_creations_privees();

// The user's umask (the process's own when rendre_creations_privees was never called).
mode_t masque_utilisateur();

// What the group and others may have on outputs made from `sources`: the bits they lack on any
// of them are withheld (077 when nothing is). A source that cannot be read withholds nothing.
mode_t permis_des_sources(const std::vector<std::filesystem::path>& sources);

// How the entries of a folder output are given their final modes.
enum class ModesEntrees {
  // Made private by the process: each gets its owner's bits for the group and others too.
  DuProprietaire,
  // Made with modes of their own (an archive's entries): the group and others keep no more than
  // their own bits.
  Propres,
};

// The final mode of a complete output, a folder's entries included (links left alone): a file
// 0666, a folder 0777, less the user's umask and what the sources withhold (`permis`: what they
// let the group and others have, permis_des_sources); an entry of a folder
// keeps its owner's bits and gives the group and others no more than those (or than its own,
// for ModesEntrees::Propres), the umask and the sources allow. The folder itself is opened last.
ResultatVide donner_modes_finaux(const std::filesystem::path& sortie, mode_t permis,
                                 ModesEntrees entrees = ModesEntrees::DuProprietaire);

// The same modes for the entries of a folder only, the folder itself left as it is (a private
// work folder whose content goes into an output).
ResultatVide donner_modes_entrees(const std::filesystem::path& dossier, mode_t permis,
                                  ModesEntrees entrees);

}  // namespace vireol
