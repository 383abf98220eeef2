// Whole-file reads and writes of the image engine (errors as Io with the system's text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "commun/erreur.hpp"

namespace vireol {

// The whole content of a file.
ResultatV<std::vector<uint8_t>> lire_tout(const std::filesystem::path& chemin);

// At most the first `taille` bytes of a file (fewer when the file is shorter).
ResultatV<std::vector<uint8_t>> lire_debut(const std::filesystem::path& chemin, size_t taille);

// Writes the bytes in one go into the file, created or truncated.
ResultatVide ecrire_fichier(const std::filesystem::path& chemin, std::span<const uint8_t> contenu);

// Whether a PNG, JPEG, GIF or WebP file holds its picture to the end: a PNG's chunks each whole
// with its checksum up to IEND; a JPEG's segments and entropy-coded data up to its end-of-image
// marker; a GIF's blocks up to its trailer; a WebP's length as its RIFF header gives it. A cut
// file (a picture whose lower part a viewer shows grey, a GIF that lost its last frames) is not
// whole; bytes after the end are allowed. Other contents: none (not told).
std::optional<bool> image_entiere(std::span<const uint8_t> octets);

}  // namespace vireol
