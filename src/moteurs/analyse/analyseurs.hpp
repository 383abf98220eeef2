// The programs of Vireol's own that parse a user's file: vireol-analyse (archives, the
// OpenDocument link pass, the workbooks' sheets: moteurs/analyse/module_analyse.hpp) and
// vireol-reconnaissance (tesseract and OpenCV: moteurs/images/module_reconnaissance.hpp). The
// libraries that read hostile bytes never run in Vireol's own process: each parse is a run of one
// of these programs, through the runner like the external programs (confined to the places its
// caller declares: its input read-only, a fresh folder to write), under a limit of memory and of
// processor time. Vireol reads what they answer as untrusted: one JSON object on their standard
// output, and what they wrote as products (commun/produit.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "binaires/executer.hpp"
#include "binaires/localiser.hpp"
#include "commun/erreur.hpp"
#include "commun/refus.hpp"
#include "moteurs/analyse/reponse.hpp"
#include "nommage/numero_tache.hpp"

namespace vireol {

// What a parse program may reach besides the system's places: its inputs, read, and the folders it
// writes.
Portee portee_analyseur(std::vector<std::filesystem::path> lectures,
                        std::vector<std::filesystem::path> ecritures = {});

// The run of the program `nom` (beside the modules, plateforme/modules.hpp) with its arguments,
// the places it may reach and its limits (bytes of address space, seconds of processor time).
Commande commande_analyseur(std::string_view nom, std::vector<std::string> arguments, Portee portee,
                            uint64_t limite_memoire, uint32_t limite_temps);

// The most of a parse program's answer (its standard output) that is kept and parsed: far above
// what any of them answers on a real file (an OCR page's words with their boxes come to a few
// hundred KiB), far below what the runner keeps of a program's output.
inline constexpr size_t taille_max_reponse_analyseur = size_t{4} << 20;

// Runs it to its end, `entree` fed on its standard input when given. The capture when it exited
// on its own with any status but MEMOIRE; Io "tâche annulée" when its job was cancelled; when a
// signal ended it, or it ran out of memory, Echec {its name, its standard error, code, signal},
// journalled (refus_analyseur tells it of the user's file); an answer past
// taille_max_reponse_analyseur, Io texte_resultat_trop_grand. Cannot be started: Io.
// The run's reach is the one `commande` declares, nothing guessed from its arguments.
ResultatV<Capture> lancer_analyseur(NumeroTache tache, const Commande& commande,
                                    const std::string* entree = nullptr);

// Its answer, for a capture that ended with FAIT: the JSON object; with ERREUR: the error it
// reports (Io or NonPrisEnCharge, with its text). Anything else (another status, an answer that
// is no such object): Echec {its name, "réponse illisible", code}.
ResultatV<nlohmann::json> reponse_analyseur(const Capture& capture, std::string_view nom);

// A parse program's end (an Echec of lancer_analyseur or reponse_analyseur) told of the user's
// file: ended by its limits (processor time, memory) as "<nom> est trop grand pour être
// converti", an answer too large to be kept as "<nom> : le résultat est trop grand", by any
// other signal or with an answer it could not give as `illisible` ("<nom> est
// une archive incomplète ou illisible"…). Any other error is kept.
Erreur refus_analyseur(const Erreur& e, const std::filesystem::path& fichier, Refus illisible);

// A run on the user's file `fichier`: lancer_analyseur, then its answer (reponse_analyseur)
// unless it ended with one of the statuses `propres` of its own, every failure of the program
// told of the file as refus_analyseur tells it.
struct ReponseAnalyseur {
  int code = analyseur::FAIT;
  nlohmann::json valeur;  // null for a status of its own
};
ResultatV<ReponseAnalyseur> analyser_fichier(NumeroTache tache, const Commande& commande,
                                             const std::filesystem::path& fichier, Refus illisible,
                                             std::vector<int> propres = {});

// An answer without what it should hold, told of the file as `illisible`.
Erreur reponse_inattendue(const Commande& commande, const std::filesystem::path& fichier,
                          Refus illisible);

}  // namespace vireol
