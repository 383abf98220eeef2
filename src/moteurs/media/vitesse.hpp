// changeVideoSpeed: "<stem> Vitesse <factor>x.<ext>", the picture retimed and the sound's tempo
// changed with its pitch kept. The names, tempo chains and argument vectors are plain functions.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "binaires/progression.hpp"
#include "commun/erreur.hpp"
#include "moteurs/media/commun.hpp"
#include "nommage/contexte_tache.hpp"

namespace vireol {

// The factor as the output name shows it: two decimals, trailing zeros and point dropped, a
// decimal comma ("2", "1,5", "0,25", "1,33").
std::string texte_vitesse(double vitesse);

// The atempo factors whose product is the speed, each within [0.5, 2]; empty for a factor that
// is not a positive finite number.
std::vector<double> chaine_tempo(double vitesse);
// "atempo=<f>,atempo=<f>…", six decimals.
std::string filtre_tempo(double vitesse);

// The filter graph: the picture retimed, put on the output's rate (`cadence`, frames per second)
// and made even-sized, and with sound its tempo chain.
std::string graphe_vitesse(double vitesse, uint32_t rang_video, bool son,
                           const std::string& cadence);

std::vector<std::string> arguments_vitesse(const std::filesystem::path& entree, double vitesse,
                                           const InfosMedia& infos, const std::string& extension,
                                           const std::filesystem::path& sortie);

// "<stem> Vitesse <factor>x.<ext>" beside the input ("fichier" when the stem is not UTF-8).
std::filesystem::path nom_vitesse(const std::filesystem::path& entree, double vitesse,
                                  const std::string& extension);

// The factor has been bounded to [0.25, 4] by the dispatcher.
ResultatV<std::vector<std::filesystem::path>> changer_vitesse(
    ContexteTache& tache, const std::vector<std::filesystem::path>& fichiers,
    const RappelProgression& progression, double vitesse);

}  // namespace vireol
