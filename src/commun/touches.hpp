// Key names as virtual-key codes: one table for the settings' validation and the keyboard hook.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vireol::touches {

// How the number after "f" is read: `strict`, "f1" to "f24" as written; `souple`, any decimal
// digits with leading zeros and one leading "+" ("f05" and "f+5" are F5), still 1 to 24.
enum class NumeroF { strict, souple };

// The code of a name as it is (not trimmed; names in lower case, a single letter in either
// case), with the general table below.
std::optional<uint32_t> code_nom_touche(std::string_view nom, NumeroF numero);

// The code of a general key name (trimmed, without regard to ASCII case): one letter or digit
// gives its upper-case character code; "espace"/"space" 32, "tab" 9, "backspace" 8, "enter" 13,
// "insert" 45, "delete" 46, "home" 36, "end" 35, "pageup" 33, "pagedown" 34, "left" 37,
// "up" 38, "right" 39, "down" 40, "f1".."f24" 112..135; none for any other name.
std::optional<uint32_t> code_touche(std::string_view nom);

// The key that opens the wheel during a drag: "maj"/"shift" 16, "ctrl"/"control" 17, "alt" 18,
// otherwise a general key name; Enter, End, Home and the arrows are refused (none).
std::optional<uint32_t> code_touche_roue(std::string_view nom, NumeroF numero = NumeroF::strict);

// The text without its Unicode white space at both ends, ASCII letters in lower case.
std::string minuscules_sans_blancs(std::string_view texte);

// The text without leading and trailing Unicode white space.
std::string_view sans_blancs_unicode(std::string_view texte);

}  // namespace vireol::touches
