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

// The namespaces a program runs in, prepared before the fork: the guard enters a user namespace
// and a process namespace of their own (its ids mapped to themselves), the first process there
// (the namespace's init) makes the others, builds the program's root in a memory file system
// mounted on `racine` (a folder of the run), and starts the program in it.
struct EspacePrepare {
  bool actif = false;
  std::string carte_uid, carte_gid;
  std::string racine;
  // One step of building the root, in order; `cible` is the place's path under `racine`.
  struct Montage {
    enum class Genre : uint8_t {
      Lier,   // `source` bound at `cible`
      Tmpfs,  // a memory file system with the options `texte`
      Proc,   // the namespace's own /proc
      Lien,   // a symbolic link to `texte`
    };
    Genre genre = Genre::Lier;
    std::string source, cible, texte;
    bool dossier = true;          // Lier: a folder (else a file)
    unsigned long drapeaux = 0;   // Lier: the bound place's flags (read-only…); Tmpfs: the mount's
  };
  std::vector<Montage> montages;
};

// What the program's process reads between fork and exec, all of it built before the fork.
struct DepartProgramme {
  std::string chemin;
  std::vector<char*> argv;
  std::string dossier;  // empty: the current one
  char** environnement = environ;
  EspacePrepare espace;
  // The system calls it is refused.
  FiltreAppels filtre;
  // Every capability dropped before the exec (root's, and those of its user namespace).
  bool sans_capacites = true;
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
