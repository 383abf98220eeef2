#include "moteurs/analyse/analyseurs.hpp"

#include <algorithm>
#include <csignal>
#include <utility>
#include <variant>

#include "binaires/annulation.hpp"
#include "commun/journal.hpp"
#include "commun/utf8.hpp"
#include "moteurs/analyse/module_analyse.hpp"
#include "moteurs/images/module_reconnaissance.hpp"
#include "plateforme/modules.hpp"

namespace vireol {

namespace {

// The last line of what the program wrote on its standard error.
std::string derniere_ligne(const std::string& erreur) {
  std::string texte = utf8_avec_remplacement(erreur);
  while (!texte.empty() && (texte.back() == '\n' || texte.back() == '\r')) texte.pop_back();
  const size_t debut = texte.find_last_of('\n');
  return debut == std::string::npos ? texte : texte.substr(debut + 1);
}

bool par_ses_limites(const Erreur::Echec& e) {
  return e.signal == SIGXCPU || e.signal == SIGKILL ||
         (e.signal == 0 && e.code == analyseur::MEMOIRE);
}

}  // namespace

Portee portee_analyseur(std::vector<std::filesystem::path> lectures,
                        std::vector<std::filesystem::path> ecritures) {
  Portee portee;
  portee.lectures = std::move(lectures);
  portee.ecritures = std::move(ecritures);
  return portee;
}

Commande commande_analyseur(std::string_view nom, std::vector<std::string> arguments, Portee portee,
                            uint64_t limite_memoire, uint32_t limite_temps) {
  Commande commande;
  commande.nom = nom;
  commande.programme = plateforme::chemin_module(nom);
  commande.arguments = std::move(arguments);
  commande.portee = std::move(portee);
  commande.limite_memoire = limite_memoire;
  commande.limite_temps = limite_temps;
  return commande;
}

ResultatV<Capture> lancer_analyseur(NumeroTache tache, const Commande& commande,
                                    const std::string* entree) {
  Capture capture = ESSAYER(lancer_commande(tache, commande, entree));
  if (capture.signal != 0 && tache_annulee(tache))
    return echec(Erreur::io(std::string(texte_tache_annulee)));
  // A flood of valid JSON would take many times its size once parsed in this process.
  if (capture.sortie_standard.size() > taille_max_reponse_analyseur) {
    journal(commande.nom + " : réponse de " + std::to_string(capture.sortie_standard.size()) +
            " octets");
    return echec(Erreur::io(std::string(texte_resultat_trop_grand)));
  }
  if (capture.signal == 0 && capture.code != analyseur::MEMOIRE) return capture;
  journal(commande.nom + " : " + std::to_string(capture.code) + " " +
          derniere_ligne(capture.erreur_standard));
  return echec(Erreur::echec(commande.nom, capture.erreur_standard, capture.code, capture.signal));
}

ResultatV<nlohmann::json> reponse_analyseur(const Capture& capture, std::string_view nom) {
  if (capture.code == analyseur::FAIT || capture.code == analyseur::ERREUR) {
    auto reponse = nlohmann::json::parse(capture.sortie_standard, nullptr, false);
    if (reponse.is_object() && capture.code == analyseur::FAIT) return reponse;
    const auto type = reponse.is_object() ? reponse.find("type") : reponse.end();
    const auto message = reponse.is_object() ? reponse.find("message") : reponse.end();
    if (type != reponse.end() && message != reponse.end() && message->is_string()) {
      if (*type == "io") return echec(Erreur::io(message->get<std::string>()));
      if (*type == "non_pris_en_charge")
        return echec(Erreur::non_pris_en_charge(message->get<std::string>()));
    }
  }
  journal(std::string(nom) + " : réponse illisible (" + std::to_string(capture.code) + ")");
  return echec(Erreur::echec(std::string(nom), "réponse illisible", capture.code));
}

Erreur refus_analyseur(const Erreur& e, const std::filesystem::path& fichier, Refus illisible) {
  // Its answer past what this process keeps (here or in the runner).
  if (const auto* io = std::get_if<Erreur::Io>(&e.genre);
      io != nullptr && io->message == texte_resultat_trop_grand)
    return refuser(Refus::ResultatTropGrand, fichier);
  const auto* fin = std::get_if<Erreur::Echec>(&e.genre);
  if (fin == nullptr || (fin->outil != module_analyse::NOM_PROGRAMME &&
                         fin->outil != module_reconnaissance::NOM_PROGRAMME))
    return e;
  return refuser(par_ses_limites(*fin) ? Refus::TropGrand : illisible, fichier);
}

ResultatV<ReponseAnalyseur> analyser_fichier(NumeroTache tache, const Commande& commande,
                                             const std::filesystem::path& fichier, Refus illisible,
                                             std::vector<int> propres) {
  auto capture = lancer_analyseur(tache, commande);
  if (!capture.ok()) return echec(refus_analyseur(capture.erreur(), fichier, illisible));
  const int code = static_cast<int>(capture.valeur().code);
  if (std::find(propres.begin(), propres.end(), code) != propres.end())
    return ReponseAnalyseur{code, nullptr};
  auto reponse = reponse_analyseur(capture.valeur(), commande.nom);
  if (!reponse.ok()) return echec(refus_analyseur(reponse.erreur(), fichier, illisible));
  return ReponseAnalyseur{code, std::move(reponse).valeur()};
}

Erreur reponse_inattendue(const Commande& commande, const std::filesystem::path& fichier,
                          Refus illisible) {
  journal(commande.nom + " : réponse illisible");
  return refuser(illisible, fichier);
}

}  // namespace vireol
