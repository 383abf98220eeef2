// SHA-256 and Base64, for the script hashes of the page store.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vireol {

std::array<std::uint8_t, 32> sha256(std::string_view donnees);

// Standard alphabet, padded with "=".
std::string base64(std::string_view donnees);

// "'sha256-<base64 of the digest>'", the form a content security policy takes.
std::string empreinte_script(std::string_view contenu);

}  // namespace vireol
