// Confining the external programs to their job: a program that reads a user's file may read that
// file (or its work copy), the system's read-only trees and the fonts, and write only the folders
// of its job; it reaches no network. The kernel's Landlock rules do it where the kernel has them
// (the best version it offers), else a namespace of its own built by bubblewrap, else the program
// runs as it is and the journal says so.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/erreur.hpp"

namespace vireol {

// The places of a job that a program may reach beyond the system's: `lectures` read (files, or
// folders with what they hold), `ecritures` read and written (folders with what they hold, or
// files).
struct Portee {
  std::vector<std::filesystem::path> lectures;
  std::vector<std::filesystem::path> ecritures;
  // Folders where it may only make and remove its own sockets (LibreOffice's instance pipe in
  // /tmp, whose place it does not let anyone choose). A program given any may open Unix sockets
  // (the others are refused them), and the session's socket folders are hidden from it. /tmp
  // given so stands for a /tmp of the run's own: the runner gives a confined program one (the
  // run's folder set over /tmp, or bubblewrap's), and no right on the system's.
  std::vector<std::filesystem::path> sockets;
};

enum class ModeConfinement {
  Landlock,  // the kernel's rules, set on the program before its exec
  Espace,    // a mount namespace of its own (bubblewrap) holding only what it may reach
  Aucun,     // neither is available: the program runs as it is
};

// How the next program runs: Landlock where the kernel's version rules all a program could do
// (truncating, TCP, signals and abstract sockets outside its job: version 6), else the namespace
// when bubblewrap can make one, else Landlock as far as it goes, else nothing (the journal says
// which ran). VIREOL_CONFINEMENT set to "espace" makes this process act as on a kernel without
// Landlock; in tests (commun/reglages_tests.hpp), "aucun" as on a kernel that allows neither.
ModeConfinement mode_confinement();

// The version of Landlock that rules the programs, 0 when there is none: the kernel's (asked once
// per process), or in tests the lower one VIREOL_LANDLOCK_VERSION asks for.
int version_landlock();

// The version of Landlock from which it is taken as enough on its own.
constexpr int version_landlock_suffisante = 6;

// The words a journal or a page uses for a mode: "Landlock", "espace de noms", "aucun".
std::string_view nom_confinement(ModeConfinement mode);

// What the arguments of a run name, sorted into its scope. An argument names a path when it is an
// absolute path, or holds one after "file:", "file://" (percent-encoded), ":" or "=" (options
// such as "--opt=/chemin"), an ImageMagick frame suffix "[…]" left out. A path inside a work
// folder or an output folder of this process (nommage/reservations.hpp) gives that folder to
// write; the temporary output of a job, and any path of an existing folder that does not exist
// yet (an output the run makes), are listed in `temporaires` (the runner has them written in a
// folder of the run, then moved onto their place); any other existing path is given to read.
// The working folder, when set, is given to write.
struct PorteeDerivee {
  Portee portee;
  std::vector<std::filesystem::path> temporaires;
};
PorteeDerivee portee_des_arguments(const std::vector<std::string>& arguments,
                                   const std::optional<std::filesystem::path>& dossier);

// A path with ImageMagick's "%%" read as "%".
std::filesystem::path sans_pourcent_double(const std::filesystem::path& chemin);

// The path an argument names (see above), or none.
std::optional<std::filesystem::path> chemin_dans_argument(std::string_view argument);

// The system's places every confined program may read: /usr and the other system trees, /etc less
// its secrets (passwords, keys), /proc, /sys, the fonts of the system and of the user.
Portee portee_systeme();

// A Landlock ruleset allowing what `portee` and the system's places hold, for the kernel's
// version `version`: every file-system right that version knows is handled, TCP is denied from
// version 4, abstract sockets and signals outside the program from version 6. `executables` may
// also be run. The descriptor is kept open for the program's process, which applies it with
// appliquer_landlock.
ResultatV<int> preparer_landlock(const Portee& portee,
                                 const std::vector<std::filesystem::path>& executables,
                                 int version);

// In the program's process (async-signal-safe): no new privileges, then the ruleset on itself.
// 0, or the errno of the failure.
int appliquer_landlock(int ruleset);

// The bubblewrap arguments that run `programme` with `arguments` in namespaces of its own (mounts
// holding only the system's places and `portee`, no network, its own processes, a new session,
// no capability), in `dossier` when given.
std::vector<std::string> arguments_espace(const Portee& portee,
                                          const std::filesystem::path& programme,
                                          const std::vector<std::string>& arguments,
                                          const std::optional<std::filesystem::path>& dossier);

// The folders holding the session's sockets (its runtime folder, the X server's, the system
// bus's, those the session's address variables name), that a program allowed Unix sockets must
// not see: the existing ones, by their real paths.
std::vector<std::filesystem::path> dossiers_sockets_session();

// Whether `place` is `dossier` or lies inside it, compared name by name (neither is resolved).
bool est_dans(const std::filesystem::path& dossier, const std::filesystem::path& place);

// bubblewrap's executable when it is installed and this process may use it (tried once).
std::optional<std::filesystem::path> espace_disponible();

}  // namespace vireol
