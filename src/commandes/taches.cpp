#include "commandes/taches.hpp"

#include <atomic>
#include <filesystem>

#include "binaires/annulation.hpp"
#include "binaires/ignores.hpp"
#include "binaires/progression.hpp"
#include "commandes/corps.hpp"
#include "commun/journal.hpp"
#include "commun/refus.hpp"
#include "nommage/reservations.hpp"
#include "outils/dispatcher.hpp"

namespace vireol {

namespace {

// Per process, as the job numbers it draws: a number names one job, whichever window started it.
std::atomic<uint64_t> compteur_taches{1};

nlohmann::ordered_json tableau_textes(const Sorties& textes) {
  auto t = nlohmann::ordered_json::array();
  for (const auto& s : textes) t.push_back(s);
  return t;
}

// The work, a fault in it told as what it is for the user's files: the library's own words go to
// the journal.
ResultatV<Sorties> travail_sans_faute(const ServicesCommandes& services, ContexteTache& contexte,
                                      const RequeteTache& requete, const TravailTache& travail) {
  try {
    return travail(services, contexte, requete);
  } catch (const std::exception& e) {
    const auto& fichiers =
        std::visit([](const auto& r) -> const std::vector<std::string>& { return r.fichiers; },
                   requete);
    std::vector<std::string> noms;
    for (const auto& f : fichiers) noms.push_back(nom_pour_refus(f));
    Erreur erreur = Erreur::io(liste_de_noms(noms) + " : le travail s'est arrêté sur une erreur "
                                                     "interne, rien n'a été gardé");
    journal(afficher_erreur(erreur) + " — " + e.what());
    return echec(std::move(erreur));
  }
}

}  // namespace

NumeroTache tirer_numero_tache() { return NumeroTache(compteur_taches.fetch_add(1)); }

ResultatV<Sorties> travail_outil(const ServicesCommandes& services, ContexteTache& tache,
                                 const RequeteOutil& requete) {
  const EmetteurProgression progression{
      services.emetteur, tache.id(),
      requete.fichiers.empty() ? std::string() : requete.fichiers.front()};
  const Chemins fichiers(requete.fichiers.begin(), requete.fichiers.end());
  auto sorties =
      ESSAYER(appliquer_outil(tache, requete.id, fichiers, requete.options, progression));
  return textes_chemins(sorties);
}

ResultatV<Sorties> travail_conversion(const ServicesCommandes& services, ContexteTache& tache,
                                      const RequeteConversion& requete) {
  Sorties toutes;
  const auto n = requete.fichiers.size();
  for (size_t i = 0; i < n; ++i) {
    const auto& fichier = requete.fichiers[i];
    // The fraction covers the whole job, as a tool's does; `fichier` names the file converted.
    const auto progression = progression_globale(
        EmetteurProgression{services.emetteur, tache.id(), fichier}, i, static_cast<float>(n));
    auto sorties = ESSAYER(
        convertir_fichier(tache, std::filesystem::path(fichier), requete.cible, progression));
    for (const auto& s : sorties) toutes.push_back(texte_chemin(s));
  }
  return toutes;
}

ResultatV<Sorties> travail_de_requete(const ServicesCommandes& services, ContexteTache& tache,
                                      const RequeteTache& requete) {
  if (const auto* outil = std::get_if<RequeteOutil>(&requete))
    return travail_outil(services, tache, *outil);
  return travail_conversion(services, tache, std::get<RequeteConversion>(requete));
}

nlohmann::ordered_json fin_tache(NumeroTache tache, const ResultatV<ProduitsTache>& resultat) {
  nlohmann::ordered_json fin;
  if (resultat.ok()) {
    fin["sorties"] = tableau_textes(resultat.valeur().sorties);
    // What the job left out on purpose, said with its result.
    if (auto resume = texte_laisses(resultat.valeur().ignores, resultat.valeur().images_laissees))
      fin["resume"] = *resume;
  } else {
    fin["erreur"] = encoder_erreur(resultat.erreur());
  }
  fin["tache"] = tache.valeur();
  return fin;
}

ResultatV<ProduitsTache> executer_tache(const ServicesCommandes& services, RequeteTache requete,
                                        TravailTache travail, std::string fenetre) {
  return executer_tache_numerotee(services, tirer_numero_tache(), std::move(requete),
                                  std::move(travail), std::move(fenetre));
}

ResultatV<ProduitsTache> executer_tache_numerotee(const ServicesCommandes& services, NumeroTache tache,
                                                  RequeteTache requete, TravailTache travail,
                                                  std::string fenetre) {
  const InscriptionTache inscription(tache, fenetre);
  auto resultat = executer_bloquant<ProduitsTache>(
      *services.pool,
      [services, tache, fenetre = std::move(fenetre), requete = std::move(requete),
       travail = std::move(travail)]() -> ResultatV<ProduitsTache> {
        const auto annulee = [] { return Erreur::io(std::string(texte_tache_annulee)); };
        if (tache_annulee(tache)) return echec(annulee());
        // A job that fails or is cancelled keeps none of its outputs: it reports none.
        ContexteTache contexte(tache, fenetre);
        auto r = travail_sans_faute(services, contexte, requete, travail);
        // A cancelled job reports no product, even when its work got to the end.
        if (tache_annulee(tache)) return echec(annulee());
        if (!r.ok()) return echec(std::move(r).erreur());
        contexte.lot().garder();
        return ProduitsTache{std::move(r).valeur(), contexte.ignores(),
                             contexte.images_laissees()};
      });
  // Announced whatever the outcome, a faulted work included: the pages waiting for the end of
  // this job would otherwise wait for ever.
  if (services.emetteur.tous) (void)services.emetteur.tous("vireol://fin", fin_tache(tache, resultat));
  return resultat;
}

void arreter_taches(std::chrono::milliseconds grace) {
  arreter_programmes(grace);
  // The jobs unwind once their programs have ended: their writers remove what they reserved.
  attendre_fin_taches(std::chrono::steady_clock::now() + grace);
  // What a job still busy in-process holds is removed all the same.
  nettoyer_reservations_vivantes();
}

namespace {

Reponse reponse_tache(ResultatV<ProduitsTache> resultat) {
  if (!resultat.ok()) return rejeter(encoder_erreur(resultat.erreur()));
  return resoudre(tableau_textes(resultat.valeur().sorties));
}

}  // namespace

Reponse commande_executer_outil(const ServicesCommandes& services, const Invocation& appel) {
  auto args = decoder_arguments(appel.commande, appel.args, cle_texte("id"), cle_liste("fichiers"),
                                cle_valeur("options"));
  if (!args.ok()) return rejeter(args.erreur());
  auto& [texte, fichiers, options] = args.valeur();
  // An id that names no tool is refused here: no job starts for it.
  const auto id = lire_id_outil(texte);
  if (!id.ok()) return rejeter(encoder_erreur(id.erreur()));
  // A tool window's run is its window's: closing the window mid-run cancels it (nobody would
  // see its end, and its outputs would appear unasked).
  std::string fenetre = est_fenetre_outil(services, appel.fenetre) ? appel.fenetre : std::string();
  return reponse_tache(
      executer_tache(services, RequeteOutil{id.valeur(), std::move(fichiers), std::move(options)},
                     travail_de_requete, std::move(fenetre)));
}

Reponse commande_convertir(const ServicesCommandes& services, const Invocation& appel) {
  auto args = decoder_arguments(appel.commande, appel.args, cle_liste("fichiers"), cle_texte("cible"));
  if (!args.ok()) return rejeter(args.erreur());
  auto& [fichiers, cible] = args.valeur();
  return reponse_tache(
      executer_tache(services, RequeteConversion{std::move(fichiers), std::move(cible)}));
}

}  // namespace vireol
