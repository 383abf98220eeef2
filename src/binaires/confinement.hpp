// Confining the external programs to their job. A program that works on a user's file gets an
// empty world of its own: namespaces of its own (user, mount, processes, IPC, network, host name,
// cgroup), a root holding only the system's read-only trees, the places its caller declared (its
// inputs read-only, its job's folders), a private /tmp, a minimal /dev and its own /proc; inside,
// where the kernel has them, Landlock's rules as a second layer; always a filter of system calls.
// Where no namespace can be made, the program runs under Landlock and the same filter, without any
// Unix socket; a program that needs one (LibreOffice's pipe) is refused there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/erreur.hpp"

namespace vireol {

// What a run may reach besides the system's places, declared by its caller: `lectures` read
// (files, or folders with what they hold), `ecritures` read and written (folders of its job, with
// what they hold), `sorties` the files it makes (the job's temporary outputs: each written in a
// folder of the run, checked, then moved onto its place once it has ended).
// (Each has its default, so that a caller names only those it needs: {.lectures = {…}}.)
struct Portee {
  std::vector<std::filesystem::path> lectures = {};
  std::vector<std::filesystem::path> ecritures = {};
  // Folders where it makes its own Unix sockets (LibreOffice's instance pipe in /tmp): a program
  // given any may open Unix sockets, inside its namespaces only. /tmp stands for the run's own.
  std::vector<std::filesystem::path> sockets = {};
  std::vector<std::filesystem::path> sorties = {};
};

enum class ModeConfinement {
  Espace,    // namespaces of its own, Landlock inside where the kernel has it, the filter
  Landlock,  // no namespace can be made: Landlock and the filter
  Filtre,    // neither namespaces nor Landlock: the filter alone
  Aucun,     // in tests only: as it is
};

// How the next program runs: in namespaces of its own whenever this system lets this process make
// them, else under Landlock, else under the filter alone (the journal says which, and what is
// missing). In tests (commun/reglages_tests.hpp), VIREOL_CONFINEMENT set to "landlock", "filtre"
// or "aucun" makes this process act as on a system that allows no more than that.
ModeConfinement mode_confinement();

// The version of Landlock that rules the programs, 0 when there is none: the kernel's (asked once
// per process), or in tests the lower one VIREOL_LANDLOCK_VERSION asks for.
int version_landlock();

// The versions of Landlock from which its rules cover truncating, and also signals and abstract
// sockets.
constexpr int version_landlock_troncage = 3;
constexpr int version_landlock_complete = 6;

// The words a journal or a page uses for a mode: "espace de noms", "Landlock", "filtre seul",
// "aucun".
std::string_view nom_confinement(ModeConfinement mode);

// Whether this process can give a program namespaces of its own (tried once, in a child).
bool espace_disponible();

// To call before forking a child that makes a user namespace. Under ThreadSanitizer, a child forked
// from a process whose forking thread is its only one gets the sanitizer's own thread started
// again, and a process of two threads may not make a user namespace; from a process of two
// threads or more the child stays single. So there, a thread of this process's own is parked for
// its lifetime (all signals blocked). Elsewhere it does nothing.
void preparer_fork_espace();

// What the user typed is text, never a place: the value after FFmpeg's "-metadata" options
// (argument `i` of `arguments`).
bool valeur_typee(const std::vector<std::string>& arguments, size_t i);

// An ExifTool tag assignment ("-Comment=…", "-EXIF:Artist=…"): its value is what the user typed.
bool affectation_exiftool(std::string_view argument);

// A path with ImageMagick's "%%" read as "%".
std::filesystem::path sans_pourcent_double(const std::filesystem::path& chemin);

// The system's places every confined program may read: /usr and the other system trees, /etc less
// its secrets (passwords, keys), the fonts of the system and of the user.
Portee portee_systeme();

// The entries of /etc that hold secrets, by name, hidden from every program.
bool secret_etc(std::string_view nom);

// The system trees programs live in (/usr, /bin…), those of them that exist.
std::vector<std::filesystem::path> arbres_systeme();

// The system's views a program reads as they are (the fonts' cache, the processors' description),
// those that exist; and the devices it may open.
std::vector<std::filesystem::path> vues_du_systeme();
std::vector<std::filesystem::path> peripheriques_permis();

// The font places of the user, from the environment (those that exist and may be read), each with
// the name it has under the program's own home folder (".fonts", ".local/share/fonts"…).
struct PlacePolices {
  std::filesystem::path chemin, sous_maison;
};
std::vector<PlacePolices> polices_utilisateur();

// A Landlock ruleset allowing what `portee` and the system's places hold, for the kernel's
// version `version`: every file-system right that version knows is handled, TCP is denied from
// version 4, abstract sockets and signals outside the program from version 6. `executables` may
// also be run. The descriptor is kept open for the program's process, which applies it with
// appliquer_landlock.
ResultatV<int> preparer_landlock(const Portee& portee,
                                 const std::vector<std::filesystem::path>& executables,
                                 int version);

// In the program's process (async-signal-safe): read rights on `chemin` (its /proc, its /dev/shm,
// made in its namespace after the ruleset) added to the ruleset; `ecriture` adds every right.
void ajouter_regle_brute(int ruleset, const char* chemin, bool ecriture);

// In the program's process (async-signal-safe): no new privileges, then the ruleset on itself.
// 0, or the errno of the failure.
int appliquer_landlock(int ruleset);

// Whether `place` is `dossier` or lies inside it, compared name by name (neither is resolved).
bool est_dans(const std::filesystem::path& dossier, const std::filesystem::path& place);

}  // namespace vireol
