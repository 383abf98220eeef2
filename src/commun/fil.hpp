// The program's threads: each one started here, named, and handed to the code that owns it and
// ends it (wakes it and joins it when the program quits).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "commun/descripteur.hpp"
#include "commun/resultat.hpp"

namespace vireol {

// How a thread is started: its stack size in bytes (0: the system's default for threads).
struct OptionsFil {
  std::size_t pile = 0;
};

namespace detail {
void nommer_fil(const std::string& nom);
[[noreturn]] void fil_impossible(std::string_view nom, int erreur);

// The work of a thread started with a stack size of its own, held on the heap: the new thread
// takes it as its argument, names itself, does the work and frees it.
class TravailFil {
 public:
  explicit TravailFil(std::string_view nom) : nom_(nom.substr(0, 15)) {}
  virtual ~TravailFil() = default;
  TravailFil(const TravailFil&) = delete;
  TravailFil& operator=(const TravailFil&) = delete;
  const std::string& nom() const { return nom_; }
  virtual void faire() = 0;

 private:
  std::string nom_;
};

template <typename F>
class TravailFilDe final : public TravailFil {
 public:
  template <typename G>
  TravailFilDe(std::string_view nom, G&& travail)
      : TravailFil(nom), travail_(std::forward<G>(travail)) {}
  void faire() override { travail_(); }

 private:
  F travail_;
};

// Starts `travail` on a thread created with a stack of `pile` bytes (the defaults of the
// process's other threads are left as they are), or returns the error number. A std::thread
// cannot hold a thread made with attributes of its own: the one returned waits for it, so that
// joining it joins the work.
Resultat<std::thread, int> fil_avec_pile(std::unique_ptr<TravailFil> travail, std::size_t pile);
}  // namespace detail

// Starts `travail` on a new thread named `nom` (debuggers and system tools show it; the system
// keeps 15 bytes), with the stack `options` asks for. The error number when the thread cannot
// be started (for the few callers that carry on without it).
template <typename F>
Resultat<std::thread, int> essayer_fil(std::string_view nom, F&& travail, OptionsFil options = {}) {
  if (options.pile != 0)
    return detail::fil_avec_pile(
        std::make_unique<detail::TravailFilDe<std::decay_t<F>>>(nom, std::forward<F>(travail)),
        options.pile);
  try {
    return std::thread(
        [court = std::string(nom.substr(0, 15)), travail = std::forward<F>(travail)]() mutable {
          detail::nommer_fil(court);
          travail();
        });
  } catch (const std::system_error& e) {
    return echec(e.code().value());
  }
}

// As essayer_fil; a thread that cannot start ends the program as a failed start-up does: the
// line "fil <nom> : <raison>" on standard error, exit code 101.
template <typename F>
std::thread demarrer_fil(std::string_view nom, F&& travail, OptionsFil options = {}) {
  auto fil = essayer_fil(nom, std::forward<F>(travail), options);
  if (!fil.ok()) detail::fil_impossible(nom, fil.erreur());
  return std::move(fil).valeur();
}

// Threads started for one piece of work each (a move, a share, a badge's timer, a child to
// reap...), kept until they end. A thread of the set's own ("vireol-fils") joins each one as
// soon as it has ended; `arreter` wakes the waits of those still running (`dormir`, `jeton`,
// `descripteur_arret`), then joins them all. Their work must end once woken.
class FilsEnCours {
 public:
  FilsEnCours();
  ~FilsEnCours();  // arreter()
  FilsEnCours(const FilsEnCours&) = delete;
  FilsEnCours& operator=(const FilsEnCours&) = delete;

  // Starts `travail` on a thread named `nom` (as demarrer_fil does, a thread that cannot start
  // ends the program); once stopped, starts nothing and returns false.
  bool lancer(std::string_view nom, std::function<void()> travail);

  // Sleeps `duree`, cut short by `arreter`; false once stopped.
  bool dormir(std::chrono::milliseconds duree) const;
  // Requested once stopped: for a std::condition_variable_any wait of a thread of this set.
  std::stop_token jeton() const { return arret_.get_token(); }
  bool arrete() const { return arret_.stop_requested(); }
  // Readable once stopped: for a poll of a thread of this set.
  int descripteur_arret() const { return reveil_.get(); }

  // Wakes the waits, starts nothing more, and waits for every thread to end. Called from one of
  // its own threads, that thread is not waited for.
  void arreter();

  // The threads not yet joined (tests).
  std::size_t en_cours() const;

 private:
  struct Fil {
    std::thread fil;
    bool fini = false;
  };
  void joindre_finis(std::unique_lock<std::mutex>& verrou);
  void recolter();

  mutable std::mutex m_;
  std::condition_variable fin_;  // a thread of the set has ended, or the set stops
  std::thread recolteur_;
  std::map<std::uint64_t, Fil> fils_;
  std::uint64_t suivant_ = 0;
  std::stop_source arret_;
  Descripteur reveil_;
};

// One long-lived thread of the program (the wheel's, the watcher of later launches...) and what
// wakes it to end. Started at most once; once stopped, never again. The stop marks it stopped,
// then, outside the lock, wakes it and joins it; what wakes it is kept until the join has
// returned. The destructor stops it.
class FilArretable {
 public:
  // The started thread and what makes it end (closing its channel, waking its wait...).
  struct Depart {
    std::thread fil;
    std::function<void()> reveiller;
  };
  enum class Issue { demarre, deja_en_cours, arrete };

  FilArretable() = default;
  ~FilArretable();  // arreter()
  FilArretable(const FilArretable&) = delete;
  FilArretable& operator=(const FilArretable&) = delete;

  // Calls `depart` under the lock, unless the thread is already there or stopped (then not).
  Issue demarrer(const std::function<Depart()>& depart);
  // Marks it stopped, wakes it, waits for it to end. Not from the thread itself.
  void arreter();

 private:
  std::mutex m_;
  std::thread fil_;
  std::function<void()> reveiller_;
  bool arrete_ = false;
};

// The names of this process's threads started by demarrer_fil (named "vireol-…") that are still
// there, the caller's and those that bear the process's own name (nobody named them) aside: what
// the program checks it has ended when it quits.
std::vector<std::string> fils_nommes_vivants();

// The program's own set: its per-task threads, stopped and joined when the program quits.
// Never destroyed (threads may use it until the process ends).
FilsEnCours& fils_du_programme();

}  // namespace vireol
