// Subtitle conversion between SubRip, WebVTT and plain text, entirely in process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/erreur.hpp"
#include "moteurs/sous_titres/encodage.hpp"
#include "nommage/contexte_tache.hpp"

namespace vireol {

struct SousTitre {
  std::vector<std::string> lignes;  // text lines as read, blank ones left out
  uint64_t debut = 0;               // milliseconds
  uint64_t fin = 0;
};

// Converts the subtitle file to "srt", "vtt" or "txt" beside it; returns the one output.
ResultatV<std::vector<std::filesystem::path>> convertir_sous_titres(
    ContexteTache& tache, const std::filesystem::path& entree, std::string_view cible);

// The pure steps, exposed for tests.
std::optional<uint64_t> lire_temps(std::string_view texte);
std::string formater_temps(uint64_t ms, char separateur);
bool balise_permise(std::string_view balise);
std::string decoder_entites(std::string_view ligne);
std::string nettoyer_balises(std::string_view ligne);
std::string echapper_vtt(std::string_view ligne);

// Bytes of a subtitle file to its cues (BOM, encoding and line ends handled).
std::vector<SousTitre> lire_sous_titres(std::string_view octets);
// The text of the output for a target; NonPrisEnCharge for an unknown target.
ResultatV<std::string> ecrire_sous_titres(const std::vector<SousTitre>& cues,
                                          std::string_view cible);

}  // namespace vireol
