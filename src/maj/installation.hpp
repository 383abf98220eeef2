// Installing the release that waits: download into a private folder while hashing, signature
// check, and only then the start of that same file as the installer ("--passive"), after which
// the program ends with code 0.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "commun/resultat.hpp"
#include "coquille_commun/execution.hpp"
#include "maj/etat.hpp"

namespace vireol {

inline constexpr const char* TEXTE_AUCUNE_MAJ = "Aucune mise à jour à installer : Vireol est à jour.";
inline constexpr const char* TEXTE_INSTALLATION_EN_COURS =
    "La mise à jour est déjà en cours d'installation.";

// Installs the waiting release. Returns (with success) only after the installer has started and
// the program has been asked to end; otherwise the whole failure text.
Resultat<void, std::string> installer_maj(EtatsGeres& etats);

// The tray's road: `installer_maj`, and on failure the text as `erreur` and the settings window
// brought forward.
void tache_installation_maj(EtatsGeres& etats);

// Starts a program detached: new session, standard input on /dev/null, no descriptor beyond the
// standard ones, signals reset, the given environment. The system's text on failure.
Resultat<void, std::string> lancer_installateur(const std::filesystem::path& programme,
                                                const std::vector<std::string>& arguments,
                                                const std::vector<std::string>& environnement);

// The ports every real run shares: the program's configuration, libcurl's client, the clock,
// the private runtime folder for packages and the installer started with the environment of
// origin. The caller adds the rest (emitter, tray, settings window, ending).
PortsMaj ports_maj_systeme();

}  // namespace vireol
