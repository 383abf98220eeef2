/*
 * Joins the job commands, the badge and the wheel through closures. ports_lancement completes the
 * badge's ports with calls that run numbered jobs, then builds the launch ports around them;
 * brancher_lancement checks such ports and installs them in the wheel's. The closures own copies
 * or a shared pointer, not references to the parameters, so they can outlive both calls.
 */
#include "glisser/branchement.hpp"

#include <memory>

#include "binaires/ignores.hpp"
#include "commandes/corps.hpp"
#include "commandes/lancement.hpp"
#include "commandes/taches.hpp"
#include "commun/ports.hpp"

namespace vireol {

namespace {

// A job's products as the badge says them.
SortiesTache pour_la_pastille(ResultatV<ProduitsTache> issue) {
  // A failed job's error passes through; only a success is turned into the badge's products.
  if (!issue.ok()) return echec(std::move(issue).erreur());
  return ProduitsPastille{std::move(issue.valeur().sorties),
                          texte_laisses(issue.valeur().ignores, issue.valeur().images_laissees)};
}

}  // namespace

PortsLancement ports_lancement(const ServicesCommandes& services, PortsPastille pastille) {
  // What the caller put in these ports is replaced, and this must be done before `montrer` copies
  // `pastille`: a port set later would be missing from that copy.
  pastille.emetteur = services.emetteur;
  pastille.tirer_tache = tirer_numero_tache;
  pastille.convertir = [services](NumeroTache tache, const std::vector<std::string>& fichiers,
                                  const std::string& cible) {
    return pour_la_pastille(
        executer_tache_numerotee(services, tache, RequeteConversion{fichiers, cible}));
  };
  // The wheel's tool ids enter the commands here.
  pastille.executer_outil = [services](NumeroTache tache, const std::string& id,
                                       const std::vector<std::string>& fichiers,
                                       const nlohmann::json& options) -> SortiesTache {
    const auto outil = lire_id_outil(id);
    // An id that cannot be read is returned as the result's error, and no job starts.
    if (!outil.ok()) return echec(outil.erreur());
    return pour_la_pastille(executer_tache_numerotee(
        services, tache, RequeteOutil{outil.valeur(), fichiers, options}));
  };

  // The launch threads show their failures on this badge.
  const auto montrer = [pastille](int32_t x, int32_t y, const ResultatPastille& r) {
    montrer_pastille(pastille, x, y, r);
  };
  PortsLancement ports;
  // Moved only now that `montrer` has its own copy.
  ports.pastille = std::move(pastille);
  ports.ouvrir_outil_en_fond = [services, montrer](const std::string& id,
                                                   const std::vector<std::string>& f, int32_t x,
                                                   int32_t y) {
    vireol::ouvrir_outil_en_fond(LancementFond{services, id, f, x, y, montrer});
  };
  ports.lancer_action_en_fond = [services, montrer](const std::string& id,
                                                    const std::vector<std::string>& f, int32_t x,
                                                    int32_t y) {
    vireol::lancer_action_en_fond(LancementFond{services, id, f, x, y, montrer});
  };
  return ports;
}

void brancher_lancement(PortsRoue& roue, PortsLancement lancement) {
  exiger_ports(ports_absents(lancement));
  // One constant copy serves both `lancer` and `montrer_pastille`, and lives as long as either
  // closure.
  auto ports = std::make_shared<const PortsLancement>(std::move(lancement));
  // `present` is copied here, so it must be set in `roue` before this call; a later change is not
  // seen.
  roue.preparer_demande = [present = roue.present](const Demande& demande,
                                                   const std::vector<std::string>& chemins) {
    return preparer_demande(demande, chemins, present);
  };
  roue.lancer = [ports](const Lancement& l, int32_t x, int32_t y, uint64_t laisses) {
    lancer(*ports, l, x, y, laisses);
  };
  roue.montrer_pastille = [ports](int32_t x, int32_t y, const ResultatPastille& r) {
    montrer_pastille(ports->pastille, x, y, r);
  };
}

}  // namespace vireol
