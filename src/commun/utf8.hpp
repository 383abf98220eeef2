// UTF-8 checks and lossy decoding of bytes that should be text.
#pragma once

#include <string>
#include <string_view>

namespace vireol {

// Bytes decoded as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_avec_remplacement(std::string_view octets);

// True when the bytes are valid UTF-8.
bool est_utf8(std::string_view octets);

}  // namespace vireol
