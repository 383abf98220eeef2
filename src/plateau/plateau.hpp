// The tray icon and its menu: the menu's entries, the pause state, the handlers of the menu and
// of the icon, the update item shown while an update waits, and the set-up order. The tray
// itself is a port (`Plateau`): the desktop's indicator in the program, a fake in tests.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "application_config/contexte.hpp"
#include "commun/resultat.hpp"
#include "coquille_commun/execution.hpp"

namespace vireol {

inline constexpr const char* ID_ICONE_PLATEAU = "vireol";
inline constexpr const char* EVENEMENT_PAUSE = "vireol://pause";

using ResultatPlateau = Resultat<void, std::string>;

enum class GenreEntree { Simple, Coche, Separateur };

struct EntreePlateau {
  std::string id;  // empty for a separator
  std::string texte;
  GenreEntree genre = GenreEntree::Simple;
  bool operator==(const EntreePlateau&) const = default;
};

// "Réglages", "Pause" (check item, unchecked), a separator, "Quitter Vireol".
std::vector<EntreePlateau> entrees_plateau();
// The update item, made at set-up and kept out of the menu until an update waits.
EntreePlateau entree_maj();
// "Installer la mise à jour " followed by the version as given.
std::string texte_maj(std::string_view version);

enum class BoutonSouris { Gauche, Droit, Milieu };
enum class EtatBouton { Haut, Bas };
struct EvenementIcone {
  enum class Genre { Clic, DoubleClic, Entree, Mouvement, Sortie } genre = Genre::Clic;
  BoutonSouris bouton = BoutonSouris::Gauche;
  EtatBouton etat = EtatBouton::Haut;
};

// What the handlers are called with; set when the icon is built.
struct RappelsPlateau {
  std::function<void(const std::string& id)> menu;
  std::function<void(const EvenementIcone&)> icone;
};

struct ConfigIcone {
  std::string id;
  std::string infobulle;
  std::optional<ImageRgba> image;
  bool menu_clic_gauche = false;
};

// The tray as the program uses it. Every operation may be called from any thread; it is carried
// out on the main loop, the caller waiting for it.
class Plateau {
 public:
  virtual ~Plateau() = default;
  // Makes the menu with its entries in order, and the update item kept aside.
  virtual ResultatPlateau creer_menu(const std::vector<EntreePlateau>& entrees,
                                     const EntreePlateau& maj) = 0;
  // Builds the icon with that menu; the handlers are called on the main loop.
  virtual ResultatPlateau construire_icone(const ConfigIcone& config, RappelsPlateau rappels) = 0;
  // Changes the tooltip of the icon with that id; an error when no such icon exists.
  virtual ResultatPlateau definir_infobulle(std::string_view id_icone, const std::string& texte) = 0;
  virtual ResultatPlateau changer_texte(std::string_view id, const std::string& texte) = 0;
  virtual ResultatPlateau inserer(std::string_view id, std::size_t position) = 0;
  virtual ResultatPlateau retirer(std::string_view id) = 0;
};

// The managed state behind the update item. Its lock serialises the whole of
// `actualiser_menu_maj`; `insere` is true while the item stands in the menu.
struct MenuMaj {
  explicit MenuMaj(std::shared_ptr<Plateau> p) : plateau(std::move(p)) {}
  std::shared_ptr<Plateau> plateau;
  std::mutex verrou;
  bool insere = false;
  bool brise = false;  // a holder of the lock ended by an exception: every later call does nothing
};

// Shows the update item at the top of the menu with that version, or removes it for none.
// Failures go to standard error ("menu de la mise à jour : …") and are otherwise ignored;
// nothing happens before `MenuMaj` is registered.
void actualiser_menu_maj(EtatsGeres& etats, const std::optional<std::string>& version);

// What the handlers act on.
struct ActionsPlateau {
  std::shared_ptr<Plateau> plateau;
  // To every page and in-process listener.
  std::function<bool(const std::string& nom, const nlohmann::ordered_json& charge)> emettre;
  std::function<void()> ouvrir_reglages;
  std::function<void()> installer_maj;
  std::function<void(int code)> quitter;
};

void traiter_menu(const ActionsPlateau& actions, std::string_view id);
void traiter_clic_icone(const ActionsPlateau& actions, const EvenementIcone& evenement);

// The set-up, in order: menu and update item, `MenuMaj`, the icon; then the update machinery
// and the wheel. A tray failure ends it at once with the tray's error.
struct PreparationPlateau {
  ActionsPlateau actions;
  std::optional<ImageRgba> icone;
  std::function<void()> demarrer_maj;
  std::function<void()> demarrer_roue;
};
ResultatPlateau preparer_plateau(EtatsGeres& etats, const PreparationPlateau& preparation);

}  // namespace vireol
