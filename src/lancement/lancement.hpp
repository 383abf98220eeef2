// The portable steps of the start function: the two menu switches, the menu maintenance they
// ask for, and the thread with an 8 MiB stack on which the application context is built.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "application_config/contexte.hpp"
#include "commun/erreur.hpp"
#include "commun/resultat.hpp"

namespace vireol {

inline constexpr std::size_t PILE_CONTEXTE = 8 * 1024 * 1024;

// Over every argument, the program path included, matched whole and with the same case:
// true for "--inscrire-menu" (which wins), false for "--desinscrire-menu", none without either.
std::optional<bool> interrupteur_menu(std::span<const std::string> arguments);

// Registers (true) or removes (false) the file manager's context menu under the user's classes.
ResultatVide menu_ligne_commande(bool inscrire, const std::filesystem::path& executable);

// Runs `construire` on a thread of its own with an 8 MiB stack and waits for it. The error is
// the line the start function prints: "unable to create thread with 8MiB stack: <system
// error>" when the thread cannot be made, or "le contexte généré a échoué pendant sa création :
// <raison>" when `construire` throws.
Resultat<ContexteApplication, std::string> contexte_sur_fil(
    std::function<ContexteApplication()> construire);

}  // namespace vireol
