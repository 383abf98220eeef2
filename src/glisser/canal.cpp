/*
 * Carries wheel events between threads, from any number of senders to one receiver, through a
 * shared state guarded by one mutex. A condition variable wakes the receiver on a new event, on a
 * sender's departure and on closing. The channel ends when no sender is left or `fermer` was
 * called, but events already queued are still delivered first. Once the receiver is gone, sends
 * fail.
 */
#include "glisser/canal.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace vireol {

namespace detail {
struct EtatCanalRoue {
  std::mutex verrou;
  std::condition_variable arrivee;
  std::deque<EvenementRoue> file;
  // Counts the senders that hold this state; an empty one, such as one moved from, is not counted.
  size_t expediteurs = 0;
  bool recepteur = true;
  bool ferme = false;  // by `fermer`: no more sends, as if every sender were gone
};
}  // namespace detail

namespace {
using Verrou = std::unique_lock<std::mutex>;
}

ExpediteurRoue::ExpediteurRoue(std::shared_ptr<detail::EtatCanalRoue> etat) : etat_(std::move(etat)) {
  if (!etat_) return;
  Verrou v(etat_->verrou);
  ++etat_->expediteurs;
}

// Also works after the last sender has left: the count goes from 0 to 1 and the channel is open
// again, unless `fermer` was called.
ExpediteurRoue RecepteurRoue::expediteur() const { return ExpediteurRoue(etat_); }

ExpediteurRoue::ExpediteurRoue(const ExpediteurRoue& autre) : ExpediteurRoue(autre.etat_) {}

// One assignment for copies and moves: the previous state leaves with `autre`.
ExpediteurRoue& ExpediteurRoue::operator=(ExpediteurRoue autre) noexcept {
  std::swap(etat_, autre.etat_);
  return *this;
}

// The count does not change: `autre` is left empty and gives nothing back when destroyed.
ExpediteurRoue::ExpediteurRoue(ExpediteurRoue&& autre) noexcept : etat_(std::move(autre.etat_)) {}

ExpediteurRoue::~ExpediteurRoue() { lacher(); }

void ExpediteurRoue::lacher() {
  if (!etat_) return;
  {
    Verrou v(etat_->verrou);
    --etat_->expediteurs;
  }
  // Without this, a receiver blocked in recevoir would not notice that the last sender has left.
  etat_->arrivee.notify_all();
  etat_.reset();
}

void ExpediteurRoue::fermer() const {
  if (!etat_) return;
  {
    Verrou v(etat_->verrou);
    etat_->ferme = true;
  }
  etat_->arrivee.notify_all();
}

bool ExpediteurRoue::envoyer(EvenementRoue evenement) const {
  if (!etat_) return false;
  {
    Verrou v(etat_->verrou);
    // The refused event is lost. A true result means queued, not received: the receiver may still
    // leave and clear the queue.
    if (!etat_->recepteur || etat_->ferme) return false;
    etat_->file.push_back(std::move(evenement));
  }
  etat_->arrivee.notify_one();
  return true;
}

RecepteurRoue& RecepteurRoue::operator=(RecepteurRoue&& autre) noexcept {
  std::swap(etat_, autre.etat_);
  return *this;
}

RecepteurRoue::~RecepteurRoue() { lacher(); }

void RecepteurRoue::lacher() {
  if (!etat_) return;
  // `etat_` is not reset here, since that could destroy the mutex while `v` still holds it.
  Verrou v(etat_->verrou);
  etat_->recepteur = false;
  etat_->file.clear();
}

namespace {

bool sans_expediteur(const detail::EtatCanalRoue& etat) {
  return etat.expediteurs == 0 || etat.ferme;
}

// The caller must hold the lock.
std::optional<EvenementRoue> prendre(detail::EtatCanalRoue& etat) {
  if (etat.file.empty()) return std::nullopt;
  EvenementRoue e = std::move(etat.file.front());
  etat.file.pop_front();
  return e;
}

}  // namespace

std::optional<EvenementRoue> RecepteurRoue::recevoir() {
  Verrou v(etat_->verrou);
  // With two events queued at closing, two calls return them and the third returns nothing without
  // waiting.
  etat_->arrivee.wait(v, [&] { return !etat_->file.empty() || sans_expediteur(*etat_); });
  return prendre(*etat_);
}

std::optional<EvenementRoue> RecepteurRoue::recevoir_pendant(std::chrono::milliseconds delai) {
  Verrou v(etat_->verrou);
  // Nothing returned means that the delay ran out or that the channel ended; `epuise` tells which.
  etat_->arrivee.wait_for(v, delai,
                          [&] { return !etat_->file.empty() || sans_expediteur(*etat_); });
  return prendre(*etat_);
}

std::optional<EvenementRoue> RecepteurRoue::essayer_recevoir() {
  Verrou v(etat_->verrou);
  return prendre(*etat_);
}

bool RecepteurRoue::epuise() {
  Verrou v(etat_->verrou);
  return etat_->file.empty() && sans_expediteur(*etat_);
}

std::string_view nom_navigation(Navigation pas) {
  switch (pas) {
    case Navigation::Suivant:
      return "Suivant";
    case Navigation::Precedent:
      return "Precedent";
    case Navigation::Premier:
      return "Premier";
    case Navigation::Dernier:
      return "Dernier";
    case Navigation::Valider:
      return "Valider";
  }
  return "";
}

std::string texte_debug(const MessageRoue& message) {
  auto entre_parentheses = [](std::string_view genre, std::string_view valeur) {
    std::string t(genre);
    t += '(';
    t += valeur;
    t += ')';
    return t;
  };
  struct Visiteur {
    decltype(entre_parentheses)& avec;
    std::string operator()(const MessageRoue::Ouvrir& m) { return avec("Ouvrir", nom_debug_mode(m.mode)); }
    std::string operator()(const MessageRoue::Changer& m) { return avec("Changer", nom_debug_mode(m.mode)); }
    std::string operator()(const MessageRoue::Fermer&) { return "Fermer"; }
    std::string operator()(const MessageRoue::Naviguer& m) { return avec("Naviguer", nom_navigation(m.pas)); }
    std::string operator()(const MessageRoue::Raccourci&) { return "Raccourci"; }
  };
  return std::visit(Visiteur{entre_parentheses}, message.forme);
}

CanalRoue creer_canal_roue() {
  auto etat = std::make_shared<detail::EtatCanalRoue>();
  return CanalRoue{ExpediteurRoue(etat), RecepteurRoue(etat)};
}

}  // namespace vireol
