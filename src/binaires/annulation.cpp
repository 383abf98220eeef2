#include "binaires/annulation.hpp"
#include "commun/fil.hpp"

#include <signal.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace vireol {

namespace {

// The number its runners register the programs of no job under.
constexpr NumeroTache numero_hors_tache(aucune_tache);

struct EtatTache {
  unsigned inscriptions = 0;  // one job number may be registered by nested calls
  bool annulee = false;
  std::string fenetre;  // the window that waits for it, if any
};

struct Registre {
  std::mutex m;
  std::condition_variable_any change;  // a group or a job ended
  std::map<NumeroTache, EtatTache> taches;
  std::map<pid_t, NumeroTache> groupes;  // group -> its job (numero_hors_tache: outside any job)
  std::set<std::string, std::less<>> fenetres_fermees;
  bool arret = false;
};

Registre& registre() {
  static Registre* r = new Registre;  // never destroyed: threads may use it until the end
  return *r;
}

bool annulee(const Registre& r, NumeroTache tache) {
  if (r.arret) return true;
  if (tache == numero_hors_tache) return false;
  auto it = r.taches.find(tache);
  return it != r.taches.end() && it->second.annulee;
}

std::vector<pid_t> groupes_de(const Registre& r, NumeroTache tache, bool toutes) {
  std::vector<pid_t> liste;
  for (const auto& [groupe, t] : r.groupes)
    if (toutes || t == tache) liste.push_back(groupe);
  return liste;
}

void signaler(const std::vector<pid_t>& groupes, int signal) {
  for (pid_t g : groupes)
    if (g > 1) ::kill(-g, signal);
}

// SIGKILL to the groups (of one job, or all) still registered once the deadline has passed.
void achever(Registre& r, std::unique_lock<std::mutex>& verrou, NumeroTache tache, bool toutes,
             std::chrono::steady_clock::time_point limite) {
  r.change.wait_until(verrou, limite, [&] { return groupes_de(r, tache, toutes).empty(); });
  signaler(groupes_de(r, tache, toutes), SIGKILL);
}

}  // namespace

InscriptionTache::InscriptionTache(NumeroTache tache, std::string fenetre) : tache_(tache) {
  auto& r = registre();
  std::lock_guard verrou(r.m);
  auto& etat = r.taches[tache_];
  ++etat.inscriptions;
  if (fenetre.empty()) return;
  // Its window may have closed while the call was on its way: nobody waits for it any more.
  if (r.fenetres_fermees.contains(fenetre)) etat.annulee = true;
  etat.fenetre = std::move(fenetre);
}

InscriptionTache::~InscriptionTache() {
  auto& r = registre();
  {
    std::lock_guard verrou(r.m);
    auto it = r.taches.find(tache_);
    if (it != r.taches.end() && --it->second.inscriptions == 0) r.taches.erase(it);
  }
  r.change.notify_all();
}

bool tache_annulee(NumeroTache tache) {
  auto& r = registre();
  std::lock_guard verrou(r.m);
  return annulee(r, tache);
}

bool inscrire_groupe(NumeroTache tache, pid_t groupe) {
  auto& r = registre();
  std::lock_guard verrou(r.m);
  r.groupes.insert_or_assign(groupe, tache);
  return !annulee(r, tache);
}

void desinscrire_groupe(pid_t groupe) {
  auto& r = registre();
  {
    std::lock_guard verrou(r.m);
    r.groupes.erase(groupe);
  }
  r.change.notify_all();
}

std::size_t groupes_inscrits(NumeroTache tache) {
  auto& r = registre();
  std::lock_guard verrou(r.m);
  return groupes_de(r, tache, false).size();
}

bool annuler_groupes_tache(NumeroTache tache, std::chrono::milliseconds grace) {
  auto& r = registre();
  {
    std::lock_guard verrou(r.m);
    auto it = r.taches.find(tache);
    if (tache == numero_hors_tache || it == r.taches.end()) return false;
    it->second.annulee = true;
    auto groupes = groupes_de(r, tache, false);
    if (groupes.empty()) return true;
    signaler(groupes, SIGTERM);
  }
  const auto limite = std::chrono::steady_clock::now() + grace;
  // Once every program is being stopped, arreter_programmes gives the grace and the SIGKILL;
  // once the program's threads are, the timer ends without a word.
  auto& fils = fils_du_programme();
  (void)fils.lancer("vireol-grace", [tache, limite, &fils] {
    auto& reg = registre();
    std::unique_lock verrou(reg.m);
    const bool fini = reg.change.wait_until(verrou, fils.jeton(), limite, [&] {
      return reg.arret || groupes_de(reg, tache, false).empty();
    });
    if (!fini && !fils.arrete()) signaler(groupes_de(reg, tache, false), SIGKILL);
  });
  return true;
}

void fenetre_taches_ouverte(std::string_view label) {
  auto& r = registre();
  std::lock_guard verrou(r.m);
  if (auto f = r.fenetres_fermees.find(label); f != r.fenetres_fermees.end()) r.fenetres_fermees.erase(f);
}

std::size_t annuler_taches_fenetre(std::string_view label, std::chrono::milliseconds grace) {
  if (label.empty()) return 0;
  auto& r = registre();
  std::vector<NumeroTache> taches;
  {
    std::lock_guard verrou(r.m);
    r.fenetres_fermees.emplace(label);
    for (const auto& [tache, etat] : r.taches)
      if (etat.fenetre == label && !etat.annulee) taches.push_back(tache);
  }
  std::size_t annulees = 0;
  for (NumeroTache tache : taches) annulees += annuler_groupes_tache(tache, grace) ? 1 : 0;
  return annulees;
}

void arreter_programmes(std::chrono::milliseconds grace) {
  auto& r = registre();
  std::unique_lock verrou(r.m);
  r.arret = true;
  // The grace timers of single jobs end: this grace covers them.
  r.change.notify_all();
  signaler(groupes_de(r, numero_hors_tache, true), SIGTERM);
  achever(r, verrou, numero_hors_tache, true, std::chrono::steady_clock::now() + grace);
  r.change.wait_for(verrou, grace, [&] { return r.groupes.empty(); });
}

bool attendre_fin_taches(std::chrono::steady_clock::time_point limite) {
  auto& r = registre();
  std::unique_lock verrou(r.m);
  return r.change.wait_until(verrou, limite, [&] { return r.taches.empty(); });
}

}  // namespace vireol
