// For tests that run the real shell: a script in a page, the main loop turning until it answers.
// Header only: the core's fixtures do not link the GUI layer.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "coquille/coquille.hpp"

namespace vireol::tests {

// Runs a script body (async function) in the page; its JSON result, or {"exception": text},
// or {"delai_depasse": body} after 30 s.
inline nlohmann::json script_page(Fenetre* f, const std::string& corps) {
  std::optional<Resultat<std::string, std::string>> r;
  f->evaluer(corps, [&](Resultat<std::string, std::string> v) { r = std::move(v); });
  guint reveil = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!r && std::chrono::steady_clock::now() < limite) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(reveil);
  if (!r) return nlohmann::json{{"delai_depasse", corps}};
  if (!r->ok()) return nlohmann::json{{"exception", r->erreur()}};
  return nlohmann::json::parse(r->valeur());
}

}  // namespace vireol::tests
