// The pause flag: while set, the wheel keys and the keyboard-mode shortcut open nothing.
// Launch requests and running jobs are not held back by it. False at start, kept in memory only;
// the tray's "Pause" flips it and says so through "vireol://pause", which every page hears.
#pragma once

#include <atomic>
#include <string_view>

namespace vireol {

extern std::atomic<bool> EN_PAUSE;

// Listener of "vireol://pause": the flag follows the payload text ("true" once trimmed of
// white space sets it, anything else clears it).
void ecoute_pause(std::string_view charge);

}  // namespace vireol
