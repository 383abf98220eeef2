/*
 * Builds the tray menu, routes its clicks to the actions the program supplies, and keeps the
 * update item in step with the waiting version. `preparer_plateau` registers `MenuMaj`, which
 * holds the tray and which `actualiser_menu_maj` looks up later. Events come back through the two
 * handlers, which test each action before calling it, so an unset one is skipped.
 */
#include "plateau/plateau.hpp"

#include <cstdio>

#include "glisser/pause.hpp"

namespace vireol {

std::vector<EntreePlateau> entrees_plateau() {
  return {{"reglages", "Réglages", GenreEntree::Simple},
          {"pause", "Pause", GenreEntree::Coche},
          {"", "", GenreEntree::Separateur},
          {"quitter", "Quitter Vireol", GenreEntree::Simple}};
}

EntreePlateau entree_maj() { return {"maj", "Installer la mise à jour", GenreEntree::Simple}; }

std::string texte_maj(std::string_view version) {
  return "Installer la mise à jour " + std::string(version);
}

void actualiser_menu_maj(EtatsGeres& etats, const std::optional<std::string>& version) {
  MenuMaj* menu = etats.obtenir<MenuMaj>();
  if (!menu) return;
  std::lock_guard verrou(menu->verrou);
  if (menu->brise) return;
  auto signaler = [](const ResultatPlateau& r) {
    if (!r.ok()) std::fprintf(stderr, "menu de la mise à jour : %s\n", r.erreur().c_str());
    return r.ok();
  };
  try {
    Plateau& p = *menu->plateau;
    const std::string id = entree_maj().id;
    if (version) {
      // The text changes before the insertion, so the item never appears with an older version. If
      // the change fails, the menu stays as it was.
      if (!signaler(p.changer_texte(id, texte_maj(*version)))) return;
      // `insere` changes only once the tray reports success: a failed insertion is tried again at
      // the next call, and a second version only replaces the text.
      if (!menu->insere && signaler(p.inserer(id, 0))) menu->insere = true;
    } else if (menu->insere && signaler(p.retirer(id))) {
      menu->insere = false;
    }
  } catch (...) {
    // After an exception, `insere` may no longer match the menu, so later calls stop here; this
    // one still reaches the caller.
    menu->brise = true;
    throw;
  }
}

void traiter_menu(const ActionsPlateau& actions, std::string_view id) {
  if (id == "reglages") {
    if (actions.ouvrir_reglages) actions.ouvrir_reglages();
  } else if (id == "pause") {
    bool avant = EN_PAUSE.load();
    // A failed exchange reloads `avant`, so the loop flips the latest value. Afterwards `avant` is
    // the state before the click: from false, `EN_PAUSE` becomes true, the tooltip says "en pause"
    // and the event carries true.
    while (!EN_PAUSE.compare_exchange_weak(avant, !avant)) {
    }
    if (actions.plateau) {
      // A tooltip that cannot be changed is left as it is.
      (void)actions.plateau->definir_infobulle(ID_ICONE_PLATEAU,
                                               avant ? "Vireol" : "Vireol (en pause)");
    }
    if (actions.emettre) actions.emettre(EVENEMENT_PAUSE, !avant);
  } else if (id == "quitter") {
    if (actions.quitter) actions.quitter(0);
  } else if (id == "maj") {
    if (actions.installer_maj) actions.installer_maj();
  }
}

void traiter_clic_icone(const ActionsPlateau& actions, const EvenementIcone& e) {
  // Only the release of the left button counts, so one click opens the settings once.
  if (e.genre == EvenementIcone::Genre::Clic && e.bouton == BoutonSouris::Gauche &&
      e.etat == EtatBouton::Haut && actions.ouvrir_reglages)
    actions.ouvrir_reglages();
}

ResultatPlateau preparer_plateau(EtatsGeres& etats, const PreparationPlateau& preparation) {
  const auto& actions = preparation.actions;
  ESSAYER_VIDE(actions.plateau->creer_menu(entrees_plateau(), entree_maj()));
  // A second registration is refused and ignored.
  etats.gerer<MenuMaj>(actions.plateau);
  ConfigIcone config{ID_ICONE_PLATEAU, "Vireol", preparation.icone, false};
  // The tray keeps its handlers: they reach it through a weak reference, not a share of it
  // (the tray is held by `MenuMaj`).
  auto sans_plateau = actions;
  sans_plateau.plateau = nullptr;
  auto avec_plateau = [sans_plateau, plateau = std::weak_ptr<Plateau>(actions.plateau)] {
    auto a = sans_plateau;
    // Gives null once the tray is gone; a pause click then skips the tooltip but still toggles and
    // emits.
    a.plateau = plateau.lock();
    return a;
  };
  RappelsPlateau rappels{
      [avec_plateau](const std::string& id) { traiter_menu(avec_plateau(), id); },
      [avec_plateau](const EvenementIcone& e) { traiter_clic_icone(avec_plateau(), e); }};
  ESSAYER_VIDE(actions.plateau->construire_icone(config, std::move(rappels)));
  if (preparation.demarrer_maj) preparation.demarrer_maj();
  if (preparation.demarrer_roue) preparation.demarrer_roue();
  return {};
}

}  // namespace vireol
