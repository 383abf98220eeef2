// Jobs: one run of a tool or of a conversion over a list of files, numbered, run on the
// blocking pool, announced to every page with "vireol://fin", then returned to the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/registre_outils.hpp"
#include "commandes/cadre.hpp"
#include "commandes/services.hpp"
#include "commun/erreur.hpp"
#include "nommage/contexte_tache.hpp"

namespace vireol {

// The arguments of `executer_outil`, also built by the wheel's badge jobs. The id was read
// where the request entered (`lire_id_outil`).
struct RequeteOutil {
  IdOutil id;
  std::vector<std::string> fichiers;
  nlohmann::json options;
};

// The arguments of `convertir`.
struct RequeteConversion {
  std::vector<std::string> fichiers;
  std::string cible;
};

using RequeteTache = std::variant<RequeteOutil, RequeteConversion>;
using Sorties = std::vector<std::string>;

// What a job that succeeded produced: its outputs, and what it left out on purpose.
struct ProduitsTache {
  Sorties sorties;
  CompteIgnores ignores{};
  std::vector<std::string> images_laissees{};
};

// The work of one job, run on the blocking pool: the services, the job's context (made for it on
// the pool's thread) and the request.
using TravailTache = std::function<ResultatV<Sorties>(const ServicesCommandes&,
                                                      ContexteTache& tache, const RequeteTache&)>;

// Draws the next job id from the process-wide counter `tache` (1 first). The frame previews of
// `apercu_image` draw from it too.
NumeroTache tirer_numero_tache();

// The tool dispatcher over the request; progress under the first input path.
ResultatV<Sorties> travail_outil(const ServicesCommandes& services, ContexteTache& tache,
                                 const RequeteOutil& requete);
// Each file converted in turn, outputs joined in file order, stopping at the first error;
// progress under the file being converted.
ResultatV<Sorties> travail_conversion(const ServicesCommandes& services, ContexteTache& tache,
                                      const RequeteConversion& requete);
// The work a request calls for (one of the two above).
ResultatV<Sorties> travail_de_requete(const ServicesCommandes& services, ContexteTache& tache,
                                      const RequeteTache& requete);

// The payload of "vireol://fin": {"sorties": [...], "tache": n} or {"erreur": {...}, "tache": n};
// a job that left entries or pictures out adds "resume" after its outputs ("3 éléments ignorés :
// liens", "1 image laissée de côté : logo.svg").
nlohmann::ordered_json fin_tache(NumeroTache tache, const ResultatV<ProduitsTache>& resultat);

// One job: draws its id, makes its context and runs the work on the pool, waits for it, emits
// "vireol://fin" to every page and in-process listener (a refused emit is ignored), and returns
// the outputs with what was left out, or the error. A work that ends by an exception is the Io
// error "task <n> panicked ...", announced like any other error. Blocks: call it from a task or a
// thread, never from the main loop. `fenetre`, when given, is the tool window that waits for the
// job: closing it cancels the job.
ResultatV<ProduitsTache> executer_tache(const ServicesCommandes& services, RequeteTache requete,
                                        TravailTache travail = travail_de_requete,
                                        std::string fenetre = {});
// The same job under an id drawn beforehand (the wheel's badge announces the id before the job
// starts).
ResultatV<ProduitsTache> executer_tache_numerotee(const ServicesCommandes& services, NumeroTache tache,
                                                  RequeteTache requete,
                                                  TravailTache travail = travail_de_requete,
                                                  std::string fenetre = {});

// For quitting: cancels every job and stops every program (SIGTERM, SIGKILL after the grace),
// waits a grace more for the jobs to unwind, then removes what is still reserved. No program
// starts afterwards. Returns within about twice the grace.
void arreter_taches(std::chrono::milliseconds grace = std::chrono::milliseconds(500));

// The bodies of the two job commands, from their call (decoding included).
Reponse commande_executer_outil(const ServicesCommandes& services, const Invocation& appel);
Reponse commande_convertir(const ServicesCommandes& services, const Invocation& appel);

}  // namespace vireol
