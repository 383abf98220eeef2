// Running the external programs: argument vectors, both outputs captured, exit status
// turned into Echec, FFmpeg's progress, ExifTool's arguments fed on standard input.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "binaires/annulation.hpp"
#include "binaires/confinement.hpp"
#include "binaires/localiser.hpp"
#include "binaires/progression.hpp"
#include "commun/erreur.hpp"

namespace vireol {

// What a finished program left.
struct Capture {
  uint32_t code = 0;  // exit status; 128 + signal number when a signal ended it
  std::string sortie_standard;
  std::string erreur_standard;
  int signal = 0;  // the signal that ended it, 0 when it exited
};

// What a run is refused with when a program writes more on its standard output than the runner
// keeps (it is stopped then): the engines name the user's file before it.
inline constexpr std::string_view texte_resultat_trop_grand = "le résultat est trop grand";

// Every runner below takes the reach of the run as its caller declares it (`Portee`,
// binaires/confinement.hpp): the files it reads, the files it makes, the folders it writes. The
// program reaches nothing else of the user's: its arguments are never read for places. An output
// that is not in a work folder of this process is made in the run's own folder and moved onto its
// place once the program has ended (the arguments are rewritten to name it there, so an output is
// declared with the very path its argument holds).
//
// Every runner below takes first the number of the job it runs for (NumeroTache(aucune_tache)
// outside any, nommage/numero_tache.hpp): the program's group is registered under that job,
// cancelling the job stops it, and a job already cancelled starts none (Io "tâche annulée").

// Runs a program by its short name to its end (no shell, standard input on /dev/null).
// Missing program: Manquant; cannot be started: Io; non-zero status: Echec.
ResultatV<Capture> lancer_binaire(NumeroTache tache, std::string_view nom,
                                  const std::vector<std::string>& arguments, const Portee& portee);

// Receives a program's standard output as it arrives, chunk by chunk.
using RecepteurSortie = std::function<void(std::string_view)>;

// The same run, with the standard output handed to `recepteur` as it comes instead of being
// held (the capture has none): for outputs too large to keep. Same failures.
ResultatV<Capture> lancer_binaire_flux(NumeroTache tache, std::string_view nom,
                                       const std::vector<std::string>& arguments,
                                       const Portee& portee, const RecepteurSortie& recepteur);

// Receives one line of a program's output (without its line break); true when the line is
// taken (a progress report) and stays out of the capture.
using LecteurLigne = std::function<bool(std::string_view)>;

// The same run as lancer_binaire, with each line of standard error handed to `ligne_erreur` as
// it comes; the capture keeps the lines not taken. Same failures.
ResultatV<Capture> lancer_binaire_suivi(NumeroTache tache, std::string_view nom,
                                        const std::vector<std::string>& arguments,
                                        const Portee& portee, const LecteurLigne& ligne_erreur);

// The same run, for a program that needs no network: every program gets a network namespace of
// its own wherever namespaces can be made (LibreOffice's pipe lives there).
ResultatV<Capture> lancer_binaire_sans_reseau(NumeroTache tache, std::string_view nom,
                                              const std::vector<std::string>& arguments,
                                              const Portee& portee);

// The same with the program's working folder set (written by it).
ResultatV<Capture> lancer_binaire_dans(NumeroTache tache, std::string_view nom,
                                       const std::vector<std::string>& arguments,
                                       const Portee& portee, const std::filesystem::path& dossier);

// Runs a command the caller prepared (its executable, arguments, declared reach and limits) to
// its end, with `entree` fed on its standard input when given. Its status is not judged: the
// capture tells it. Cannot be started: Io.
ResultatV<Capture> lancer_commande(NumeroTache tache, const Commande& commande,
                                   const std::string* entree = nullptr);

// The capture when its code is 0; otherwise Echec {nom, standard error as text, code, signal}.
ResultatV<Capture> verifier_statut(std::string_view nom, Capture capture);

// Runs ffmpeg with "-progress pipe:1 -nostats" before the arguments and reports
// min(1, written time / duree_us) as it goes (never less than the previous report),
// then exactly 1.0 once ffmpeg has ended, whatever its status. duree_us 0 = unknown.
// The returned capture has no standard output.
ResultatV<Capture> lancer_ffmpeg(NumeroTache tache, const std::vector<std::string>& arguments,
                                 const Portee& portee, uint64_t duree_us,
                                 const RappelProgression& progression);

// The microseconds of one line "out_time_us=<n>" of FFmpeg's "-progress" report: an unsigned
// decimal, white space around it and one leading "+" allowed. Any other line, FFmpeg's "N/A"
// and negative start times give none.
std::optional<uint64_t> temps_ecrit(std::string_view ligne);

// Runs exiftool with "-@ -", its arguments written one a line on standard input (file
// names read as UTF-8). Line breaks inside an option become spaces; a file name that
// the argument list cannot carry unchanged (line break, leading blank or "#", empty) is
// refused with NonPrisEnCharge. A file it rewrites in place ("-overwrite_original") is one of
// its `sorties`; its tag values are the user's text.
ResultatV<Capture> lancer_exiftool(NumeroTache tache, const std::vector<std::string>& arguments,
                                   const Portee& portee);

}  // namespace vireol
