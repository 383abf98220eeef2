// HEVC still pictures for HEIC files: FFmpeg/libx265 encodes a PNG as one intra picture in an
// Annex-B stream, which is then split into NAL units to give the "hvcC" box and the item data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "binaires/executer.hpp"
#include "commun/erreur.hpp"

namespace vireol {

using Octets = std::vector<uint8_t>;

// Runs an external program by short name to its end for the job `tache`, reaching what `portee`
// declares and nothing else (`lancer_binaire`; tests pass fakes). The engine's functions that
// take one take the job's number with it.
using LanceurProgramme = std::function<ResultatV<Capture>(
    NumeroTache tache, std::string_view nom_court, const std::vector<std::string>& arguments,
    const Portee& portee)>;

struct ImageHevc {
  Octets hvcc;            // the finished "hvcC" box
  Octets donnees_codees;  // the picture's VCL NAL units, each behind its 32-bit big-endian length
};

// libx265 refuses pictures under 16 pixels on a side: the coded picture is the image padded to an
// even size of at least 16 on each side (the HEIC file crops it back with "clap").
constexpr uint32_t cote_minimal_hevc = 16;

// Coded size of one side of a picture; an error when it does not fit in 32 bits.
ResultatV<uint32_t> cote_code(uint32_t cote);

// The "-vf" text that pads the picture to its coded size, smearing the last column and row.
std::string filtre_hevc(uint32_t largeur, uint32_t hauteur, bool alpha);

// The FFmpeg arguments that encode `png` into the Annex-B file `flux`.
std::vector<std::string> arguments_hevc(const std::filesystem::path& png, uint32_t largeur,
                                        uint32_t hauteur, bool alpha,
                                        const std::filesystem::path& flux);

// Encodes the PNG (the alpha picture in grey when `alpha`); result the Annex-B stream. FFmpeg
// reads the PNG and writes the temporary stream file beside it, which never survives the call.
ResultatV<Octets> encoder_hevc(NumeroTache tache, const std::filesystem::path& png, uint32_t largeur,
                               uint32_t hauteur, bool alpha,
                               const LanceurProgramme& lancer = lancer_binaire);

// The NAL units of an Annex-B stream, in stream order, as slices of it (trailing zeros cut off).
std::vector<std::span<const uint8_t>> decouper_nal(std::span<const uint8_t> flux);

// The "hvcC" box and the length-prefixed picture data of a stream.
ResultatV<ImageHevc> parametres_hevc(std::span<const uint8_t> flux, bool monochrome);

}  // namespace vireol
