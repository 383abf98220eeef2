// Programs started for the user, apart from Vireol: in a session of their own, reading
// nothing, holding none of Vireol's descriptors, with the signals at their defaults and the
// user's umask (not Vireol's own, which keeps its creations private).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commun/resultat.hpp"

namespace vireol {

// Starts `programme` with `arguments` and the environment `env` (and `dossier` as its working
// folder when given): a new session, standard input from /dev/null, descriptors 3 and above
// closed, no signal blocked and every one at its default, the user's umask (masque_utilisateur).
// The child's pid, or the error number of what failed before the program ran.
Resultat<pid_t, int> demarrer_en_session(const std::filesystem::path& programme,
                                         const std::vector<std::string>& arguments,
                                         const std::vector<std::string>& env,
                                         const std::optional<std::filesystem::path>& dossier = {});

// Waits for the child `pid` to end and reaps it: its wait status. None when the descriptor
// `arret` became readable first (the program quits): the child is left running, unreaped.
Resultat<std::optional<int>, int> attendre_fin(pid_t pid, int arret);

// Reaps `pid` once it ends, so that it leaves no zombie, on a thread of the program's set
// (commun/fil.hpp) that lets it go when the program quits.
void recolter_quand_fini(pid_t pid);

}  // namespace vireol
