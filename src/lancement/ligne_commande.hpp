// The command line as a user types it: what it asks for, or why it is refused. Paths of a
// request are made absolute here, from the launching process's own working folder, so that a
// running instance started elsewhere finds the same files.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commun/resultat.hpp"
#include "instance/demande.hpp"

namespace vireol {

struct LigneCommande {
  enum class Genre {
    Demarrage,         // start, or hand `demandes` over (none: a launch without a request)
    Aide,              // "--help"
    Version,           // "--version"
    InscrireMenu,      // "--inscrire-menu" (wins over everything but the two above)
    DesinscrireMenu,   // "--desinscrire-menu"
  };
  Genre genre = Genre::Demarrage;
  // The request once for each path (absolute when the working folder was known), or once
  // without a path; empty for a launch without a request.
  std::vector<Demande> demandes;
  // The same request as arguments ("--roue" or "--menu", genre, id, then the paths): what a
  // request file carries, read back by `lire_demandes`.
  std::vector<std::string> arguments;

  bool operator==(const LigneCommande&) const = default;
};

// Reads `arguments` (program path excluded). `dossier_courant` is the launching process's
// working folder; empty when unknown, relative paths then stay as they are. The refusal is
// one line saying what is wrong, without the program name.
Resultat<LigneCommande, std::string> analyser_ligne_commande(std::span<const std::string> arguments,
                                                            std::string_view dossier_courant);

// The requests of this process's own command line, paths made absolute from its working
// folder; none when the command line is not a launch request.
std::vector<Demande> demandes_ligne_commande();

// `chemin` made absolute from `dossier_courant` without resolving anything: symbolic links and
// ".." stay as the user named them; leading "./" pieces go.
std::string chemin_absolu(std::string_view chemin, std::string_view dossier_courant);

// What "--help" prints on standard output.
std::string texte_aide();
// What "--version" prints: "vireol " and the version the update check compares with.
std::string texte_version_programme();
// The two lines of a usage error on standard error, for the refusal `motif`.
std::string texte_erreur_usage(std::string_view motif);

inline constexpr int CODE_ERREUR_USAGE = 2;

}  // namespace vireol
