// The system calls a confined program is refused, whatever it was made to do: opening a Unix
// socket unless it needs one (and then only in namespaces of its own), any other socket, the
// kernel's shared rings, keys, other processes' memory, namespaces and mounts, the kernel's
// programs and counters, System V's IPC, and pushing characters into a terminal's input or
// talking to the console (TIOCSTI, TIOCLINUX).
#pragma once

#include <linux/filter.h>

#include <cstdint>

#include <vector>

namespace vireol {

struct FiltreAppels {
  std::vector<sock_filter> instructions;  // empty where this processor is not known
};

// The filter, built before the fork. `sockets_unix`: Unix sockets allowed (LibreOffice's instance
// pipe, in its namespaces); `troncage`: truncating a file by its name refused too (for a Landlock
// too old to rule it).
FiltreAppels preparer_filtre(bool sockets_unix, bool troncage = false);

// In the program's process (async-signal-safe): no new privileges, then the filter on itself and
// what it runs. 0, or the errno of the failure.
int appliquer_filtre(const FiltreAppels& filtre);

}  // namespace vireol
