// The open-file dialog of the tool windows ("plugin:dialog|open"): what a page asks, and the
// chooser that answers it (the system's, modal to the calling window; tests put their own).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commun/resultat.hpp"

namespace vireol {

class Fenetre;

struct FiltreDialogue {
  std::string nom;
  std::vector<std::string> extensions;  // without the dot
  bool operator==(const FiltreDialogue&) const = default;
};

struct DemandeDialogue {
  std::string titre;
  bool plusieurs = false;
  bool dossier = false;
  std::optional<std::string> chemin;  // where the dialog starts (a file or a folder)
  std::vector<FiltreDialogue> filtres;
  bool operator==(const DemandeDialogue&) const = default;
};

// {title, multiple, directory, defaultPath, filters: [{name, extensions}]}; absent members take
// their defaults. An error text when a member has the wrong type.
Resultat<DemandeDialogue, std::string> lire_demande_dialogue(const nlohmann::json& args);

// The chooser: called on the main loop with the calling window, the demand and the function to
// call once with the chosen paths (empty: cancelled).
using ReponseDialogue = std::function<void(std::vector<std::string>)>;
using SelecteurFichiers = std::function<void(Fenetre*, const DemandeDialogue&, ReponseDialogue)>;

// The system's chooser (GtkFileChooserNative).
void selecteur_systeme(Fenetre* parent, const DemandeDialogue& demande, ReponseDialogue repondre);

// Replaces the chooser (tests); an empty function restores the system's.
void definir_selecteur_fichiers(SelecteurFichiers selecteur);
SelecteurFichiers selecteur_fichiers();

// The page's answer: null when cancelled, the path, or the list of paths when `plusieurs`.
nlohmann::ordered_json reponse_dialogue(const DemandeDialogue& demande, const std::vector<std::string>& chemins);

}  // namespace vireol
