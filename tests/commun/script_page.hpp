// For tests that run the real shell: a script in a page, the main loop turning until it answers.
// Header only: the core's fixtures do not link the GUI layer.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "coquille/coquille.hpp"
#include "commun/fixtures.hpp"

namespace vireol::tests {

// Runs a script body (async function) in the page; its JSON result, or {"exception": text},
// or {"delai_depasse": body} once `delai` has passed. A reply that comes later (a loaded
// machine, or the view going away) lands in the state it shares with its callback and is
// dropped with it: never in the frame of a call that has returned.
inline nlohmann::json script_page(Fenetre* f, const std::string& corps,
                                  std::chrono::milliseconds delai = std::chrono::seconds(30)) {
  auto r = std::make_shared<std::optional<Resultat<std::string, std::string>>>();
  f->evaluer(corps, [r](Resultat<std::string, std::string> v) { *r = std::move(v); });
  guint reveil = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  auto limite = std::chrono::steady_clock::now() + delai;
  while (!*r && std::chrono::steady_clock::now() < limite) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(reveil);
  if (!*r) return nlohmann::json{{"delai_depasse", corps}};
  if (!(*r)->ok()) return nlohmann::json{{"exception", (*r)->erreur()}};
  return nlohmann::json::parse((*r)->valeur());
}

// Waits up to 15 s for the page's JavaScript expression `condition` to be true.
inline void attendre_page(Fenetre* f, const std::string& condition) {
  (void)attendre([&] { return script_page(f, "return " + condition + ";") == true; },
                 std::chrono::seconds(15));
}

}  // namespace vireol::tests
