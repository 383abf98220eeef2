// Which shell commands the page of which window may call, and the gate every call of a page
// goes through. The table is fixed data built once with the application context; nothing
// changes it while the program runs, so readers need no lock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commun/resultat.hpp"

namespace vireol {

// A label pattern, compiled once: "*" stands for any run of characters (the empty run
// included), every other character for itself; the whole label must match, letter case counts.
class MotifLabel {
 public:
  explicit MotifLabel(std::string motif);
  const std::string& texte() const { return texte_; }
  bool correspond(std::string_view label) const;

 private:
  std::string texte_;
  std::vector<std::string> morceaux_;  // the text between the stars
};

// Where a page comes from: the program's own page store, or a remote address.
struct Origine {
  bool locale = true;
  std::string url;  // remote pages only
};

// Where a grant applies: the local pages, or remote pages whose address matches.
struct ContexteOctroi {
  bool local = true;
  std::optional<MotifLabel> url;
  bool correspond(const Origine& origine) const;
};

struct Octroi {
  std::vector<MotifLabel> fenetres;
  std::vector<MotifLabel> webviews;
  ContexteOctroi contexte;
  std::optional<std::uint64_t> portee;  // key into `portees_commandes`
};

struct TableAcces {
  std::map<std::string, std::vector<Octroi>> autorisees;  // by command key, byte order
  std::map<std::string, std::vector<Octroi>> refusees;
  std::map<std::uint64_t, nlohmann::json> portees_commandes;
  std::map<std::string, nlohmann::json> portees_globales;
  // Whether the program's own commands are subject to the table too.
  bool table_application = false;
};

// The commands each permission of the shell's catalogue allows, as keys
// "plugin:<group>|<command>"; a default set ("core:window:default") lists the commands of
// its members.
const std::map<std::string, std::vector<std::string>>& catalogue_autorisations();

// The program's table: three grant sets (every window; the tool windows; the shelf and the
// settings window) expanded through the catalogue.
TableAcces construire_table_acces();

// The grants of the key that apply to that caller, in stored order; empty when none does.
std::vector<const Octroi*> decider_acces(const TableAcces& table, std::string_view cle,
                                         std::string_view fenetre, std::string_view webview,
                                         const Origine& origine);

// Where the gate sends a call.
struct Passage {
  enum class Vers { Coquille, Programme } vers = Vers::Programme;
  std::string groupe;    // shell commands: the text after "plugin:" up to the first "|"
  std::string commande;  // ... and the text after it up to the next "|"
};

// The gate: a shell command ("plugin:…") or, when the table covers them, any call, is checked
// against the table; a refusal reads "Command <key> not allowed by ACL".
Resultat<Passage, std::string> franchir_porte(const TableAcces& table, std::string_view cle,
                                              std::string_view fenetre, std::string_view webview,
                                              const Origine& origine);

std::string texte_commande_introuvable(std::string_view cle);  // "Command <key> not found"

}  // namespace vireol
