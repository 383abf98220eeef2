// Finding the external programs by their short names ("ffmpeg", "soffice"...).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "binaires/confinement.hpp"
#include "commun/erreur.hpp"

namespace vireol {

// What a run starts from: the executable found for a short name. The runners add the
// arguments and, when asked, the working folder; the environment is inherited and
// standard input is the null device unless the runner feeds it.
struct Commande {
  std::string nom;                               // the short name asked for
  std::filesystem::path programme;               // the executable found
  std::vector<std::string> arguments;            // after the program name
  std::optional<std::filesystem::path> dossier;  // working folder, when set
  // Arguments handed on its standard input, one a line (ExifTool's "-@ -"); its declared outputs
  // are named there as on the command line.
  std::vector<std::string> arguments_entree;
  // What it may reach: its inputs, outputs and folders, as its caller declares them
  // (binaires/confinement.hpp).
  Portee portee;
  uint64_t limite_memoire = 0;  // bytes of address space, 0 for none
  uint32_t limite_temps = 0;    // seconds of processor time, 0 for none
};

// Place of a known program inside a tools folder ("ffmpeg/ffmpeg"), or none.
std::optional<std::string_view> chemin_relatif(std::string_view nom);

// Full path of the program's executable, or none. The file system is searched at every
// call, in this order: $VIREOL_BIN/<relative path>, <folder of the running program>/bin/
// <relative path>, LibreOffice's usual install places (soffice only), then PATH.
// "magick" falls back on ImageMagick 6's "convert" when no "magick" exists.
std::optional<std::filesystem::path> trouver_binaire(std::string_view nom);

bool binaire_present(std::string_view nom);

// The first executable regular file `nom` in the folders of a PATH value (relative folders
// skipped), or none.
std::optional<std::filesystem::path> chercher_sur_path(std::string_view nom, std::string_view path);

// The process description of a program, or Manquant with its display name.
ResultatV<Commande> commande_binaire(std::string_view nom);

// commande_binaire with the arguments appended. Without a "magick" executable, ImageMagick 6
// runs instead: a first argument naming a subcommand ("identify", "mogrify"...) picks the
// ImageMagick 6 program of that name (searched like the others) and is dropped; any
// other list runs "convert".
ResultatV<Commande> commande_avec_arguments(std::string_view nom,
                                            std::vector<std::string> arguments);

// The places searched, read from the environment by trouver_binaire; tests build their own.
struct LieuxRecherche {
  std::optional<std::filesystem::path> dossier_outils;      // $VIREOL_BIN
  std::optional<std::filesystem::path> dossier_executable;  // folder of /proc/self/exe
  std::vector<std::filesystem::path> places_soffice;        // LibreOffice installs, in order
  std::optional<std::string> path;                          // $PATH
};

LieuxRecherche lieux_du_systeme();
std::optional<std::filesystem::path> trouver_binaire_dans(std::string_view nom,
                                                          const LieuxRecherche& lieux);

}  // namespace vireol
