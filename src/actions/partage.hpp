// The action `airDrop`: the desktop has no share sheet, so the files go to the user's e-mail
// composer as attachments, with the subject `titre_partage`: through the desktop portal's
// Email interface when it answers, else through xdg-email. The action checks the files, then
// returns; a later failure arrives as "vireol://action" with `action` "airDrop".
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commun/erreur.hpp"

namespace vireol {

// Every port is required but `lancer`, optional.
struct PortsPartage {
  // Whether the portal's Email interface answers on the session bus.
  std::function<bool()> portail_present;
  // Asks the portal to compose a message with these files attached (read-only descriptors).
  std::function<ResultatVide(const std::string& sujet, const std::vector<std::filesystem::path>&)> portail;
  // Runs xdg-email with these arguments (the user's original environment) and waits for it.
  std::function<ResultatVide(const std::vector<std::string>& arguments)> xdg_email;
  // "vireol://action" to every page and listener.
  std::function<void(const nlohmann::ordered_json& charge)> annoncer;
  // Optional: runs the rest away from the caller (a thread of the program's set when unset).
  std::function<void(std::function<void()>)> lancer;
};

// The file name of a single path (empty when it has none), else "<n> éléments".
std::string titre_partage(const std::vector<std::filesystem::path>& fichiers);

// The arguments of xdg-email: "--utf8", "--subject", the title, then "--attach" and each path.
std::vector<std::string> arguments_xdg_email(const std::vector<std::filesystem::path>& fichiers);

// The required ports it lacks (see commun/ports.hpp).
std::string ports_absents(const PortsPartage& ports);

// Stops the program when a required port is absent. Refuses at once what cannot be attached: no
// file ("aucun fichier à partager"), a path that cannot be read ("<path> : <system text>"), a
// folder, and on the xdg-email road a name holding "," or "'" (the composer would read it as two
// attachments or a quote). Then composes.
ResultatVide partager_fichiers(const std::vector<std::filesystem::path>& fichiers,
                               const PortsPartage& ports);

// xdg-email run for real with `environnement` ("NOM=valeur" entries; the program passes the
// environment it was started with): the program found on that PATH, standard input on
// /dev/null, in a session of its own; its failure as "xdg-email a échoué (code <n>)".
ResultatVide lancer_xdg_email(const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environnement);

}  // namespace vireol
