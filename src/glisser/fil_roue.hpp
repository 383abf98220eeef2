// The wheel thread: the only owner of the wheel state and the only reader of the wheel channel.
// Each channel item becomes a list of effects through plain transitions; the thread then polls
// the primary button while the wheel is open and carries the effects out through its ports.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "commun/erreur.hpp"
#include "commun/evenements.hpp"
#include "glisser/canal.hpp"
#include "glisser/etat_partage.hpp"
#include "glisser/lancement.hpp"
#include "glisser/modele.hpp"
#include "glisser/pastille.hpp"

namespace vireol {

// Where the wheel window went: its top-left corner in physical pixels and the monitor's scale.
struct PlacementRoue {
  int32_t x = 0;
  int32_t y = 0;
  double echelle = 1.0;
  bool operator==(const PlacementRoue&) const = default;
};

// One effect of a transition, carried out in list order by the thread.
namespace effet {
struct Montrer {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Montrer&) const = default;
};
struct Cacher {
  bool operator==(const Cacher&) const = default;
};
// Send the state to the wheel page, then bring the blur layer in line.
struct Emettre {
  bool operator==(const Emettre&) const = default;
};
struct Lancer {
  Lancement lancement;
  uint64_t laisses = 0;
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Lancer&) const = default;
};
// Show the text as an error on the badge at that position.
struct Signaler {
  std::string texte;
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Signaler&) const = default;
};
}  // namespace effet

using EffetRoue =
    std::variant<effet::Montrer, effet::Cacher, effet::Emettre, effet::Lancer, effet::Signaler>;
using EffetsRoue = std::vector<EffetRoue>;

using InstantRoue = std::chrono::steady_clock::time_point;

// The default of `PortsRoue::preparer_demande`, which the program replaces with the launching
// code: a request with paths opens the wheel on them; one without is refused with "Aucun fichier
// sélectionné".
SuiteDemande suite_demande_simple(const Demande& demande, const std::vector<std::string>& chemins);

// Everything the wheel thread needs of the world. Every port is required but the two hooks
// `journal_sous_curseur` and `drapeaux_changes`, optional (nothing when unset); `maintenant`,
// `preparer_demande` and `present` start as the real clock, the plain launching rule and the
// real program presence.
struct PortsRoue {
  std::function<InstantRoue()> maintenant = [] { return std::chrono::steady_clock::now(); };
  // The cursor in screen coordinates.
  std::function<PointEcran()> curseur;
  // Whether the primary mouse button (the right one when the buttons are swapped) is down.
  std::function<bool()> bouton_principal;
  // The drag under way, asked of its source when the wheel key opens the wheel (a source sends
  // nothing to the drop layer until the pointer moves).
  std::function<FichiersGlisses()> fichiers_glisses;
  std::function<ResultatV<std::vector<std::string>>()> selection_explorateur;
  // Shows the wheel centred on the point; nothing when the wheel window does not exist.
  std::function<std::optional<PlacementRoue>(const EtatRoue&, int32_t x, int32_t y)> montrer_roue;
  std::function<void(const EtatRoue&)> cacher_roue;
  std::function<void(const EtatRoue&, double echelle)> mettre_a_jour_flou;
  // Its `fenetre` carries "roue://etat" to the window `roue`.
  Emetteur emetteur;
  std::function<void(const Lancement&, int32_t x, int32_t y, uint64_t laisses)> lancer;
  std::function<SuiteDemande(const Demande&, const std::vector<std::string>& chemins)>
      preparer_demande = suite_demande_simple;
  std::function<void(int32_t x, int32_t y, const ResultatPastille&)> montrer_pastille;
  // Optional: starts the journal's note of the window under the cursor; called only while the
  // journal is on.
  std::function<void()> journal_sous_curseur;
  // Optional: called once the shared `roue_ouverte` or `mode_clavier` has changed (the keyboard
  // thread follows them).
  std::function<void()> drapeaux_changes;
  PresenceBinaire present = presence_par_defaut();
};
// The required ports it lacks (see commun/ports.hpp).
std::string ports_absents(const PortsRoue& ports);

// The transitions. They change the state and return effects; they touch nothing else.
EffetsRoue ouvrir_roue(EtatRoue& etat, ModeRoue mode, int32_t x, int32_t y,
                       std::optional<std::vector<std::string>> chemins,
                       const PresenceBinaire& present);
EffetsRoue changer_mode(EtatRoue& etat, ModeRoue mode, const PresenceBinaire& present);
EffetsRoue fermer_roue(EtatRoue& etat);
EffetsRoue naviguer(EtatRoue& etat, Navigation pas, int32_t x, int32_t y,
                    const PresenceBinaire& present);
// A drag event, the wheel being open in drag mode.
EffetsRoue traiter_glisser(EtatRoue& etat, const EvenementDepot& evenement,
                           const PresenceBinaire& present);
// The paths a request applies to: its own, or the file manager's selection (the files on the
// clipboard) when it names none. A selection on the clipboard is no live selection: it may be
// old and unrelated to the file the request names, so it never replaces that file.
std::vector<std::string> choisir_fichiers(const std::vector<std::string>& chemins,
                                          const std::vector<std::string>& selection);
// The transition for one channel item; reads the cursor, the pause flag and the selection.
EffetsRoue traiter_evenement(EtatRoue& etat, const EvenementRoue& evenement,
                             const PortsRoue& ports);

// The state of the wheel thread between passes.
struct FilRoue {
  EtatRoue etat;
  // When the primary button was first seen up while the wheel is open in drag mode.
  std::optional<InstantRoue> relache;
  // The home petal under the pointer while the wheel waits for the pointer to come from its
  // centre, since when, and the last drag position (window pixels).
  std::optional<size_t> pose;
  InstantRoue pose_depuis{};
  double dernier_x = 0;
  double dernier_y = 0;
};

// How long the pointer rests on a home petal before it switches the wheel, when the pointer did
// not come to it from the centre (the wheel was pushed away from it by a screen edge).
inline constexpr std::chrono::milliseconds delai_pose{350};

// One pass of the loop: the item (none on a time-out), the instant and the button state at that
// pass. Applies the transition, polls the button, carries the effects out and stores the shared
// flags in `partage`. Returns the effects carried out.
// The flags are stored only once the effects are carried out (the hiding of a closed wheel takes a
// while under load): meanwhile the hook still takes the wheel for open, and turns the wheel key
// into `Changer`. A `Changer` that finds the wheel closed, the button held and the drag's files
// kept is that key pressed again in the same drag: it opens the wheel as `Ouvrir` would.
EffetsRoue passe_roue(FilRoue& fil, const PortsRoue& ports, EtatPartageRoue& partage,
                      std::optional<EvenementRoue> evenement, InstantRoue maintenant, bool bouton);

// The thread body: returns once every sender of the channel is gone.
void fil_roue(const PortsRoue& ports, EtatPartageRoue& partage, RecepteurRoue recepteur, bool flou);

// Starts `fil_roue` on a thread named "vireol-roue"; `partage` must outlive the thread. Ports
// without a required one stop the program.
std::thread demarrer_fil_roue(PortsRoue ports, EtatPartageRoue& partage, RecepteurRoue recepteur,
                              bool flou);

}  // namespace vireol
