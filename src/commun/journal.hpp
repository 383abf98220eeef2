// The program's diagnostic journal (the wheel's first), on only while VIREOL_JOURNAL names a file.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace vireol {

// Appends one line "<seconds since midnight UTC>.<ms> <message>\n"; never fails.
void journal(std::string_view message);

// The line written for a message at an instant (the journal's format).
std::string ligne_journal(std::chrono::system_clock::time_point instant, std::string_view message);

}  // namespace vireol
