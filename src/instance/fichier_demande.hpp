// The content of a request file: the arguments of a later launch, byte for byte, whatever they
// hold (tabs, line feeds, bytes that are not UTF-8, names of any length).
//
// A file starts with the line "vireol-demande 2"; each argument follows as its length in bytes
// (decimal, no leading zero), ":", the bytes themselves and a line feed. Such files end in
// ".demande": readers of the older tab-joined ".txt" files never pick them up.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vireol {

inline constexpr std::string_view ENTETE_FICHIER_DEMANDE = "vireol-demande 2\n";
// Extension of the files above (without the dot); ".txt" is the older tab-joined form.
inline constexpr std::string_view EXTENSION_DEMANDE = "demande";
inline constexpr std::string_view EXTENSION_DEMANDE_TABULEE = "txt";

std::string encoder_fichier_demande(std::span<const std::string> arguments);

// The arguments of a file's content; none unless it is exactly as written above.
std::optional<std::vector<std::string>> decoder_fichier_demande(std::string_view contenu);

}  // namespace vireol
