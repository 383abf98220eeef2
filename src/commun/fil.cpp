#include "commun/fil.hpp"

#include <pthread.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
// The starts that ask for a stack size, one at a time: each puts back the default it found.
std::mutex& verrou_pile() {
  static auto* m = new std::mutex;
  return *m;
}
}  // namespace

PileDesFils::PileDesFils(std::size_t pile) {
  if (pile == 0) return;
  verrou_pile().lock();
  changee_ = true;
  pthread_attr_t attributs;
  erreur_ = pthread_getattr_default_np(&attributs);
  if (erreur_ != 0) return;
  erreur_ = pthread_attr_getstacksize(&attributs, &ancienne_);
  if (erreur_ == 0) erreur_ = pthread_attr_setstacksize(&attributs, pile);
  if (erreur_ == 0) erreur_ = pthread_setattr_default_np(&attributs);
  pthread_attr_destroy(&attributs);
}

PileDesFils::~PileDesFils() {
  if (!changee_) return;
  pthread_attr_t attributs;
  if (pthread_getattr_default_np(&attributs) == 0) {
    if (pthread_attr_setstacksize(&attributs, ancienne_) == 0)
      (void)pthread_setattr_default_np(&attributs);
    pthread_attr_destroy(&attributs);
  }
  verrou_pile().unlock();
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
