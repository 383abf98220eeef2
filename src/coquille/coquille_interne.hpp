// What the shell's files share: the pages' origin and the posting of work to the main loop.
#pragma once

#include <chrono>
#include <functional>

#include <glib.h>

namespace vireol::coquille_interne {

inline constexpr const char* ORIGINE_PAGES = "app://localhost/";

inline bool commence_par(const char* texte, const char* prefixe) {
  return texte && g_str_has_prefix(texte, prefixe);
}

// Runs `f` on a later turn of the main loop.
void poster_sur_boucle(std::function<void()> f);
// Runs `f` once on the main loop, `attente` from now.
void poster_sur_boucle_apres(std::chrono::milliseconds attente, std::function<void()> f);

}  // namespace vireol::coquille_interne
