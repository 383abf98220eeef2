// Between the runner (executer.cpp) and what runs in the processes it forks (executer_enfant.cpp):
// what those processes are handed, prepared before the fork, and their entry point. Internal to
// binaires/.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "binaires/filtre_appels.hpp"
#include "commun/descripteur.hpp"

extern char** environ;

namespace vireol {

// Where this process's argument strings lie (what /proc/<pid>/cmdline shows), read once before
// any fork: the guard overwrites them in its own copy of the memory.
struct ZoneArguments {
  char* debut = nullptr;
  size_t taille = 0;
};

// The descriptors the program's process starts from: its three standard streams, and the pipe
// on which it reports a failed exec (or chdir), closed by a successful exec.
struct FlotsProgramme {
  int entree, sortie, erreur, rapport;
};

// What the program's process reads between fork and exec, all of it built before the fork.
struct DepartProgramme {
  std::string chemin;
  std::vector<char*> argv;
  std::string dossier;  // empty: the current one
  char** environnement = environ;
  // Run in a network namespace of its own (no interface but a loopback that is down), when
  // the kernel allows one; its user namespace maps this process's own ids.
  bool sans_reseau = false;
  std::string carte_uid, carte_gid;
  // Folders covered in a mount namespace of its own, in order: the session's socket folders by
  // empty read-only ones (a program allowed Unix sockets), and /tmp by the run's temporary
  // folder (a program that makes its sockets in /tmp makes them there, with no right on the
  // system's /tmp). The places of the job inside a covered folder are bound back at their names
  // over it, each reached from the folder covered by its name there (`relatif`); `a_creer` are
  // made first, in order, to hold them: folders, and a file for a place that is a file.
  struct Couverture {
    std::string dossier;
    std::string par;  // the folder bound over it; empty: an empty one
    struct Place {
      std::string relatif, chemin;
    };
    std::vector<Place> places;
    std::vector<std::pair<std::string, bool>> a_creer;  // (path, is a folder)
  };
  std::vector<Couverture> couvertures;
  // The system calls it is refused: Internet sockets allowed only in a network of its own.
  FiltreAppels filtre, filtre_hors_reseau;
  // Outside bubblewrap's namespace (which drops them itself): every capability dropped before
  // the exec (root's, and those of a user namespace of its own).
  bool sans_capacites = false;
  // The Landlock ruleset the program's process sets on itself, when confined so.
  Descripteur regles;
  // Limits of the program's process (0: none).
  uint64_t limite_memoire = 0;
  uint32_t limite_temps = 0;
};

// The guard's life, in the process just forked (every signal blocked, as the fork left it): it
// forks the program's process, which becomes `depart` with `flots`, writes the program's status
// on `fd_statut`, kills what is left of its descendants and ends as the program did. `parent` is
// the runner's pid, `zone` its argument strings. It does not return.
[[noreturn]] void garder(pid_t parent, int fd_statut, ZoneArguments zone,
                         const DepartProgramme& depart, FlotsProgramme flots);

}  // namespace vireol
