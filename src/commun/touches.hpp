// Key names of the settings as virtual-key codes, for their validation.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vireol::touches {

// The code of a general key name (trimmed, without regard to ASCII case): one letter or digit
// gives its upper-case character code; "espace"/"space" 32, "tab" 9, "backspace" 8, "enter" 13,
// "insert" 45, "delete" 46, "home" 36, "end" 35, "pageup" 33, "pagedown" 34, "left" 37,
// "up" 38, "right" 39, "down" 40, "f1".."f24" 112..135; none for any other name.
std::optional<uint32_t> code_touche(std::string_view nom);

// The key that opens the wheel during a drag: "maj"/"shift" 16, "ctrl"/"control" 17, "alt" 18,
// otherwise a general key name; Enter, End, Home and the arrows are refused (none).
std::optional<uint32_t> code_touche_roue(std::string_view nom);

// The text without leading and trailing Unicode white space.
std::string_view sans_blancs_unicode(std::string_view texte);

}  // namespace vireol::touches
