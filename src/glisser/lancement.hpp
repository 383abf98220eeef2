// The two steps between a choice and a job: what a launch request turns into once its paths
// are known, and carrying out a launch from the wheel.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "glisser/modele.hpp"
#include "glisser/pastille.hpp"
#include "instance/demande.hpp"

namespace vireol {

namespace suite {
// Launch at once; `laisses` counts the given paths the request does not apply to.
struct Lancer {
  Lancement lancement;
  uint64_t laisses = 0;
  bool operator==(const Lancer&) const = default;
};
// Open the home wheel in keyboard mode on these paths.
struct OuvrirRoue {
  std::vector<std::string> fichiers;
  bool operator==(const OuvrirRoue&) const = default;
};
// A message for the badge; nothing starts.
struct Refus {
  std::string texte;
  bool operator==(const Refus&) const = default;
};
}  // namespace suite

using SuiteDemande = std::variant<suite::Lancer, suite::OuvrirRoue, suite::Refus>;

// The paths a convertir or outil request applies to, in order, with their conversion keys.
struct FichiersAcceptes {
  std::vector<std::string> chemins;
  std::vector<std::string> cles;
  bool operator==(const FichiersAcceptes&) const = default;
};
FichiersAcceptes fichiers_acceptes(GenreDemande genre, std::string_view id,
                                   const std::vector<std::string>& chemins);

// The paths a convertir or outil request leaves aside, named with why, under the name of what
// was asked ("Supprimer les métadonnées : img.avif n'est pas pris ; il prend JPG, …"); none when
// it takes them all.
std::optional<std::string> laisses_de_cote(const Demande& demande,
                                           const std::vector<std::string>& chemins);

// What a request (without its path) becomes for the paths it applies to.
SuiteDemande preparer_demande(const Demande& demande, const std::vector<std::string>& chemins,
                              const PresenceBinaire& present = presence_par_defaut());

// The screen position of the last action launched from the wheel; (0, 0) at first. The action
// listener places the action's badge there.
PointEcran position_lancement();

// What a launch needs beyond the badge: the launch threads' bodies, each run on a detached
// thread of its own and showing its failure on the badge itself. Every port is required, the
// badge's included.
struct PortsLancement {
  PortsPastille pastille;
  std::function<void(const std::string& id, const std::vector<std::string>& fichiers, int32_t x,
                     int32_t y)>
      ouvrir_outil_en_fond;
  std::function<void(const std::string& id, const std::vector<std::string>& fichiers, int32_t x,
                     int32_t y)>
      lancer_action_en_fond;
};

// The required ports it lacks, the badge's included (see commun/ports.hpp).
std::string ports_absents(const PortsLancement& ports);

// Carries out a launch at a screen position (physical pixels); returns at once. `laisses` adds
// the "left aside" suffix to the badge's name.
void lancer(const PortsLancement& ports, const Lancement& lancement, int32_t x, int32_t y,
            uint64_t laisses);

}  // namespace vireol
