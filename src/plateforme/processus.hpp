// The running process as the operating system sees it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vireol::plateforme {

// The process's arguments as given at launch, program path excluded.
std::vector<std::string> arguments_processus();

uint32_t id_processus();

// One process's processor time so far, in milliseconds. Its id and its start (in clock ticks
// since boot) tell it from a later process given the same id.
struct TempsProcessus {
  int64_t id = 0;
  uint64_t depart = 0;
  uint64_t ms = 0;
};

// The processor time that this process's descendants whose name starts with `prefixe` have used
// so far, one entry per descendant still running.
std::vector<TempsProcessus> temps_processeur_descendants(std::string_view prefixe);

}  // namespace vireol::plateforme
