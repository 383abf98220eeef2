#include "commun/fil.hpp"

#include <pthread.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "commun/erreur.hpp"

namespace vireol {

namespace detail {

void nommer_fil(const std::string& nom) { pthread_setname_np(pthread_self(), nom.c_str()); }

void fil_impossible(std::string_view nom, int erreur) {
  const std::string ligne = "fil " + std::string(nom) + " : " + texte_erreur_systeme(erreur) + "\n";
  std::fputs(ligne.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(101);
}

namespace {

void* executer_travail(void* argument) {
  std::unique_ptr<TravailFil> travail(static_cast<TravailFil*>(argument));
  nommer_fil(travail->nom());
  travail->faire();
  return nullptr;
}

// Creates the thread that does `travail` with a stack of `pile` bytes; it then owns `travail`.
// 0, or the error number.
int creer_fil_pile(pthread_t& fil, std::unique_ptr<TravailFil>& travail, std::size_t pile) {
  pthread_attr_t attributs;
  int erreur = pthread_attr_init(&attributs);
  if (erreur != 0) return erreur;
  erreur = pthread_attr_setstacksize(&attributs, pile);
  if (erreur == 0) erreur = pthread_create(&fil, &attributs, executer_travail, travail.get());
  pthread_attr_destroy(&attributs);
  if (erreur == 0) (void)travail.release();
  return erreur;
}

}  // namespace

Resultat<std::thread, int> fil_avec_pile(std::unique_ptr<TravailFil> travail, std::size_t pile) {
  // The waiting thread is started first and then told which thread to wait for (none when it
  // could not be created): whichever start fails, no work has begun.
  std::promise<std::optional<pthread_t>> depart;
  std::thread attente;
  try {
    attente = std::thread([nom = travail->nom(), cree = depart.get_future()]() mutable {
      nommer_fil(nom);
      if (const auto fil = cree.get()) pthread_join(*fil, nullptr);
    });
  } catch (const std::system_error& e) {
    return echec(e.code().value());
  }
  pthread_t fil{};
  const int erreur = creer_fil_pile(fil, travail, pile);
  depart.set_value(erreur == 0 ? std::optional(fil) : std::nullopt);
  if (erreur == 0) return attente;
  attente.join();
  return echec(erreur);
}

}  // namespace detail

FilsEnCours::FilsEnCours() : reveil_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // Without an eventfd, a poll of `descripteur_arret` would never be woken.
  if (!reveil_.ouvert())
    detail::fil_impossible("vireol-fils", errno);
}

FilsEnCours::~FilsEnCours() { arreter(); }

void FilsEnCours::joindre_finis(std::unique_lock<std::mutex>& verrou) {
  std::vector<std::thread> finis;
  for (auto it = fils_.begin(); it != fils_.end();) {
    if (it->second.fini) {
      finis.push_back(std::move(it->second.fil));
      it = fils_.erase(it);
    } else {
      ++it;
    }
  }
  if (finis.empty()) return;
  // Each has left its work: the joins return at once, outside the lock all the same.
  verrou.unlock();
  for (auto& f : finis) f.join();
  verrou.lock();
}

void FilsEnCours::recolter() {
  std::unique_lock verrou(m_);
  for (;;) {
    fin_.wait(verrou, [this] {
      return arret_.stop_requested() ||
             std::any_of(fils_.begin(), fils_.end(), [](const auto& f) { return f.second.fini; });
    });
    // Stopped: `arreter` joins the rest.
    if (arret_.stop_requested()) return;
    joindre_finis(verrou);
  }
}

bool FilsEnCours::lancer(std::string_view nom, std::function<void()> travail) {
  std::lock_guard verrou(m_);
  if (arret_.stop_requested()) return false;
  if (!recolteur_.joinable()) recolteur_ = demarrer_fil("vireol-fils", [this] { recolter(); });
  const std::uint64_t id = suivant_++;
  auto& place = fils_[id];
  // Started under the lock: the thread marks its entry, which exists by then, once it takes it.
  place.fil = demarrer_fil(nom, [this, id, travail = std::move(travail)] {
    travail();
    std::lock_guard fin(m_);
    if (auto it = fils_.find(id); it != fils_.end()) {
      it->second.fini = true;
      fin_.notify_one();
    }
  });
  return true;
}

bool FilsEnCours::dormir(std::chrono::milliseconds duree) const {
  std::mutex m;
  std::condition_variable_any reveil;
  std::unique_lock verrou(m);
  auto jeton = arret_.get_token();
  reveil.wait_for(verrou, jeton, duree, [] { return false; });
  return !jeton.stop_requested();
}

void FilsEnCours::arreter() {
  std::map<std::uint64_t, Fil> fils;
  std::thread recolteur;
  {
    std::lock_guard verrou(m_);
    if (arret_.request_stop()) {
      const std::uint64_t un = 1;
      [[maybe_unused]] auto n = ::write(reveil_.get(), &un, sizeof un);
    }
    fils.swap(fils_);
    recolteur = std::move(recolteur_);
  }
  fin_.notify_all();
  if (recolteur.joinable()) recolteur.join();
  for (auto& [id, f] : fils) {
    if (f.fil.get_id() == std::this_thread::get_id()) {
      // The caller's own thread stays in the set: it cannot wait for itself.
      std::lock_guard verrou(m_);
      fils_.emplace(id, std::move(f));
    } else if (f.fil.joinable()) {
      f.fil.join();
    }
  }
}

std::size_t FilsEnCours::en_cours() const {
  std::lock_guard verrou(m_);
  return fils_.size();
}

FilArretable::~FilArretable() { arreter(); }

FilArretable::Issue FilArretable::demarrer(const std::function<Depart()>& depart) {
  std::lock_guard verrou(m_);
  if (arrete_) return Issue::arrete;
  if (fil_.joinable()) return Issue::deja_en_cours;
  // Started under the lock: a stop that comes meanwhile finds the thread, and wakes it.
  auto d = depart();
  fil_ = std::move(d.fil);
  reveiller_ = std::move(d.reveiller);
  return Issue::demarre;
}

void FilArretable::arreter() {
  std::thread fil;
  std::function<void()> reveiller;
  {
    std::lock_guard verrou(m_);
    arrete_ = true;
    fil = std::move(fil_);
    reveiller = std::move(reveiller_);
  }
  // Outside the lock: a start asked meanwhile is refused at once, not held up by the join.
  if (reveiller) reveiller();
  if (fil.joinable()) fil.join();
}

std::vector<std::string> fils_nommes_vivants() {
  namespace fs = std::filesystem;
  std::vector<std::string> noms;
  const std::string moi = std::to_string(::gettid());
  // A thread nobody named bears the process's name, which may begin the same way.
  std::string processus;
  std::getline(std::ifstream("/proc/self/comm"), processus);
  std::error_code ec;
  for (fs::directory_iterator it("/proc/self/task", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    if (it->path().filename() == moi) continue;
    std::ifstream comm(it->path() / "comm");
    std::string nom;
    if (std::getline(comm, nom) && nom.starts_with("vireol-") && nom != processus)
      noms.push_back(nom);
  }
  return noms;
}

FilsEnCours& fils_du_programme() {
  static auto* fils = new FilsEnCours;
  return *fils;
}

}  // namespace vireol
