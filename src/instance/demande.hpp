// Launch requests: what a launch asks of the wheel ("--roue", "--menu"), read from arguments.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vireol {

// Kind of a menu request.
enum class GenreDemande { Convertir = 0, Outil = 1, Action = 2 };

// A launch request. A path is kept exactly as its argument reads.
struct Demande {
  // Open the wheel for this file or folder.
  struct Roue {
    std::optional<std::string> chemin;
    bool operator==(const Roue&) const = default;
  };
  // Run a conversion (`id` is the target extension), a tool or an action of the catalogue.
  struct Menu {
    GenreDemande genre = GenreDemande::Convertir;
    std::string id;
    std::optional<std::string> chemin;
    bool operator==(const Menu&) const = default;
  };

  std::variant<Roue, Menu> forme;

  static Demande roue(std::optional<std::string> chemin = std::nullopt);
  static Demande menu(GenreDemande genre, std::string id,
                      std::optional<std::string> chemin = std::nullopt);

  const std::optional<std::string>& chemin() const;
  // The kind of the request: the same request without its path.
  Demande sans_chemin() const;

  bool operator==(const Demande&) const = default;
};

// Requests of one kind read together, with the paths they apply to, each listed once.
struct DemandeGroupee {
  Demande demande;  // never holds a path
  std::vector<std::string> chemins;
  bool operator==(const DemandeGroupee&) const = default;
};

// The request carried by a list of arguments (program path excluded), or none.
std::optional<Demande> lire_demande(std::span<const std::string> arguments);

// The request once for each path that follows it (a file manager passes every selected item:
// `--menu convertir mp3 /a.wav /b.wav`), up to the next switch; the request alone when it has
// no path; nothing without a request.
std::vector<Demande> lire_demandes(std::span<const std::string> arguments);

// The arguments of a process, program path excluded, from `main`'s vector.
std::vector<std::string> arguments_depuis_argv(int argc, const char* const* argv);

// The request of this process's own command line, read afresh at every call.
std::optional<Demande> demande_ligne_commande();

// True when two paths name the same place: trailing "/" removed, then the same bytes
// (file names are case-sensitive here).
bool meme_chemin(std::string_view a, std::string_view b);
// The part of a path `meme_chemin` compares: equal forms, the same place.
std::string_view forme_comparee(std::string_view chemin);

}  // namespace vireol
