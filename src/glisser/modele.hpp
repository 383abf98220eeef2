// The wheel's state and the rules that fill it: sectors per wheel, hit-testing,
// switching from the home wheel, and what a sector launches.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace vireol {

// A screen position in physical pixels.
struct PointEcran {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const PointEcran&) const = default;
};

enum class ModeRoue { Conversions, Outils, Actions, Accueil };

std::string_view nom_mode(ModeRoue mode);        // "conversions", "outils", "actions", "accueil"
std::string_view nom_debug_mode(ModeRoue mode);  // "Conversions", … as the journal prints them

struct Secteur {
  std::string id;
  std::string libelle;
  std::string nom;
  std::optional<std::string> manque;
  bool operator==(const Secteur&) const = default;
};

struct EtatRoue {
  // Sent to the wheel page, in this order.
  bool ouverte = false;
  uint64_t ouverture = 0;
  ModeRoue mode = ModeRoue::Conversions;
  bool pret = false;
  bool clavier = false;
  std::vector<Secteur> secteurs;
  std::optional<size_t> survol;
  std::optional<uint64_t> taille;
  uint64_t elements = 0;
  std::optional<std::string> message;
  bool flou = false;
  // Kept inside the wheel thread.
  std::vector<std::string> fichiers;
  double echelle = 1.0;
  double diametre = 300.0;
  int32_t origine_x = 0;
  int32_t origine_y = 0;
  bool centre_vu = false;
  // The files of the drag under way, kept while the primary button stays down: a wheel closed
  // with Esc and opened again in the same drag finds them (its source sends them only once).
  std::vector<std::string> fichiers_du_glisser;
  // The drag's source carries no file (a web link): the wheel shows its empty card.
  bool sans_fichier = false;
  // Opened again on the kept files of a drag whose source has ended it (Esc ends a drag in
  // most sources, and the button is still down): the wheel thread follows the pointer itself.
  bool sans_source = false;
};

// The drag under way as its source tells it when the wheel key opens the wheel.
struct FichiersGlisses {
  FichiersGlisses(std::optional<std::vector<std::string>> f = std::nullopt, bool sans = false)
      : fichiers(std::move(f)), sans_glisser(sans) {}
  // Its files; none when unknown, an empty list when the source carries no file.
  std::optional<std::vector<std::string>> fichiers;
  // No drag at all: nobody holds the drag's data (a button held to select, for one).
  bool sans_glisser = false;
};

// What a sector or a launch request starts.
namespace lancement {
// `reveler`: the first output is selected in the file manager at the end. A job launched from
// the file manager's own menu reveals nothing: the user is in that folder already.
struct Convertir {
  std::vector<std::string> fichiers;
  std::string cible;
  bool reveler = true;
  bool operator==(const Convertir&) const = default;
};
struct Outil {
  std::string id;
  std::vector<std::string> fichiers;
  bool reveler = true;
  bool operator==(const Outil&) const = default;
};
struct Fenetre {
  std::string id;
  std::vector<std::string> fichiers;
  bool operator==(const Fenetre&) const = default;
};
struct Action {
  std::string id;
  std::vector<std::string> fichiers;
  bool operator==(const Action&) const = default;
};
}  // namespace lancement
using Lancement =
    std::variant<lancement::Convertir, lancement::Outil, lancement::Fenetre, lancement::Action>;

// Whether an external program (short name) can be located. The default asks the
// program locator; tests pass their own.
using PresenceBinaire = std::function<bool(std::string_view)>;
PresenceBinaire presence_par_defaut();

// Wheel texts.
inline constexpr std::string_view texte_aucun_outil =
    "Aucun outil pour ce format. Maj pour convertir, Ctrl pour les actions.";
inline constexpr std::string_view texte_aucune_conversion =
    "Aucune conversion pour ce format. Ctrl pour les actions.";

inline constexpr std::string_view texte_aucun_fichier = "Aucun fichier sélectionné";
// Label of a conversion target: "GZIP" for "gz", otherwise the target in upper case.
std::string libelle_cible(std::string_view cible);

// Conversion key of a selected item (folders count only as "rtfd").
std::optional<std::string> extension_element(const std::string& chemin);

std::vector<Secteur> secteurs_du_mode(ModeRoue mode, const std::vector<std::string>& fichiers,
                                      const PresenceBinaire& present = presence_par_defaut());
std::optional<std::string> binaire_manquant(const std::vector<std::string>& cles,
                                            std::string_view cible,
                                            const PresenceBinaire& present = presence_par_defaut());
void recalculer(EtatRoue& etat, const PresenceBinaire& present = presence_par_defaut());
std::optional<size_t> secteur_sous(const EtatRoue& etat, double x, double y);
// Whether a point of the wheel window (physical pixels) is in the centre pill's circle.
bool au_centre(const EtatRoue& etat, double x, double y);
bool basculer_accueil(EtatRoue& etat, double x, double y,
                      const PresenceBinaire& present = presence_par_defaut());
std::optional<Lancement> lancement_du_secteur(const EtatRoue& etat, size_t index);
std::optional<ModeRoue> mode_du_secteur(std::string_view id);

nlohmann::ordered_json encoder_secteur(const Secteur& s);
// The payload of "roue://etat".
nlohmann::ordered_json encoder_etat_roue(const EtatRoue& etat);

}  // namespace vireol
