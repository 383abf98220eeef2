// The system calls a confined program is refused, whatever it was made to do: opening a Unix
// socket (the session's bus, its X server, its agents) unless it needs one, opening a network
// socket unless it runs in a network of its own, and pushing characters into a terminal's input
// or talking to the console (TIOCSTI, TIOCLINUX).
#pragma once

#include <linux/filter.h>

#include <cstdint>

#include <vector>

namespace vireol {

struct FiltreAppels {
  std::vector<sock_filter> instructions;  // empty where this processor is not known
};

// The filter, built before the fork. `sockets_unix`: Unix sockets allowed (LibreOffice's instance
// pipe); `reseau`: Internet sockets allowed (only for a program in a network namespace of its own).
FiltreAppels preparer_filtre(bool sockets_unix, bool reseau);

// In the program's process (async-signal-safe): no new privileges, then the filter on itself and
// what it runs. 0, or the errno of the failure.
int appliquer_filtre(const FiltreAppels& filtre);

}  // namespace vireol
