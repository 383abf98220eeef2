#include "glisser/veilleur.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "commun/decouper.hpp"
#include "commun/fil.hpp"
#include "commun/erreur.hpp"
#include "commun/lecture_ecriture.hpp"
#include "commun/utf8.hpp"
#include "commun/journal.hpp"
#include "instance/fichier_demande.hpp"
#include "instance/instance.hpp"
#include "plateforme/processus.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

// The instance event as the watcher sees it: no more wake-ups once stopped.
class EvenementArretable final : public plateforme::EvenementInstance {
 public:
  explicit EvenementArretable(std::shared_ptr<plateforme::EvenementInstance> evenement)
      : evenement_(std::move(evenement)) {}
  bool attendre() override { return !arret_.load() && evenement_->attendre() && !arret_.load(); }
  void reveiller() override { evenement_->reveiller(); }
  void arreter() {
    arret_.store(true);
    evenement_->reveiller();
  }

 private:
  std::shared_ptr<plateforme::EvenementInstance> evenement_;
  std::atomic<bool> arret_{false};
};

}  // namespace

void ecouter_clic_droit(FilArretable& fil, fs::path dossier, ExpediteurRoue emetteur,
                        std::shared_ptr<plateforme::EvenementInstance> evenement) {
  if (!evenement) return;
  // Woken to end through its event.
  (void)fil.demarrer([&]() -> FilArretable::Depart {
    auto arretable = std::make_shared<EvenementArretable>(std::move(evenement));
    auto veilleur = demarrer_fil("vireol-clic-droit", [emetteur = std::move(emetteur),
                                                       dossier = std::move(dossier),
                                                       evenement = arretable]() mutable {
      boucle_clic_droit(std::move(emetteur), std::move(dossier), std::move(evenement),
                        [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
    });
    return {std::move(veilleur), [arretable] { arretable->arreter(); }};
  });
}

void boucle_clic_droit(ExpediteurRoue emetteur, fs::path dossier,
                       std::shared_ptr<plateforme::EvenementInstance> evenement,
                       const Dormir& dormir) {
  while (evenement->attendre()) {
    dormir(PAUSE_AVANT_LECTURE);
    for (auto& groupe : regrouper_demandes(collecter_demandes(dossier))) {
      // A refused send means the wheel thread is gone: the request is dropped.
      (void)emetteur.envoyer(std::move(groupe));
    }
  }
}

namespace {

// The extension after the last dot, exactly as written; none for a name whose only dot leads.
std::string_view extension_de(const std::string& nom) {
  auto point = nom.rfind('.');
  if (point == std::string::npos || point == 0) return {};
  return std::string_view(nom).substr(point + 1);
}

bool fichier_de_demande(const fs::path& chemin) {
  const std::string nom = chemin.filename().string();
  const auto extension = extension_de(nom);
  return extension == EXTENSION_DEMANDE || extension == EXTENSION_DEMANDE_TABULEE;
}

}  // namespace

std::vector<Demande> collecter_demandes(const fs::path& dossier) {
  struct Entree {
    fs::path chemin;
    std::optional<fs::file_time_type> modifie;
  };
  std::vector<Entree> entrees;
  std::error_code ec;
  fs::directory_iterator it(dossier, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (!fichier_de_demande(it->path())) continue;
    std::error_code ec_date;
    auto date = fs::last_write_time(it->path(), ec_date);
    entrees.push_back({it->path(), ec_date ? std::nullopt : std::optional(date)});
  }
  // Without a date first; equal dates keep the listing order.
  std::stable_sort(entrees.begin(), entrees.end(),
                   [](const Entree& a, const Entree& b) { return a.modifie < b.modifie; });
  std::vector<Demande> demandes;
  for (const auto& e : entrees) {
    for (auto& d : lire_fichier_demande(e.chemin)) demandes.push_back(std::move(d));
  }
  return demandes;
}

namespace {

// The request folder is private to this user, but anything may lie in it under a request's
// name: a link is never followed, a FIFO or a device never waited on, and a file is read only
// when it is a regular one of a sensible size. None, with the reason, for everything else.
Resultat<std::string, std::string> lire_fichier_regulier(const fs::path& chemin) {
  auto fd = ouvrir_fichier(chemin, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (!fd) {
    if (fd.erreur() == ELOOP) return echec(std::string("lien symbolique"));
    return echec(texte_erreur_systeme(fd.erreur()));
  }
  struct stat st {};
  if (::fstat(fd.valeur().get(), &st) != 0) return echec(texte_erreur_systeme(errno));
  if (!S_ISREG(st.st_mode)) return echec(std::string("pas un fichier ordinaire"));
  if (static_cast<uintmax_t>(st.st_size) > TAILLE_MAX_FICHIER_DEMANDE)
    return echec("plus de " + std::to_string(TAILLE_MAX_FICHIER_DEMANDE) + " octets");
  std::string octets;
  // One byte past the limit tells a file that grew since.
  if (auto r = lire_dans(fd.valeur().get(), octets, TAILLE_MAX_FICHIER_DEMANDE + 1); !r)
    return echec(texte_erreur_systeme(r.erreur()));
  if (octets.size() > TAILLE_MAX_FICHIER_DEMANDE)
    return echec("plus de " + std::to_string(TAILLE_MAX_FICHIER_DEMANDE) + " octets");
  return octets;
}

}  // namespace

std::vector<Demande> lire_fichier_demande(const fs::path& chemin) {
  auto texte = lire_fichier_regulier(chemin);
  // Deleted whatever was read (a link itself, never what it names); a folder of that name is
  // left alone.
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(chemin, ec))) fs::remove(chemin, ec);
  if (!texte) {
    journal("demande ignorée " + utf8_avec_remplacement(chemin.native()) + " : " + texte.erreur());
    return {};
  }
  const std::string nom = chemin.filename().string();
  if (extension_de(nom) == EXTENSION_DEMANDE) {
    auto arguments = decoder_fichier_demande(texte.valeur());
    return arguments ? lire_demandes(*arguments) : std::vector<Demande>{};
  }
  // The older form: the arguments joined by tabs, in UTF-8.
  if (!est_utf8(texte.valeur())) return {};
  return lire_demandes(decouper_chaine(texte.valeur(), '\t'));
}

namespace {

// The kind of a request as one text, to find its group at once: "R", or "M", the genre's digit
// and the id.
std::string cle_genre(const Demande& d) {
  if (const auto* m = std::get_if<Demande::Menu>(&d.forme))
    return "M" + std::to_string(static_cast<int>(m->genre)) + m->id;
  return "R";
}

}  // namespace

std::vector<DemandeGroupee> regrouper_demandes(const std::vector<Demande>& demandes) {
  std::vector<DemandeGroupee> groupes;
  // Per group, the paths already listed in the form `meme_chemin` compares: each request costs
  // one look-up, whatever the number of paths before it.
  std::unordered_map<std::string, size_t> indices;
  std::vector<std::unordered_set<std::string_view>> vus;
  for (const auto& d : demandes) {
    auto [it, nouveau] = indices.try_emplace(cle_genre(d), groupes.size());
    if (nouveau) {
      groupes.push_back({d.sans_chemin(), {}});
      vus.emplace_back();
    }
    const auto& chemin = d.chemin();
    if (!chemin) continue;
    // The views point into `demandes`, which outlives this function's sets.
    if (vus[it->second].insert(forme_comparee(*chemin)).second)
      groupes[it->second].chemins.push_back(*chemin);
  }
  return groupes;
}

}  // namespace vireol
