// JPEG and WebP files rewritten in process without their metadata: segments and chunks are
// copied as byte ranges, the compressed picture is never decoded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "commun/erreur.hpp"
#include "options/pdf_metadonnees.hpp"

namespace vireol::metadonnees {

// One JPEG segment: 0xFF, the marker, the big-endian length (payload + 2), the payload.
// A payload longer than a segment can hold is cut to fit.
std::vector<uint8_t> segment_jpeg(uint8_t marqueur, std::span<const uint8_t> charge);

// The JPEG without its metadata (`tout_retirer`) or with its comment edited (a "texte" /
// "comment" modification); NonPrisEnCharge "JPEG illisible" when it does not parse.
// Removing everything keeps the JFIF header (without its thumbnail), the ICC profile, the
// Adobe segment and the picture's tables and scans up to the end of the primary picture: what
// follows it (further pictures, trailers) goes too. The EXIF orientation is written back alone.
ResultatV<std::vector<uint8_t>> jpeg_nettoye(std::span<const uint8_t> jpeg,
                                             const options::OptionsMetadonnees& options);

// The WebP without its EXIF and XMP chunks (`tout_retirer`), the RIFF size recomputed;
// NonPrisEnCharge "WebP illisible" when it is not a RIFF WebP file.
ResultatV<std::vector<uint8_t>> webp_nettoye(std::span<const uint8_t> webp,
                                             const options::OptionsMetadonnees& options);

// The same from file to file (reading or writing errors as Io).
ResultatVide nettoyer_jpeg(const std::filesystem::path& entree, const std::filesystem::path& sortie,
                           const options::OptionsMetadonnees& options);
ResultatVide nettoyer_webp(const std::filesystem::path& entree, const std::filesystem::path& sortie,
                           const options::OptionsMetadonnees& options);

}  // namespace vireol::metadonnees
