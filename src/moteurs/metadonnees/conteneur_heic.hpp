// HEIC files rewritten in process without their metadata, their pictures never decoded: the
// items that describe the picture (EXIF, XMP, and any item a "cdsc" reference ties to what it
// describes) leave the "meta" box, their bytes are overwritten with zeros where they lie, and a
// "free" box right after "meta" takes the room their entries held there. No other byte moves, so
// the coded pictures and every offset that points at them stay as they were. The colour profile,
// a property of the picture, stays.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "commun/erreur.hpp"

namespace vireol::metadonnees {

// The HEIC without its metadata items (the same bytes when it holds none); NonPrisEnCharge
// "HEIC illisible" when it is not an ISO base media file whose "meta" box and item tables
// parse, or when an item to remove shares its bytes with a picture or lies outside the file.
ResultatV<std::vector<uint8_t>> heic_nettoye(std::span<const uint8_t> heic);

// The same from file to file (reading or writing errors as Io).
ResultatVide nettoyer_heic(const std::filesystem::path& entree,
                           const std::filesystem::path& sortie);

}  // namespace vireol::metadonnees
