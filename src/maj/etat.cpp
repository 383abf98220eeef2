/*
 * Keeps the state of the update check and runs the thread that refreshes it. demarrer_maj stores
 * an EtatMaj and starts boucle_maj, which calls verifier_maj after each completed sleep; that
 * fetches the manifest, compares versions, stores the pending publication and records the outcome.
 * Recording goes through enregistrer, which edits `infos` under their lock and then announces a
 * copy to the menu and the listeners. The publication and the infos have separate locks, and
 * verifier_maj never holds both. Without a stored EtatMaj, checking and recording return empty
 * infos.
 */
#include "maj/etat.hpp"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

#include "application_config/reglages_construction.hpp"
#include "commun/fil.hpp"
#include "commun/ports.hpp"

namespace vireol {

namespace {

template <typename F>
InfosMaj enregistrer(EtatsGeres& etats, F&& changer) {
  EtatMaj* e = etats.obtenir<EtatMaj>();
  if (!e) return {};
  InfosMaj copie;
  {
    // A lock left by a holder that failed is taken over: the change is still made.
    std::lock_guard verrou(e->verrou_infos);
    // A change that throws may leave `infos` half edited, so they are marked and lire_infos_maj
    // refuses them from then on.
    try {
      changer(e->infos);
      copie = e->infos;
    } catch (...) {
      e->infos_brisees = true;
      throw;
    }
  }
  // Called with the copy after the lock is released, so that a port which reads the infos back
  // does not wait on its own thread.
  if (e->ports.actualiser_menu) e->ports.actualiser_menu(copie.disponible);
  if (e->ports.emetteur.tous) (void)e->ports.emetteur.tous(EVENEMENT_MAJ, json_infos(copie));
  return copie;
}

bool succes(long statut) { return statut >= 200 && statut <= 299; }

}  // namespace

ConfigMaj config_maj_programme() {
  ConfigMaj c{construction::MAJ_ADRESSE, construction::MAJ_CLE_PUBLIQUE, construction::VERSION,
              std::nullopt};
  if (*construction::MAJ_AC) c.fichier_ac = construction::MAJ_AC;
  return c;
}

std::string agent_maj(const ConfigMaj& config) { return "Vireol/" + config.version; }

nlohmann::ordered_json json_infos(const InfosMaj& i) {
  auto texte = [](const std::optional<std::string>& t) {
    return t ? nlohmann::ordered_json(*t) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json j;
  j["version"] = i.version;
  j["disponible"] = texte(i.disponible);
  j["verifiee"] = texte(i.verifiee);
  j["erreur"] = texte(i.erreur);
  j["dev"] = i.dev;
  return j;
}

// Read from `ports`, as `p` has already been moved from.
EtatMaj::EtatMaj(PortsMaj p) : ports(std::move(p)) { infos.version = ports.config.version; }

std::string ports_absents(const PortsMaj& p) {
  return ports_absents("PortsMaj", {VIREOL_PORT(p, http), VIREOL_PORT(p, actualiser_menu),
                                    VIREOL_PORT(p, emetteur.tous), VIREOL_PORT(p, ouvrir_reglages),
                                    VIREOL_PORT(p, dossier_reception), VIREOL_PORT(p, lancer),
                                    VIREOL_PORT(p, terminer)});
}

namespace {

// The update thread, and the sleeps it has begun (tests).
struct VeilleMaj {
  FilArretable fil;
  std::mutex m;
  std::size_t sommeils = 0;
  std::condition_variable endormi;
};

// Never destroyed: the program ends without running destructors, and a process that started no
// thread has none to join.
VeilleMaj& veille_maj() {
  static auto* v = new VeilleMaj;
  return *v;
}

}  // namespace

void demarrer_maj(EtatsGeres& etats, PortsMaj ports) {
  exiger_ports(ports_absents(ports));
  // Stored before the thread starts, because that thread looks it up. The thread also keeps a
  // reference to `etats`, which must therefore outlive it.
  etats.gerer<EtatMaj>(std::move(ports));
  auto& v = veille_maj();
  // Its sleeps end when the program quits.
  (void)v.fil.demarrer([&]() -> FilArretable::Depart {
    // Shared with the stop function returned below, which is used after this lambda has ended.
    auto arret = std::make_shared<std::stop_source>();
    auto fil = demarrer_fil("vireol-maj", [&etats, &v, jeton = arret->get_token()] {
      boucle_maj(etats, [&v, &jeton](std::chrono::seconds d) {
        std::unique_lock attente(v.m);
        ++v.sommeils;
        v.endormi.notify_all();
        std::condition_variable_any reveil;
        // The predicate stays false and nothing notifies `reveil`, so only the elapsed time or the
        // stop request ends the wait. v.m is released meanwhile, which lets attendre_sommeils_maj
        // read the count.
        reveil.wait_for(attente, jeton, d, [] { return false; });
        return !jeton.stop_requested();
      });
    });
    return {std::move(fil), [arret] { arret->request_stop(); }};
  });
}

void arreter_maj() { veille_maj().fil.arreter(); }

// The count is cumulative: after one start, the 30-second wait is sleep 1, so n = 2 returns once
// the first check is over.
void attendre_sommeils_maj(std::size_t n) {
  auto& v = veille_maj();
  std::unique_lock attente(v.m);
  v.endormi.wait(attente, [&] { return v.sommeils >= n; });
}

void boucle_maj(EtatsGeres& etats, const std::function<bool(std::chrono::seconds)>& dormir) {
  // A false from `dormir` means stop. The first check comes after 30 seconds, each later one 24
  // hours (86,400 s) after the previous one ended.
  if (!dormir(std::chrono::seconds(30))) return;
  do {
    (void)verifier_maj(etats);
  } while (dormir(std::chrono::seconds(86'400)));
}

InfosMaj verifier_maj(EtatsGeres& etats) {
  EtatMaj* e = etats.obtenir<EtatMaj>();
  if (!e) return {};
  const PortsMaj& p = e->ports;
  auto courante = lire_version(p.config.version);
  if (!courante) return noter_echec_verification(etats, "version courante illisible : " + p.config.version);

  RequeteHttp requete;
  requete.adresse = p.config.adresse;
  requete.accepter = "application/json";
  requete.agent = agent_maj(p.config);
  requete.delai = p.limites.delai_verification;
  requete.plafond = p.limites.plafond_manifeste;
  requete.texte_trop_gros = texte_manifeste_trop_gros();
  requete.fichier_ac = p.config.fichier_ac;
  std::string corps;
  auto reponse = p.http(requete, [&corps](std::string_view morceau) -> Resultat<void, std::string> {
    corps.append(morceau);
    return {};
  });
  if (!reponse.ok()) return noter_echec_verification(etats, reponse.erreur());

  std::optional<Publication> nouvelle;
  // 204 carries no body: `nouvelle` stays empty and the check is recorded as successful with
  // nothing available.
  if (reponse.valeur().statut != 204) {
    if (!succes(reponse.valeur().statut))
      return noter_echec_verification(etats, "Could not fetch a valid release JSON from the remote");
    auto manifeste = lire_manifeste(corps);
    if (!manifeste.ok()) return noter_echec_verification(etats, manifeste.erreur());
    nouvelle = publication_plus_recente(std::move(manifeste).valeur(), *courante);
  }
  std::optional<std::string> version;
  if (nouvelle) version = nouvelle->version;
  {
    std::lock_guard verrou(e->verrou_attente);
    try {
      // An empty result overwrites as well, so a publication pending from an earlier check is
      // dropped. The failure returns above leave it in place.
      e->attente = std::move(nouvelle);
    } catch (...) {
      e->attente_brisee = true;
      throw;
    }
  }
  return noter_verification(etats, version);
}

InfosMaj noter_echec_verification(EtatsGeres& etats, const std::string& texte) {
  // `disponible` and `verifiee` keep the values of the last successful check.
  return enregistrer(etats, [&](InfosMaj& i) { i.erreur = "Vérification impossible : " + texte; });
}

InfosMaj noter_erreur_maj(EtatsGeres& etats, const std::string& texte) {
  return enregistrer(etats, [&](InfosMaj& i) { i.erreur = texte; });
}

InfosMaj noter_verification(EtatsGeres& etats, const std::optional<std::string>& version) {
  EtatMaj* e = etats.obtenir<EtatMaj>();
  // `heure` is optional, unlike the ports that ports_absents lists, and is called before the lock
  // is taken.
  const std::string heure = e && e->ports.heure ? e->ports.heure() : heure_verification();
  return enregistrer(etats, [&](InfosMaj& i) {
    i.disponible = version;
    i.verifiee = heure;
    i.erreur.reset();
  });
}

std::string heure_de(std::time_t instant, struct tm* (*local)(const std::time_t*, struct tm*)) {
  struct tm t{};
  // Falls back to UTC when no local conversion is given or when it fails.
  if (!local || !local(&instant, &t)) gmtime_r(&instant, &t);
  char texte[8];
  // Hour 9 and minute 5 give "09:05": five characters and the final zero, within the eight bytes.
  std::snprintf(texte, sizeof texte, "%02d:%02d", t.tm_hour % 24, t.tm_min % 60);
  return texte;
}

std::string heure_verification() { return heure_de(std::time(nullptr), localtime_r); }

Resultat<InfosMaj, std::string> lire_infos_maj(EtatsGeres& etats) {
  EtatMaj* e = etats.obtenir<EtatMaj>();
  if (!e) return echec(std::string(TEXTE_ETAT_INCOHERENT));
  std::lock_guard verrou(e->verrou_infos);
  if (e->infos_brisees) return echec(std::string(TEXTE_ETAT_INCOHERENT));
  return e->infos;
}

}  // namespace vireol
