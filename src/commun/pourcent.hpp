// Percent-decoding ("%41" for "A"), one rule for every text the program reads so: a "%" must be
// followed by two hexadecimal digits (either case), else the whole text is invalid. A text that
// is read two ways (kept as it is where "%" stands alone, decoded elsewhere) could name one thing
// to a check and another to its user; refusing it leaves a single reading.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vireol {

// The decoded text, or none when an escape is broken ("%", "%4", "%zz") or the text holds a NUL
// byte, escaped or not: what is decoded here names a file, a path or a page, none of which may
// hold one.
std::optional<std::string> decoder_pourcent(std::string_view texte);

// The same rule for byte strings that may hold NUL ("%00" decodes to it).
std::optional<std::string> decoder_pourcent_octets(std::string_view texte);

// Percent-encoding, the decoder's inverse for every byte string: each byte as "%XX" (digits in
// upper case) except ASCII letters, digits, "-._~" and the bytes of `libres`, which stay as
// they are ("/" for a path, ":" too for some readers).
std::string encoder_pourcent(std::string_view texte, std::string_view libres = {});

// Only "%" and the bytes of `speciaux` as "%XX"; every other byte stays as it is.
std::string echapper_pourcent(std::string_view texte, std::string_view speciaux);

// Whether a reference starts with a URL scheme ("http:", "file:", "data:"...): such a reference
// never names a file of the document's own.
bool a_un_schema(std::string_view reference);

}  // namespace vireol
