// The wheel channel: every trigger of the wheel ends as one item here. Unbounded, several
// senders, one receiver (the wheel thread); a send never waits.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "glisser/modele.hpp"
#include "instance/demande.hpp"

namespace vireol {

// A step of keyboard navigation on the wheel.
enum class Navigation { Suivant, Precedent, Premier, Dernier, Valider };

std::string_view nom_navigation(Navigation pas);  // "Suivant", … as the journal prints them

// A message of the keyboard hook and of the keyboard thread.
struct MessageRoue {
  struct Ouvrir {
    ModeRoue mode = ModeRoue::Conversions;
    bool operator==(const Ouvrir&) const = default;
  };
  struct Changer {
    ModeRoue mode = ModeRoue::Conversions;
    bool operator==(const Changer&) const = default;
  };
  struct Fermer {
    bool operator==(const Fermer&) const = default;
  };
  struct Naviguer {
    Navigation pas = Navigation::Suivant;
    bool operator==(const Naviguer&) const = default;
  };
  // The keyboard-mode shortcut was pressed.
  struct Raccourci {
    bool operator==(const Raccourci&) const = default;
  };

  std::variant<Ouvrir, Changer, Fermer, Naviguer, Raccourci> forme;

  static MessageRoue ouvrir(ModeRoue mode) { return {Ouvrir{mode}}; }
  static MessageRoue changer(ModeRoue mode) { return {Changer{mode}}; }
  static MessageRoue fermer() { return {Fermer{}}; }
  static MessageRoue naviguer(Navigation pas) { return {Naviguer{pas}}; }
  static MessageRoue raccourci() { return {Raccourci{}}; }

  bool operator==(const MessageRoue&) const = default;
};

// The message as the journal prints it: "Ouvrir(Accueil)", "Naviguer(Suivant)", "Fermer", …
std::string texte_debug(const MessageRoue& message);

// A cursor position of a drag, in physical pixels relative to the top-left corner of the
// `roue` window's client area.
struct PositionDepot {
  double x = 0;
  double y = 0;
  bool operator==(const PositionDepot&) const = default;
};

// A drag event of the drop layer.
struct EvenementDepot {
  using Position = PositionDepot;
  struct Enter {
    std::vector<std::string> paths;
    Position position;
    bool operator==(const Enter&) const = default;
  };
  struct Over {
    Position position;
    bool operator==(const Over&) const = default;
  };
  struct Drop {
    std::vector<std::string> paths;
    Position position;
    bool operator==(const Drop&) const = default;
  };
  struct Leave {
    bool operator==(const Leave&) const = default;
  };

  std::variant<Enter, Over, Drop, Leave> forme;

  bool operator==(const EvenementDepot&) const = default;
};

// An item of the wheel channel: a hook message, a drag event, or launch requests read together
// with the paths they apply to.
using EvenementRoue = std::variant<MessageRoue, EvenementDepot, DemandeGroupee>;

namespace detail {
struct EtatCanalRoue;
}

// A sending end; copies are further senders of the same channel.
class ExpediteurRoue {
 public:
  ExpediteurRoue(const ExpediteurRoue&);
  ExpediteurRoue(ExpediteurRoue&&) noexcept;
  ExpediteurRoue& operator=(ExpediteurRoue) noexcept;
  ~ExpediteurRoue();

  // Queues the item; false (the item dropped) once the receiving end is gone or the channel
  // closed.
  bool envoyer(EvenementRoue evenement) const;
  // Closes the channel for every sender: sends are refused from now on, and the receiver, once
  // it has taken what was queued, finds it exhausted (its owner ends it so).
  void fermer() const;

 private:
  friend struct CanalRoue creer_canal_roue();
  friend class RecepteurRoue;
  explicit ExpediteurRoue(std::shared_ptr<detail::EtatCanalRoue> etat);
  void lacher();
  std::shared_ptr<detail::EtatCanalRoue> etat_;
};

// The receiving end; there is exactly one.
class RecepteurRoue {
 public:
  RecepteurRoue(RecepteurRoue&&) noexcept = default;
  RecepteurRoue& operator=(RecepteurRoue&&) noexcept;
  RecepteurRoue(const RecepteurRoue&) = delete;
  RecepteurRoue& operator=(const RecepteurRoue&) = delete;
  ~RecepteurRoue();

  // The oldest item; waits for one. None once every sender is gone (or the channel closed) and
  // nothing is left.
  std::optional<EvenementRoue> recevoir();
  // The oldest item, waiting at most `delai`; none on time-out.
  std::optional<EvenementRoue> recevoir_pendant(std::chrono::milliseconds delai);
  // The oldest item if one is there, without waiting.
  std::optional<EvenementRoue> essayer_recevoir();
  // True once every sender is gone (or the channel closed) and nothing is left to receive.
  bool epuise();
  // A further sender of this channel (for its owner, to close it).
  ExpediteurRoue expediteur() const;

 private:
  friend struct CanalRoue creer_canal_roue();
  explicit RecepteurRoue(std::shared_ptr<detail::EtatCanalRoue> etat) : etat_(std::move(etat)) {}
  void lacher();
  std::shared_ptr<detail::EtatCanalRoue> etat_;
};

struct CanalRoue {
  ExpediteurRoue expediteur;
  RecepteurRoue recepteur;
};

CanalRoue creer_canal_roue();

}  // namespace vireol
