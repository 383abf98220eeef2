// The program's threads: each one started here, named, and handed to the code that owns it and
// ends it (joins it, or for a thread that lives as long as the process, lets it end with it).
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace vireol {

namespace detail {
void nommer_fil(const std::string& nom);
[[noreturn]] void fil_impossible(std::string_view nom, const std::system_error& e);
}  // namespace detail

// Starts `travail` on a new thread named `nom` (debuggers and system tools show it; the system
// keeps 15 bytes). A thread that cannot start ends the program as a failed start-up does: the
// line "fil <nom> : <raison>" on standard error, exit code 101.
template <typename F>
std::thread demarrer_fil(std::string_view nom, F&& travail) {
  try {
    return std::thread(
        [court = std::string(nom.substr(0, 15)), travail = std::forward<F>(travail)]() mutable {
          detail::nommer_fil(court);
          travail();
        });
  } catch (const std::system_error& e) {
    detail::fil_impossible(nom, e);
  }
}

}  // namespace vireol
