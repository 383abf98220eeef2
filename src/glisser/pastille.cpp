/*
 * Drives the badge from its opening to its hiding and sends its page two payloads, a start and an
 * end. A job badge opens with a count of running jobs raised, runs its command, then ends by
 * sending the outcome and lowering that count; a one-shot badge sends both payloads at once and
 * never touches the count. Both finish by starting a timer and, when there is an output to show, a
 * reveal. The counters behind `ports.compteurs` are shared by all these paths, and the id counter
 * doubles as a generation number that tells an old timer a newer badge has begun.
 */
#include "glisser/pastille.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "catalogue/catalogue.hpp"
#include "commun/fil.hpp"

namespace vireol {

namespace {

constexpr std::string_view fenetre_pastille = "pastille";
// An action outside this list gives no badge, and it is turned away before its label is looked up.
constexpr std::string_view actions_connues[] = {"copy",    "move",     "float",
                                                "airDrop", "copyPath", "openTerminal"};
constexpr int essais_revelation = 5;
constexpr std::chrono::milliseconds pause_revelation{250};

// The key stays in the payload with a null value instead of being left out. Both arms are wrapped
// because the conditional operator needs one common type.
nlohmann::ordered_json texte_ou_nul(const std::optional<std::string>& t) {
  return t ? nlohmann::ordered_json(*t) : nlohmann::ordered_json(nullptr);
}

// A failure to send is dropped: the counters and the timer go on as if it had been sent.
void envoyer(const PortsPastille& ports, const std::string& nom,
             const nlohmann::ordered_json& charge) {
  if (ports.emetteur.fenetre) ports.emetteur.fenetre(std::string(fenetre_pastille), nom, charge);
}

void fin_pastille(const PortsPastille& ports, const ResultatPastille& r, uint64_t id) {
  envoyer(ports, "pastille://fin",
          encoder_fin_pastille(FinPastille{id, r.sorties, r.erreur, r.resume}));
}

// The timer and the reveal after a badge got its end.
void apres_fin(const PortsPastille& ports, const ResultatPastille& r, bool reveler = true) {
  // An error picks the 8000 ms delay, anything else the 1600 ms one.
  minuterie_pastille(ports, r.erreur ? delai_echec : delai_succes);
  if (reveler && !r.sorties.empty()) {
    // The record of ports is copied into the thread, so the caller's may go away; `compteurs`
    // inside it is a plain pointer, and what it points to must outlive the threads.
    ports.demarrer([ports, chemin = r.sorties.front()] { reveler_sortie(ports, chemin); });
  }
}

}  // namespace

nlohmann::ordered_json encoder_debut_pastille(const DebutPastille& d) {
  nlohmann::ordered_json j;
  j["id"] = d.id;
  j["nom"] = d.nom;
  j["fichiers"] = d.fichiers;
  j["tache"] = d.tache ? nlohmann::ordered_json(d.tache->valeur()) : nlohmann::ordered_json(nullptr);
  j["laisses"] = d.laisses;
  return j;
}

nlohmann::ordered_json encoder_fin_pastille(const FinPastille& f) {
  nlohmann::ordered_json j;
  j["id"] = f.id;
  j["sorties"] = f.sorties;
  j["erreur"] = texte_ou_nul(f.erreur);
  j["resume"] = texte_ou_nul(f.resume);
  return j;
}

CompteursPastille& compteurs_pastille() {
  static CompteursPastille compteurs;
  return compteurs;
}

void lancer_fil_pastille(std::function<void()> travail) {
  // Once the program quits, nothing more starts: what the badge had left to show goes with it.
  (void)fils_du_programme().lancer("vireol-pastille", std::move(travail));
}

OuverturePastille ouvrir_tache_pastille(const PortsPastille& ports, const std::string& nom,
                                        const std::vector<std::string>& fichiers, int32_t x,
                                        int32_t y, uint64_t laisses) {
  auto& c = *ports.compteurs;
  // The ports called from here on run with the lock held, so none of them may come back into a
  // function that takes it: the mutex is not recursive.
  std::lock_guard verrou(c.verrou);
  // `fetch_add` returns the value before the step: the first badge gets 1 and leaves 2 in the
  // counter. The last badge begun is therefore always the counter minus one.
  const uint64_t id = c.id_pastille.fetch_add(1);
  c.taches_pastille.fetch_add(1);
  // The job id is drawn before the job runs, so the page already knows which progress to follow
  // when the first report comes.
  const OuverturePastille o{id, ports.tirer_tache()};
  envoyer(ports, "pastille://debut",
          encoder_debut_pastille(DebutPastille{o.id, nom, fichiers, o.tache, laisses}));
  ports.placer_pastille(x, y);
  return o;
}

void terminer_tache_pastille(const PortsPastille& ports, uint64_t id, const SortiesTache& issue,
                             bool reveler) {
  ResultatPastille r;
  // Either the outputs and the summary are filled or the error is, not both; `nom` stays empty
  // because the end payload carries no name.
  if (issue.ok()) {
    r.sorties = issue.valeur().sorties;
    r.resume = issue.valeur().resume;
  } else {
    r.erreur = texte_pour_l_utilisateur(issue.erreur());
  }
  fin_pastille(ports, r, id);
  // The count drops before the timer starts. The timer checks only once, so if it still found this
  // job counted it would leave the badge up.
  ports.compteurs->taches_pastille.fetch_sub(1);
  apres_fin(ports, r, reveler);
}

void tache_pastille_conversion(const PortsPastille& ports, uint64_t id, NumeroTache tache,
                               const std::vector<std::string>& fichiers, const std::string& cible,
                               bool reveler) {
  // The command runs to its end on the calling thread while this argument is evaluated, so the end
  // payload cannot leave before it returns.
  terminer_tache_pastille(ports, id, ports.convertir(tache, fichiers, cible), reveler);
}

void tache_pastille_outil(const PortsPastille& ports, uint64_t id, NumeroTache tache,
                          const std::string& outil, const std::vector<std::string>& fichiers,
                          const nlohmann::json& options, bool reveler) {
  terminer_tache_pastille(ports, id, ports.executer_outil(tache, outil, fichiers, options),
                          reveler);
}

void montrer_pastille(const PortsPastille& ports, int32_t x, int32_t y,
                      const ResultatPastille& resultat) {
  {
    // Start and end go out under one hold of the lock, so no other badge can open between them.
    // The block closes before `apres_fin`, whose timer takes the same lock and would deadlock if
    // `demarrer` ran its work in place.
    auto& c = *ports.compteurs;
    std::lock_guard verrou(c.verrou);
    uint64_t id = c.id_pastille.fetch_add(1);
    envoyer(ports, "pastille://debut",
            encoder_debut_pastille(DebutPastille{id, resultat.nom, {}, std::nullopt}));
    fin_pastille(ports, resultat, id);
    ports.placer_pastille(x, y);
  }
  apres_fin(ports, resultat);
}

std::optional<ResultatPastille> lire_resultat_action(const nlohmann::json& charge) {
  if (!charge.is_object()) return std::nullopt;
  auto action = charge.find("action");
  if (action == charge.end() || !action->is_string()) return std::nullopt;
  const auto& id = action->get_ref<const std::string&>();
  if (std::find(std::begin(actions_connues), std::end(actions_connues), id) ==
      std::end(actions_connues))
    return std::nullopt;

  ResultatPastille r;
  r.nom = std::string(libelle_de(id).nom);
  auto erreur = charge.find("erreur");
  // A null error counts as none. Otherwise {"message": "x"} and "x" both give the text x, and any
  // other shape gives a fixed word, so a failure is never shown as a success. This comes before
  // the outputs are read: a failed action needs no `sorties`.
  if (erreur != charge.end() && !erreur->is_null()) {
    auto message = erreur->is_object() ? erreur->find("message") : erreur->end();
    if (erreur->is_object() && message != erreur->end() && message->is_string())
      r.erreur = message->get<std::string>();
    else if (erreur->is_string())
      r.erreur = erreur->get<std::string>();
    else
      r.erreur = "échec";
    return r;
  }
  auto sorties = charge.find("sorties");
  if (sorties == charge.end() || !sorties->is_array()) return std::nullopt;
  // Entries that are not strings are skipped and not counted: ["a", 5, "b"] gives two outputs.
  for (const auto& s : *sorties)
    if (s.is_string()) r.sorties.push_back(s.get<std::string>());
  // One moved item gets no summary, as the sentence is written for none or several: 0 and 3
  // outputs do get one.
  if (id == "move" && r.sorties.size() != 1) r.resume = resume_deplacement(r.sorties.size());
  return r;
}

std::string resume_deplacement(uint64_t nombre) {
  if (nombre == 0) return "Rien n'a été déplacé";
  return std::to_string(nombre) + " éléments déplacés";
}

void minuterie_pastille(const PortsPastille& ports, std::chrono::milliseconds delai) {
  // Read before the thread starts, not after its sleep, or a newer badge would pass for this one.
  // Badge 1 leaves the counter at 2 and its timer keeps 2; if badge 2 opens meanwhile the counter
  // is 3, and the first timer does nothing.
  uint64_t generation = ports.compteurs->id_pastille.load();
  ports.demarrer([ports, delai, generation] {
    // The sleep comes before the lock; held through it, the lock would block every new badge for
    // seconds.
    ports.dormir(delai);
    auto& c = *ports.compteurs;
    std::lock_guard verrou(c.verrou);
    if (c.taches_pastille.load() == 0 && c.id_pastille.load() == generation)
      ports.cacher_pastille();
  });
}

bool fermer_pastille(const PortsPastille& ports, uint64_t id) {
  auto& c = *ports.compteurs;
  std::lock_guard verrou(c.verrou);
  // With badge 4 on screen the counter holds 5, so only id 4 passes; a late click on badge 3 is
  // refused.
  if (c.taches_pastille.load() != 0 || c.id_pastille.load() != id + 1) return false;
  ports.cacher_pastille();
  return true;
}

void reveler_sortie(const PortsPastille& ports, const std::string& chemin) {
  for (int essai = 0; essai < essais_revelation; ++essai) {
    // An error and a count of zero windows are treated alike, as a reason to wait and try again;
    // after the last try it gives up without a word.
    auto fenetres = ports.selectionner_dans_explorateur(chemin);
    if (fenetres.ok() && fenetres.valeur() >= 1) return;
    ports.dormir(pause_revelation);
  }
}

}  // namespace vireol
