// The top-level windows of the display, read with Xlib (kept apart: its macros clash with
// the test framework's names).
#pragma once

#include <string>
#include <tuple>
#include <vector>

namespace vireol::tests {

// Width, height and whether it is viewable, for each top-level window of that name.
std::vector<std::tuple<int, int, bool>> fenetres_nommees(const std::string& nom);

}  // namespace vireol::tests
