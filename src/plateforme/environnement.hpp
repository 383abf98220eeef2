// The environment the program was started with. The shell changes a few variables for itself
// (display backend, media plug-ins); programs started for the user (a terminal, an e-mail
// composer, an installer) get the environment as it was before.
#pragma once

#include <string>
#include <vector>

namespace vireol {

// Takes the snapshot when none was taken yet. Called before the shell sets its variables.
void noter_environnement_origine();

// The snapshot ("NOM=valeur" entries), taken now when none was taken before.
const std::vector<std::string>& environnement_origine();

// The value of a variable in such a list, or nullptr.
const char* valeur_environnement(const std::vector<std::string>& env, const std::string& nom);

}  // namespace vireol
