// The small pieces of HTTP that the shell's schemes need: content types, byte ranges and
// percent-encoding of paths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commun/pourcent.hpp"

namespace vireol {

// Content type of a file by its extension (letter case ignored); "application/octet-stream"
// when unknown. Modules must be "text/javascript" or the engine refuses them.
std::string type_contenu(std::string_view chemin);

// What a "Range" header asks of a file of `taille` bytes.
struct PlageOctets {
  enum class Genre { Entier, Partielle, Insatisfiable };
  Genre genre = Genre::Entier;
  std::uint64_t debut = 0;  // first byte, inclusive
  std::uint64_t fin = 0;    // last byte, inclusive
};

// A missing, malformed or multi-range header serves the whole file (200); one satisfiable range
// gives 206 with the range clipped to the file; a range that starts past the end, a zero suffix
// or any range of an empty file gives 416.
PlageOctets analyser_plage(std::optional<std::string_view> entete, std::uint64_t taille);

// The URL of the shell's file scheme for an absolute local path:
// "fichier://localhost" followed by the path with every byte outside [A-Za-z0-9-._~/] escaped.
std::string url_fichier(std::string_view chemin);

// The local path that a file-scheme URL path (as the request gives it) names: percent-decoded,
// absolute. Nothing otherwise.
std::optional<std::string> chemin_de_url_fichier(std::string_view chemin_url);

}  // namespace vireol
