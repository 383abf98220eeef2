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

// Names the calling thread (shown by debuggers and system tools; truncated to what the system keeps).
void nommer_fil_courant(std::string_view nom);

}  // namespace vireol::plateforme
