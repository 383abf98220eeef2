// The tool entries and converters that the two dispatchers reach: one table of
// functions, filled by the engines that exist. An entry that is not filled answers
// "non pris en charge" with its name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "binaires/progression.hpp"
#include "catalogue/registre_outils.hpp"
#include "commun/erreur.hpp"
#include "nommage/contexte_tache.hpp"
#include "options/compression.hpp"

namespace vireol {

using Chemins = std::vector<std::filesystem::path>;

struct EntreesOutils {
  // Each receives the context of the job part it runs for (outils/dispatcher.hpp).
  using Outil = std::function<ResultatV<Chemins>(ContexteTache& tache, const Chemins& fichiers,
                                                 const nlohmann::json& options,
                                                 const RappelProgression& progression)>;
  using Convertisseur = std::function<ResultatV<Chemins>(
      ContexteTache& tache, const std::filesystem::path& entree, std::string_view cible,
      const RappelProgression& progression)>;

  // The engines of the tools the dispatch hands the request as it is (EntreeOutil::Directe),
  // by tool id (options unused by some).
  std::map<IdOutil, Outil, std::less<>> outils;

  // The compress groups.
  Outil compresser_pdf;
  Outil compresser_images;
  std::function<ResultatV<Chemins>(ContexteTache&, const Chemins&, const RappelProgression&,
                                   const options::OptionsCompressionMedia&)>
      compresser_media;

  // Tools whose options the dispatcher decodes and bounds itself.
  std::function<ResultatV<Chemins>(ContexteTache&, const Chemins&, const RappelProgression&,
                                   double sonie, double plage, double crete)>
      normaliser_audio;
  std::function<ResultatV<Chemins>(ContexteTache&, const Chemins&, const RappelProgression&,
                                   double vitesse)>
      changer_vitesse;

  // The crop tool's helpers.
  struct Dimensions {
    uint32_t largeur = 0;
    uint32_t hauteur = 0;
  };
  std::function<ResultatV<Dimensions>(NumeroTache tache, const std::filesystem::path&)>
      dimensions_image;
  std::function<std::string(const std::filesystem::path&)> extension_sortie_image;
  std::function<ResultatV<std::filesystem::path>(
      ContexteTache& tache, const std::filesystem::path& entree, IdOutil id_outil,
      std::string_view extension, uint32_t x, uint32_t y, uint32_t largeur, uint32_t hauteur)>
      creer_sortie_image;

  // Converters by format family ("images", "pdf", "documents", ...).
  std::map<std::string, Convertisseur, std::less<>> convertisseurs;

  // Every input is there before any work starts ("<name> est introuvable" otherwise); none: the
  // stand-ins of the tests name files that are not there.
  std::function<ResultatVide(const std::filesystem::path&)> exiger_present;
  // Every input that is a regular file is whole where its format marks its end (a picture cut
  // short is refused by name before any program reads it); none in the tests' stand-ins.
  std::function<ResultatVide(const std::filesystem::path&)> exiger_entier;
};

// The program's table.
const EntreesOutils& entrees_outils();

}  // namespace vireol
