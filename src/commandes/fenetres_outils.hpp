// Tool windows: a window "outil-<n>" per opening, sized for its tool, whose page asks what it
// was opened for. The window itself is made through a small port, so that the logic runs
// without a display (the headless shell records the windows instead of showing them).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "application_config/contexte.hpp"
#include "catalogue/registre_outils.hpp"
#include "commun/erreur.hpp"
#include "commun/resultat.hpp"

namespace vireol {

// What one tool window was opened for.
struct OutilOuvert {
  std::string id;
  std::vector<std::string> fichiers;
  bool mica = false;
  bool operator==(const OutilOuvert&) const = default;
};

// {"id": text, "fichiers": [texts], "mica": boolean}
nlohmann::ordered_json encoder_entree_outil(const OutilOuvert& entree);

// The managed state of the tool windows, registered once per process. Entries are never
// removed; the counter numbers the windows from 1 and only grows, so a label is never reused.
struct EtatOutils {
  mutable std::mutex verrou;
  std::map<std::string, OutilOuvert> entrees;  // by window label
  std::atomic<std::uint64_t> compteur{1};
};

// Inner size of a tool's window (400 by 500 for any id without its own size).
TailleOutil taille_outil(std::string_view id);

// The window as the shell is asked to make it: page "outil.html", the tool's display name as
// title, its size and a minimum of 0.8 times its width by 0.6 times its height; transparent
// only when it gets the Mica backdrop.
ConfigFenetre config_fenetre_outil(const std::string& label, std::string_view id, bool mica);

// How ouvrir_outil reaches the shell.
struct PortFenetresOutils {
  // Creates the window; the shell's error text on failure.
  std::function<Resultat<void, std::string>(const ConfigFenetre&)> creer;
  // Gives the window the keyboard focus (failures ignored).
  std::function<void(const std::string& label)> focus;
};

// Opens a tool window: records {id, fichiers, mica} under a fresh label before the window
// exists, then has the window made. Returns the label, or Io with the shell's text (the entry
// stays and the number is spent).
ResultatV<std::string> ouvrir_outil(EtatOutils& etat, const PortFenetresOutils& port, IdOutil id,
                                    const std::vector<std::string>& fichiers);

// The request of the window `label`, or nothing for a window that is not a tool window.
std::optional<OutilOuvert> etat_outil(const EtatOutils& etat, std::string_view label);

// A page knows the paths its window was opened for as texts, each byte that is not UTF-8 shown
// as U+FFFD, and calls back with those texts: text → the one path of the window `label` that is
// not UTF-8 it stands for (a text two of them share stands for none).
std::map<std::string, std::string> chemins_par_texte(const EtatOutils& etat,
                                                     std::string_view label);

// Each text of `args` (at any depth) that stands for exactly one of those paths is given back
// that path's bytes; a text two of them share stays as it is (no file is guessed).
void retrouver_chemins(const EtatOutils& etat, std::string_view label, nlohmann::json& args);

// Whether a new tool window gets the Mica backdrop: never on this platform (the system build
// number is not available); VIREOL_MICA=0 turns it off everywhere.
bool mica_disponible();

// The decision itself: `variable` is VIREOL_MICA when set, `numero_build` the system's build
// number text when it could be read. Off when the variable, trimmed, is exactly "0"; otherwise
// on from build 22000 ("+" allowed in front, surrounding white space ignored).
bool mica_selon(const std::optional<std::string>& variable,
                const std::optional<std::string>& numero_build);

}  // namespace vireol
