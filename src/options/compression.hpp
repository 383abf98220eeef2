// Option records of the compress tool, one per family of files. The page
// sends one object with every key; each family reads its own fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "options/decodage.hpp"
#include "options/enumerations.hpp"

namespace vireol::options {

// Audio and video files.
struct OptionsCompressionMedia {
  Prereglage prereglage = Prereglage::equilibre;
  std::optional<uint32_t> hauteur;
  std::optional<uint64_t> octets;
  std::optional<double> reduction;
  bool operator==(const OptionsCompressionMedia&) const = default;
};

// Images.
struct OptionsCompressionImage {
  Prereglage prereglage = Prereglage::equilibre;
  std::optional<uint32_t> cote;
  std::optional<uint64_t> octets;
  std::optional<double> reduction;
  bool operator==(const OptionsCompressionImage&) const = default;
};

// PDF files: the preset is free text, tested by the compressor.
struct OptionsCompressionPdf {
  std::optional<std::string> prereglage;
  std::optional<uint64_t> octets;
  std::optional<double> reduction;
  bool operator==(const OptionsCompressionPdf&) const = default;
};

template <> Lecture<OptionsCompressionMedia> lire_enregistrement<OptionsCompressionMedia>(const Json& v);
template <> Lecture<OptionsCompressionImage> lire_enregistrement<OptionsCompressionImage>(const Json& v);
template <> Lecture<OptionsCompressionPdf> lire_enregistrement<OptionsCompressionPdf>(const Json& v);

// Null reads as an empty object; a failure is "options invalides : <message>".
ResultatV<OptionsCompressionMedia> decoder_options_compression_media(const Json& options);

// Null gives the defaults; a failure is "options de <id_outil> : <message>".
ResultatV<OptionsCompressionImage> decoder_options_compression_image(IdOutil id_outil,
                                                                     const Json& options);

// Never fails: a value that does not decode gives the defaults, so a bad
// options value never stops the compression of PDF files.
OptionsCompressionPdf decoder_options_compression_pdf(const Json& options);

}  // namespace vireol::options
