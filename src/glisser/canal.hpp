// The wheel channel: every trigger of the wheel ends as one item here. Unbounded, several
// senders, one receiver (the wheel thread); a send never waits.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

#include "instance/demande.hpp"

namespace vireol {

// An item of the wheel channel. A launch request travels as a `DemandeGroupee`;
// the keyboard hook's messages and the drop layer's events join this list as types of their own.
using EvenementRoue = std::variant<DemandeGroupee>;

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

  // Queues the item; false (the item dropped) once the receiving end is gone.
  bool envoyer(EvenementRoue evenement) const;

 private:
  friend struct CanalRoue creer_canal_roue();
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

  // The oldest item; waits for one. None once every sender is gone and nothing is left.
  std::optional<EvenementRoue> recevoir();
  // The oldest item, waiting at most `delai`; none on time-out.
  std::optional<EvenementRoue> recevoir_pendant(std::chrono::milliseconds delai);
  // The oldest item if one is there, without waiting.
  std::optional<EvenementRoue> essayer_recevoir();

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
