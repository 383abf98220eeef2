// For tests that run the real shell: a script in a page, the main loop turning until it answers.
// Header only: the core's fixtures do not link the GUI layer.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "coquille/coquille.hpp"
#include "commun/fixtures.hpp"

namespace vireol::tests {

// Waits as attendre does, the main loop turning between two checks: each turn dispatches what is
// ready, or what comes within 10 ms.
inline bool attendre_en_tournant(const std::function<bool()>& condition,
                                 std::chrono::milliseconds delai = std::chrono::seconds(30)) {
  const guint reveil = g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  const bool tenue = attendre(condition, delai, [] { g_main_context_iteration(nullptr, TRUE); });
  g_source_remove(reveil);
  return tenue;
}

// Turns the main loop for `duree`: a hand's pace between two steps, or a time in which something
// must not happen.
inline void tourner_pendant(std::chrono::milliseconds duree) {
  (void)attendre_en_tournant([] { return false; }, duree);
}

// Runs a script body (async function) in the page; its JSON result, or {"exception": text},
// or {"delai_depasse": body} once `delai` has passed. A reply that comes later (a loaded
// machine, or the view going away) lands in the state it shares with its callback and is
// dropped with it: never in the frame of a call that has returned.
inline nlohmann::json script_page(Fenetre* f, const std::string& corps,
                                  std::chrono::milliseconds delai = std::chrono::seconds(30)) {
  auto r = std::make_shared<std::optional<Resultat<std::string, std::string>>>();
  f->evaluer(corps, [r](Resultat<std::string, std::string> v) { *r = std::move(v); });
  if (!attendre_en_tournant([&] { return r->has_value(); }, delai))
    return nlohmann::json{{"delai_depasse", corps}};
  if (!(*r)->ok()) return nlohmann::json{{"exception", (*r)->erreur()}};
  return nlohmann::json::parse((*r)->valeur());
}

// Waits up to 15 s for the page's JavaScript expression `condition` to be true.
inline void attendre_page(Fenetre* f, const std::string& condition) {
  (void)attendre([&] { return script_page(f, "return " + condition + ";") == true; },
                 std::chrono::seconds(15));
}

}  // namespace vireol::tests
