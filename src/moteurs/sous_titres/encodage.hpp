// The text of a subtitle file, whatever its encoding: a byte-order mark names it (UTF-8,
// UTF-16 and UTF-32, either byte order); without one, valid UTF-8 is taken as it is, and other
// bytes are read in the 8-bit encoding an encoding detector guesses from them (windows-1252
// when it cannot tell).
#pragma once

#include <string>
#include <string_view>

namespace vireol {

// The bytes as UTF-8 text, the byte-order mark left out. Never fails: a unit that does not
// decode gives U+FFFD.
std::string decoder_texte(std::string_view octets);

// The 8-bit encoding the detector guesses for bytes that are not UTF-8, as iconv names it
// ("ISO-8859-9", "WINDOWS-1251"...); ISO-8859-1 is read as its superset windows-1252. Empty
// when the detector cannot tell.
std::string deviner_encodage(std::string_view octets);

// Bytes 0x80 to 0x9F through the windows-1252 table (the five unassigned ones give the code
// point of the same value), every other byte the code point of its value.
std::string decoder_windows_1252(std::string_view octets);

}  // namespace vireol
