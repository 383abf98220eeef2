/*
 * Reads the menu switches, adds or removes the menu, and builds the application context on a
 * thread with a stack size of its own. Failures come back as values: exceptions thrown by the
 * builder are caught on its thread and turned into text for the caller.
 */
#include "lancement/lancement.hpp"

#include <exception>

#include "commun/fil.hpp"
#include "menu/gestionnaires.hpp"
#include "menu/menu.hpp"
#include "plateforme/linux/dossiers_xdg.hpp"

namespace vireol {

std::optional<bool> interrupteur_menu(std::span<const std::string> arguments) {
  for (const auto& a : arguments)
    if (a == "--inscrire-menu") return true;
  // A second pass, so the order on the line does not matter: --desinscrire-menu followed by
  // --inscrire-menu still gives true.
  for (const auto& a : arguments)
    if (a == "--desinscrire-menu") return false;
  return std::nullopt;
}

ResultatVide menu_ligne_commande(bool inscrire, const std::filesystem::path& executable) {
  // The registry stand-in keeps the tree; the file managers get their own files made from it.
  const auto donnees = dossier_donnees_xdg();
  if (inscrire) {
    ESSAYER_VIDE(inscrire_menu(base_classes, executable));
    return inscrire_gestionnaires(donnees, entrees_menu(executable), executable.string());
  }
  auto registre = desinscrire_menu(base_classes);
  auto fichiers = desinscrire_gestionnaires(donnees);
  // Both removals have run by now; if both failed, the registry's error is the one reported.
  return registre.ok() ? fichiers : registre;
}

Resultat<ContexteApplication, std::string> contexte_sur_fil(
    std::function<ContexteApplication()> construire) {
  std::optional<ContexteApplication> contexte;
  std::string erreur;
  auto fil = essayer_fil(
      "build-context",
      [&] {
        // An exception leaving a thread's function would end the whole program.
        try {
          contexte = construire();
        } catch (const std::exception& e) {
          erreur = e.what();
        } catch (...) {
          erreur = "erreur inconnue";
        }
      },
      OptionsFil{.pile = PILE_CONTEXTE});
  if (!fil.ok())
    return echec("unable to create thread with 8MiB stack: " + texte_erreur_systeme(fil.erreur()));
  // The thread writes to locals of this function by reference, so they may be read, or go out of
  // scope, only after the join.
  fil.valeur().join();
  if (!contexte) return echec("le contexte généré a échoué pendant sa création : " + erreur);
  return std::move(*contexte);
}

}  // namespace vireol
