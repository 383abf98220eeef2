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

// The same into a new file: never over a name already taken, never through a link (what is
// written in a work folder, which may hold what a program left there).
ResultatVide ecrire_fichier_neuf(const std::filesystem::path& chemin,
                                 std::span<const uint8_t> contenu);

// The size a WebP's RIFF header or a BMP's file header gives the whole file, read from its first
// bytes (32 are enough); none for another file or a BMP header that leaves it unsaid.
std::optional<uint64_t> taille_image_annoncee(std::span<const uint8_t> debut);

// Whether a PNG, JPEG, GIF, WebP or BMP file holds its picture to the end: a PNG's chunks each
// whole with its checksum up to IEND; a JPEG's segments and entropy-coded data up to its
// end-of-image marker; a GIF's blocks up to its trailer; a WebP's or a BMP's length as its header
// gives it (taille_image_annoncee). A cut
// file (a picture whose lower part a viewer shows grey, a GIF that lost its last frames) is not
// whole; bytes after the end are allowed. Other contents: none (not told).
std::optional<bool> image_entiere(std::span<const uint8_t> octets);

// image_entiere of a regular file, read through a bounded window (never whole into memory) and
// only for a format that marks its end; none when it cannot be read or is not a regular file.
std::optional<bool> fichier_image_entier(const std::filesystem::path& chemin);

}  // namespace vireol
