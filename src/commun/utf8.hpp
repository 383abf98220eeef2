// UTF-8 checks and lossy decoding of bytes that should be text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vireol {

// Bytes decoded as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_avec_remplacement(std::string_view octets);

// True when the bytes are valid UTF-8.
bool est_utf8(std::string_view octets);

// The code points of valid UTF-8 text; none when the bytes are not valid UTF-8 (overlong
// forms, surrogates and values beyond U+10FFFF included).
std::optional<std::u32string> decoder_utf8(std::string_view octets);

}  // namespace vireol
