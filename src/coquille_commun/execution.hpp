// The shell's runtime pieces that need no display: one-shot replies to the pages, managed state
// by type, in-process event listeners, and the pool for blocking work.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "commun/resultat.hpp"

namespace vireol {

// Hands a closure to the main loop (from any thread); the closure runs there later.
using PosteurBoucle = std::function<void(std::function<void()>)>;

// The reply to one call of a page: copyable, usable from any thread, effective once. The envelope
// {"ok": value} or {"rejet": value} is delivered on the main loop. When the last copy is dropped
// without a reply, the page gets the rejection "la commande n'a pas répondu", so that no call
// stays unanswered.
class RepondeurUnique {
 public:
  using Livrer = std::function<void(const nlohmann::ordered_json& enveloppe)>;
  RepondeurUnique(Livrer livrer, PosteurBoucle poster);

  void ok(nlohmann::ordered_json valeur) const;
  void rejet(nlohmann::ordered_json valeur) const;
  // True on the first reply, false (and nothing sent) afterwards.
  bool repondre(bool reussi, nlohmann::ordered_json valeur) const;
  bool repondu() const;

 private:
  struct Etat;
  std::shared_ptr<Etat> etat_;
};

// One call of a page: `{commande, args}` from the window `fenetre`.
struct Invocation {
  std::string commande;
  nlohmann::json args;
  std::string fenetre;         // label of the calling window
  bool origine_locale = true;  // the page comes from the page store
  RepondeurUnique reponse;
};

// The table the bridge hands every call to. It replies through `reponse`, now or later.
using GestionnaireCommandes = std::function<void(Invocation)>;

// Event names: letters, digits, "-", "/", ":" and "_", not empty.
bool nom_evenement_valide(std::string_view nom);

// State registered once per type and shared by every command.
class EtatsGeres {
 public:
  // Builds a T in place; false (and nothing built) when a T is already registered.
  template <typename T, typename... A>
  bool gerer(A&&... args) {
    std::lock_guard verrou(m_);
    auto [it, nouveau] = etats_.try_emplace(std::type_index(typeid(T)));
    if (nouveau) it->second = std::make_shared<T>(std::forward<A>(args)...);
    return nouveau;
  }
  // The registered T, or nullptr.
  template <typename T>
  T* obtenir() const {
    std::lock_guard verrou(m_);
    auto it = etats_.find(std::type_index(typeid(T)));
    return it == etats_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  mutable std::mutex m_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> etats_;
};

// In-process listeners of events, called synchronously on the emitting thread with the payload
// as JSON text.
class EcouteursEvenements {
 public:
  using Rappel = std::function<void(const std::string& charge)>;
  std::uint64_t ecouter(std::string nom, Rappel rappel);
  void retirer(std::uint64_t id);
  void emettre(const std::string& nom, const std::string& charge) const;

 private:
  mutable std::mutex m_;
  std::uint64_t suivant_ = 1;
  std::map<std::uint64_t, std::pair<std::string, std::shared_ptr<Rappel>>> ecouteurs_;
};

// The text a task's failure reads as: "task <n> panicked with message \"...\"" for an exception
// (the message of a std::exception), "task <n> panicked" for anything else, and
// "task <n> was cancelled" for a task dropped before it ran.
std::string texte_panique(std::uint64_t id, std::exception_ptr e);
std::string texte_annulation(std::uint64_t id);

// The handle of a task of the pool: wait for its result from an ordinary thread.
template <typename T>
class PoigneeTache {
 public:
  PoigneeTache(std::uint64_t id, std::future<Resultat<T, std::string>> f)
      : id_(id), futur_(std::move(f)) {}
  std::uint64_t id() const { return id_; }
  bool prete() const {
    return futur_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
  // Blocks until the task ends; its value, or the panic or cancellation text. Once.
  Resultat<T, std::string> attendre() {
    try {
      return futur_.get();
    } catch (const std::future_error&) {
      return echec(texte_annulation(id_));
    }
  }

 private:
  std::uint64_t id_;
  std::future<Resultat<T, std::string>> futur_;
};

// Threads for blocking work, started on demand ("vireol-bloquant"), kept for reuse.
// Tasks still queued when the pool ends are cancelled; running ones are waited for.
class PoolBloquant {
 public:
  explicit PoolBloquant(std::size_t max_fils = 512);
  ~PoolBloquant();
  PoolBloquant(const PoolBloquant&) = delete;
  PoolBloquant& operator=(const PoolBloquant&) = delete;

  template <typename F>
  auto lancer(F f) -> PoigneeTache<std::invoke_result_t<F>> {
    using T = std::invoke_result_t<F>;
    auto id = prochain_id();
    auto promesse = std::make_shared<std::promise<Resultat<T, std::string>>>();
    auto futur = promesse->get_future();
    soumettre([id, promesse, f = std::move(f)]() mutable {
      try {
        if constexpr (std::is_void_v<T>) {
          f();
          promesse->set_value(Resultat<T, std::string>());
        } else {
          promesse->set_value(Resultat<T, std::string>(f()));
        }
      } catch (...) {
        promesse->set_value(echec(texte_panique(id, std::current_exception())));
      }
    });
    return PoigneeTache<T>(id, std::move(futur));
  }

 private:
  static std::uint64_t prochain_id();
  void soumettre(std::function<void()> travail);
  void boucle();

  std::size_t max_fils_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> file_;
  std::vector<std::thread> fils_;
  std::size_t libres_ = 0;
  bool arret_ = false;
};

}  // namespace vireol
