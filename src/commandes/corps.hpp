// The bodies of the commands whose work lives in other areas. Each is defined in one file of
// this folder (named in its comment); a body whose service this process did not register (the
// headless bench, the core's tests) answers NonPrisEnCharge naming the command (an unknown
// action id for `executer_action`), so the pages still get one well-formed reply.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "binaires/progression.hpp"
#include "catalogue/registre_outils.hpp"
#include "commandes/services.hpp"
#include "commun/erreur.hpp"
#include "options/decodage.hpp"
#include "reglages/reglages.hpp"

namespace vireol {

using ValeurJson = nlohmann::ordered_json;

// The error of a body whose service is not registered: "non pris en charge : <commande>".
Erreur corps_absent(std::string_view commande);

// --- Tool windows (fenetres_outils.cpp) ---
// A tool id as a request gives it, read once where the request enters: the registry's id, or
// NonPrisEnCharge naming it ("non pris en charge : <id>").
ResultatV<IdOutil> lire_id_outil(std::string_view id);
// Opens a tool window; its label "outil-<n>".
ResultatV<std::string> ouvrir_outil(const ServicesCommandes& services, IdOutil id,
                                    const std::vector<std::string>& fichiers);
// The request of the calling window ({"id", "fichiers", "mica"}), or null. The text when the
// managed state it reads was never registered.
Resultat<ValeurJson, std::string> etat_outil(const ServicesCommandes& services,
                                             const std::string& fenetre);
// The paths of the tool window `fenetre` its page knows only as texts (see `chemins_par_texte`);
// nothing for another window.
std::map<std::string, std::string> chemins_par_texte(const ServicesCommandes& services,
                                                     const std::string& fenetre);
// The arguments of a call from the tool window `fenetre` with the paths it was opened for put
// back as they are (see `retrouver_chemins`); nothing for another window.
void retrouver_chemins(const ServicesCommandes& services, const std::string& fenetre,
                       nlohmann::json& args);
// Whether `label` is a tool window opened by ouvrir_outil (open or already closed).
bool est_fenetre_outil(const ServicesCommandes& services, std::string_view label);

// --- Proposals, file information, actions (propositions.cpp) ---
ResultatV<ValeurJson> propositions(const std::vector<std::string>& fichiers);
ResultatV<ValeurJson> infos(const std::string& fichier);
ResultatVide executer_action(const ServicesCommandes& services, const std::string& id,
                             const std::vector<std::string>& fichiers);

// --- Measurements, run on the blocking pool by the frame (bloquantes.hpp) ---

// --- Shelf (etagere.cpp) ---
ResultatV<ValeurJson> etagere_contenu();
ResultatV<ValeurJson> etagere_ajouter(const ServicesCommandes& services,
                                      const std::vector<std::string>& fichiers);
ResultatV<ValeurJson> etagere_retirer(const ServicesCommandes& services, const std::string& chemin);
ResultatV<ValeurJson> etagere_vider(const ServicesCommandes& services);

// --- Settings (reglages.cpp) ---
// {"actuels": the settings in force, "defaut": the defaults}.
ValeurJson lecture_reglages();
// Reads the "reglages" argument as the settings record (the decoder's message otherwise).
options::Lecture<Reglages> lire_argument_reglages(const nlohmann::json& valeur);
// Saves the record and puts it in force; the saved record.
ResultatV<ValeurJson> ecrire_reglages(const ServicesCommandes& services, const Reglages& reglages);

// --- Updates (maj.cpp); their errors are texts ---
Resultat<ValeurJson, std::string> maj_etat(const ServicesCommandes& services);
Resultat<ValeurJson, std::string> maj_rechercher(const ServicesCommandes& services);
Resultat<ValeurJson, std::string> maj_installer(const ServicesCommandes& services);

// --- Wheel (carte_roue.cpp) ---
// Records the size of the wheel page's card when both are finite and greater than zero.
void taille_carte_roue(double largeur, double hauteur);
struct TailleCarte {
  double largeur = 0;
  double hauteur = 0;
};
// The last size recorded, if any.
std::optional<TailleCarte> taille_carte_roue_actuelle();
// Called with each size recorded, after it is stored (the blur layer's card follows it).
void suivre_taille_carte_roue(std::function<void(double largeur, double hauteur)> suite);

}  // namespace vireol
