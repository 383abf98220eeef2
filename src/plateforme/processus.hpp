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

// The processor time, in milliseconds, that this process's descendants whose name starts with
// `prefixe` have used so far (those still running).
uint64_t temps_processeur_descendants(std::string_view prefixe);

}  // namespace vireol::plateforme
