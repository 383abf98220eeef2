// The page side of the bridge, as scripts that the shell puts into every page.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "coquille_commun/execution.hpp"

namespace vireol {

// Injected at document start: defines `window.__VIREOL__` {invoke, ecouter, label, urlFichier,
// recevoir} over the script message handler "vireol". urlFichier gives the address of
// `adresses` for a text found there (a path the page knows only as a text), else the text's.
std::string script_pont(std::string_view label,
                        const std::map<std::string, std::string>& adresses = {});

// Delivers one event to a page's listeners (run in the page by the shell).
std::string script_evenement(std::string_view nom, const nlohmann::ordered_json& charge);

// A message of a page, `{"commande": text, "args": object}` (args may be missing or null).
struct MessagePage {
  std::string commande;
  nlohmann::json args;
};
// The message, or the text the call is rejected with when it has not that shape.
Resultat<MessagePage, std::string> lire_message_page(std::string_view json);

}  // namespace vireol
