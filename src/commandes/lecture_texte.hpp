// Small readers of texts that the commands share: trimming and unsigned decimal numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vireol {

// The text without its leading and trailing white space (Unicode White_Space, read as UTF-8).
std::string_view sans_blancs(std::string_view texte);

// An unsigned 32-bit decimal number: digits only, one optional "+" in front, no overflow.
std::optional<std::uint32_t> lire_u32_decimal(std::string_view texte);

// A decimal float as a whole text ("+" allowed in front, "inf" and "nan" accepted).
std::optional<double> lire_flottant(std::string_view texte);

}  // namespace vireol
