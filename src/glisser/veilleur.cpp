#include "glisser/veilleur.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <system_error>
#include <thread>

#include "commun/decouper.hpp"
#include "commun/erreur.hpp"
#include "commun/lecture_ecriture.hpp"
#include "instance/fichier_demande.hpp"
#include "instance/instance.hpp"
#include "plateforme/processus.hpp"

namespace vireol {

namespace fs = std::filesystem;

void ecouter_clic_droit(fs::path dossier, ExpediteurRoue emetteur,
                        std::shared_ptr<plateforme::EvenementInstance> evenement) {
  if (!evenement) return;
  try {
    std::thread([emetteur = std::move(emetteur), dossier = std::move(dossier),
                 evenement = std::move(evenement)]() mutable {
      plateforme::nommer_fil_courant("vireol-clic-droit");
      boucle_clic_droit(std::move(emetteur), std::move(dossier), std::move(evenement),
                        [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
    }).detach();
  } catch (const std::system_error& e) {
    std::string ligne = "fil du clic droit: " + texte_erreur_systeme(e.code().value()) + "\n";
    std::fputs(ligne.c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(101);
  }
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

std::optional<std::string> lire_tout(const fs::path& chemin) {
  auto contenu = lire_fichier_entier(chemin);
  if (!contenu) return std::nullopt;
  return std::move(contenu).valeur();
}

}  // namespace

std::vector<Demande> lire_fichier_demande(const fs::path& chemin) {
  auto texte = lire_tout(chemin);
  // Deleted whatever was read; a folder of that name is left alone.
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(chemin, ec))) fs::remove(chemin, ec);
  if (!texte) return {};
  const std::string nom = chemin.filename().string();
  if (extension_de(nom) == EXTENSION_DEMANDE) {
    auto arguments = decoder_fichier_demande(*texte);
    return arguments ? lire_demandes(*arguments) : std::vector<Demande>{};
  }
  // The older form: the arguments joined by tabs, in UTF-8.
  if (utf8_avec_remplacement(*texte) != *texte) return {};
  return lire_demandes(decouper_chaine(*texte, '\t'));
}

std::vector<DemandeGroupee> regrouper_demandes(const std::vector<Demande>& demandes) {
  std::vector<DemandeGroupee> groupes;
  for (const auto& d : demandes) {
    Demande genre = d.sans_chemin();
    auto g = std::find_if(groupes.begin(), groupes.end(),
                          [&](const DemandeGroupee& x) { return x.demande == genre; });
    if (g == groupes.end()) {
      groupes.push_back({std::move(genre), {}});
      g = std::prev(groupes.end());
    }
    const auto& chemin = d.chemin();
    if (!chemin) continue;
    bool deja = std::any_of(g->chemins.begin(), g->chemins.end(),
                            [&](const std::string& c) { return meme_chemin(c, *chemin); });
    if (!deja) g->chemins.push_back(*chemin);
  }
  return groupes;
}

}  // namespace vireol
