// The `openTerminal` action: a terminal in the folder of the first dropped item.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commun/erreur.hpp"
#include "reglages/reglages.hpp"

namespace vireol {

// The first item when it is a folder, else its parent; none without a usable folder.
std::optional<std::filesystem::path> dossier_terminal(const std::vector<std::filesystem::path>& fichiers);

// The terminal program for the setting, looked up on `path` (":"-separated): `wt` the desktop's
// (x-terminal-emulator, else gnome-terminal, konsole, xfce4-terminal, xterm), `powershell`
// xterm. None when nothing is found.
std::optional<std::filesystem::path> trouver_terminal(Terminal terminal, const std::string& path);

// Starts `programme` without arguments, detached: working folder `dossier`, a new session,
// standard input on /dev/null, no other inherited descriptor, the environment `env`. A thread
// reaps it. The child's id, or `Io` with the system's text.
ResultatV<pid_t> lancer_detache(const std::filesystem::path& programme,
                                const std::filesystem::path& dossier,
                                const std::vector<std::string>& env);

// The action with the given setting and environment (the terminal is looked up on its PATH).
ResultatV<pid_t> ouvrir_terminal(const std::vector<std::filesystem::path>& fichiers, Terminal terminal,
                                 const std::vector<std::string>& env);

// The action: the setting in force and the environment the program was started with.
ResultatVide ouvrir_terminal(const std::vector<std::filesystem::path>& fichiers);

}  // namespace vireol
