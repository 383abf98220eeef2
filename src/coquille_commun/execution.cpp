#include "coquille_commun/execution.hpp"

#include <atomic>
#include <system_error>

#include "commun/fil.hpp"

namespace vireol {

struct RepondeurUnique::Etat {
  Livrer livrer;
  PosteurBoucle poster;
  std::atomic<bool> fait{false};

  // Runs at most once. The reply holds the page's objects, which must be released on the main
  // loop: the closure posted there takes the only copy.
  void envoyer(nlohmann::ordered_json enveloppe) {
    poster([livrer = std::move(livrer), enveloppe = std::move(enveloppe)] { livrer(enveloppe); });
  }
  ~Etat() {
    if (!fait.exchange(true)) envoyer({{"rejet", "la commande n'a pas répondu"}});
  }
};

RepondeurUnique::RepondeurUnique(Livrer livrer, PosteurBoucle poster)
    : etat_(std::make_shared<Etat>()) {
  etat_->livrer = std::move(livrer);
  etat_->poster = std::move(poster);
}

bool RepondeurUnique::repondre(bool reussi, nlohmann::ordered_json valeur) const {
  if (etat_->fait.exchange(true)) return false;
  nlohmann::ordered_json enveloppe;
  enveloppe[reussi ? "ok" : "rejet"] = std::move(valeur);
  etat_->envoyer(std::move(enveloppe));
  return true;
}

void RepondeurUnique::ok(nlohmann::ordered_json valeur) const { repondre(true, std::move(valeur)); }
void RepondeurUnique::rejet(nlohmann::ordered_json valeur) const {
  repondre(false, std::move(valeur));
}
bool RepondeurUnique::repondu() const { return etat_->fait.load(); }

bool nom_evenement_valide(std::string_view nom) {
  if (nom.empty()) return false;
  for (char c : nom) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::uint64_t EcouteursEvenements::ecouter(std::string nom, Rappel rappel) {
  std::lock_guard verrou(m_);
  auto id = suivant_++;
  ecouteurs_.emplace(id, std::make_pair(std::move(nom), std::make_shared<Rappel>(std::move(rappel))));
  return id;
}

void EcouteursEvenements::retirer(std::uint64_t id) {
  std::lock_guard verrou(m_);
  ecouteurs_.erase(id);
}

void EcouteursEvenements::emettre(const std::string& nom, const std::string& charge) const {
  std::vector<std::shared_ptr<Rappel>> a_appeler;
  {
    std::lock_guard verrou(m_);
    for (const auto& [id, e] : ecouteurs_)
      if (e.first == nom) a_appeler.push_back(e.second);
  }
  // Called without the lock: a listener may register or remove listeners.
  for (const auto& r : a_appeler) (*r)(charge);
}

std::string texte_panique(std::uint64_t id, std::exception_ptr e) {
  std::string base = "task " + std::to_string(id) + " panicked";
  try {
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return base + " with message " + nlohmann::json(std::string(ex.what()))
                                           .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (...) {
  }
  return base;
}

std::string texte_annulation(std::uint64_t id) {
  return "task " + std::to_string(id) + " was cancelled";
}

std::uint64_t PoolBloquant::prochain_id() {
  // Per process, not per pool: an id names one task whichever pool runs it.
  static std::atomic<std::uint64_t> compteur{1};
  return compteur.fetch_add(1);
}

PoolBloquant::PoolBloquant(std::size_t max_fils) : max_fils_(max_fils == 0 ? 1 : max_fils) {}

PoolBloquant::~PoolBloquant() {
  std::deque<std::function<void()>> abandonnes;
  {
    std::lock_guard verrou(m_);
    arret_ = true;
    abandonnes.swap(file_);
  }
  cv_.notify_all();
  abandonnes.clear();  // their promises break: the handles read "was cancelled"
  for (auto& f : fils_) f.join();
}

void PoolBloquant::soumettre(std::function<void()> travail) {
  std::lock_guard verrou(m_);
  if (arret_) return;  // dropped: its handle reads "was cancelled"
  file_.push_back(std::move(travail));
  if (libres_ < file_.size() && fils_.size() < max_fils_) {
    if (auto fil = essayer_fil("vireol-bloquant", [this] { boucle(); }); fil.ok()) {
      fils_.push_back(std::move(fil).valeur());
    } else if (fils_.empty()) {
      // No thread to be had: the running ones take the work in turn; without any, it is dropped.
      file_.pop_back();
    }
  }
  cv_.notify_one();
}

void PoolBloquant::boucle() {
  std::unique_lock verrou(m_);
  for (;;) {
    ++libres_;
    cv_.wait(verrou, [this] { return arret_ || !file_.empty(); });
    --libres_;
    if (arret_) return;
    auto travail = std::move(file_.front());
    file_.pop_front();
    verrou.unlock();
    travail();
    verrou.lock();
  }
}

}  // namespace vireol
