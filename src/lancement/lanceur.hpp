// The `vireol` command: a small program that answers "--help", "--version" and usage errors,
// keeps the file managers' menus, hands a launch request to the running instance and tells a
// plain launch that one runs, without loading the desktop libraries. Everything else runs the
// full program, `vireol-application` beside it, with the same arguments.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "instance/instance.hpp"

namespace vireol {

inline constexpr const char* NOM_PROGRAMME_COMPLET = "vireol-application";
inline constexpr const char* NOM_COMMANDE = "vireol";
// What a plain launch says when an instance runs already (on its error output, exit code 0).
inline constexpr const char* TEXTE_DEJA_LANCE = "Vireol est déjà lancé.\n";

// What the command needs of the system; tests pass fakes. Every port is required.
struct PortsLanceur {
  std::function<std::string()> dossier_courant;  // empty when unknown
  std::function<void(const std::string&)> ecrire_sortie;
  std::function<void(const std::string&)> ecrire_erreurs;
  // Menu maintenance for this command's own path: true when it succeeded.
  std::function<bool(bool inscrire)> maintenir_menu;
  // Hands `arguments` over when an instance runs: true when it was handed over.
  std::function<bool(const std::vector<std::string>& arguments)> remettre;
  // True when an instance runs already (its mark is held by a live process).
  std::function<bool()> instance_lancee;
  // Replaces this process by the full program with `tous` (program path first); returns only
  // on failure, with the system's text.
  std::function<std::string(std::span<const std::string> tous)> executer_programme_complet;
};

// The required ports it lacks (see commun/ports.hpp).
std::string ports_absents(const PortsLanceur& ports);

// The command's whole run; its exit code. Stops the program when a required port is absent.
int executer_commande(std::span<const std::string> tous, const PortsLanceur& ports);

// The path the file managers, the autostart entry and the menus call: the `vireol` command
// beside the running program when the running program is the full one, else the running one.
std::filesystem::path chemin_commande();

// The real ports.
PortsLanceur ports_lanceur();

}  // namespace vireol
