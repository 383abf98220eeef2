// File information for the tool pages: size, and for media the duration, picture size, frame
// rate and sound, for a PDF its page count. The measure runs FFprobe (on the picture libheif's
// decoder writes, for a HEIC or an AVIF) or pdfinfo, so the command table runs it as a task of the
// blocking pool: a slow probe freezes no window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commun/erreur.hpp"

namespace vireol {

struct InfosFichier {
  std::uint64_t taille = 0;
  std::optional<double> duree;
  std::optional<std::uint32_t> largeur;
  std::optional<std::uint32_t> hauteur;
  std::optional<std::uint32_t> pages;
  bool audio = false;
  std::optional<double> ips;
  std::optional<std::uint32_t> canaux;  // of the first audio stream
  bool operator==(const InfosFichier&) const = default;
};

// {"taille", "duree", "largeur", "hauteur", "pages", "audio", "ips", "canaux"}; absent and non-finite
// values are null.
nlohmann::ordered_json encoder_infos(const InfosFichier& infos);

// Measures the file: Io when it cannot be read, the program's Erreur when FFprobe, libheif's
// decoder or pdfinfo is missing, the file's refusal when they fail on it (a media file or a picture
// they cannot read, a damaged or protected PDF); output that does not read as expected only leaves
// fields absent.
ResultatV<InfosFichier> infos_fichier(const std::filesystem::path& fichier);

// The body of the command: infos_fichier in its JSON form (encoder_infos), its failure told of the
// file in plain words (nommer_refus).
ResultatV<nlohmann::ordered_json> infos(const std::string& fichier);

// The FFprobe arguments (the path as an absolute "file:" input) and the reading of its output.
std::vector<std::string> arguments_sonde_infos(const std::filesystem::path& fichier);
void lire_sonde_infos(std::string_view sortie_json, InfosFichier& infos);


}  // namespace vireol
