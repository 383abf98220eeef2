#include "banc.hpp"

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "actions/deplacer.hpp"
#include "actions/partage.hpp"
#include "commandes/propositions.hpp"
#include "commandes/services.hpp"
#include "commandes/table.hpp"
#include "plateforme/environnement.hpp"
#include "coquille_commun/execution.hpp"
#include "commandes/taches.hpp"
#include "maj/etat.hpp"
#include "maj/installation.hpp"
#include "nommage/dossier_processus.hpp"
#include "nommage/reservations.hpp"
#include "options/decodage.hpp"

namespace vireol::banc {

namespace {

using Json = nlohmann::ordered_json;

// The loop of the main thread: closures posted from any thread, run in order.
class Boucle {
 public:
  // Signalled under the lock: once the loop has seen the closure, the poster no longer touches
  // the loop, which may then end.
  void poster(std::function<void()> f) {
    std::lock_guard verrou(m_);
    file_.push_back(std::move(f));
    cv_.notify_one();
  }
  // Runs closures until `fini` holds after one of them.
  void tourner(const std::function<bool()>& fini) {
    while (!fini()) {
      std::function<void()> f;
      {
        std::unique_lock verrou(m_);
        cv_.wait(verrou, [this] { return !file_.empty(); });
        f = std::move(file_.front());
        file_.pop_front();
      }
      f();
    }
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> file_;
};

// One line per message, whole, from any thread.
class Ecrivain {
 public:
  explicit Ecrivain(std::ostream& sortie) : sortie_(sortie) {}
  void ecrire(const Json& message) {
    auto ligne = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::lock_guard verrou(m_);
    sortie_ << ligne << '\n';
    sortie_.flush();
  }

 private:
  std::mutex m_;
  std::ostream& sortie_;
};

Json fenetre_ouverte(const ConfigFenetre& c) {
  Json f{{"label", c.label},     {"page", c.page},         {"titre", c.titre},
         {"largeur", c.largeur}, {"hauteur", c.hauteur},   {"largeur_min", nullptr},
         {"hauteur_min", nullptr}, {"transparent", c.transparent}};
  if (c.largeur_min) f["largeur_min"] = *c.largeur_min;
  if (c.hauteur_min) f["hauteur_min"] = *c.hauteur_min;
  return {{"fenetre_ouverte", std::move(f)}};
}

// A line of the input as a call: its number and the call, or the rejection text.
struct Ligne {
  Json n;
  std::string fenetre = "banc";
  std::string commande;
  nlohmann::json args = nlohmann::json::object();
};

Resultat<Ligne, std::string> lire_ligne(const std::string& texte, Json& n) {
  const auto v = options::analyser_json(texte);
  if (v && v->is_object() && v->contains("n")) n = Json::parse(v->at("n").dump());
  static const std::string mal_forme = "message de la page mal formé";
  if (!v || !v->is_object()) return echec(mal_forme);
  Ligne l;
  l.n = n;
  auto c = v->find("commande");
  if (c == v->end() || !c->is_string()) return echec(mal_forme);
  l.commande = c->get<std::string>();
  auto f = v->find("fenetre");
  if (f != v->end() && f->is_string()) l.fenetre = f->get<std::string>();
  auto a = v->find("args");
  if (a != v->end() && !a->is_null()) {
    if (!a->is_object()) return echec(mal_forme);
    l.args = *a;
  }
  return l;
}

// The update state, without its thread. The build's configuration, unless the three switches of
// the bench give another address, key and certificate file (for a local update server).
PortsMaj ports_maj_banc(const ServicesCommandes& services) {
  PortsMaj p = ports_maj_systeme();
  if (const char* a = std::getenv("VIREOL_BANC_MAJ_ADRESSE"); a && *a) p.config.adresse = a;
  if (const char* c = std::getenv("VIREOL_BANC_MAJ_CLE"); c && *c) p.config.cle_publique = c;
  if (const char* ac = std::getenv("VIREOL_BANC_MAJ_AC"); ac && *ac) p.config.fichier_ac = ac;
  p.emetteur = services.emetteur;
  // As on SIGTERM: the running jobs are cancelled, then the process ends.
  p.terminer = [](int code) {
    arreter_taches();
    liberer_dossier_processus();
    fermer_journal();
    std::_Exit(code);
  };
  return p;
}

// The move's dialogs answered by the bench's own switches: VIREOL_BANC_DOSSIER is the chosen
// folder (unset: the picker is cancelled); VIREOL_BANC_CONFLITS lists the answers to the
// conflict questions in order ("garder", "remplacer", anything else or none left: "annuler").
PortsDeplacement ports_deplacement_banc() {
  PortsDeplacement p;
  p.choisir_dossier = [](const std::optional<std::filesystem::path>&)
      -> ResultatV<std::optional<std::filesystem::path>> {
    const char* dossier = std::getenv("VIREOL_BANC_DOSSIER");
    if (!dossier) return std::optional<std::filesystem::path>();
    return std::optional<std::filesystem::path>(dossier);
  };
  auto reponses = std::make_shared<std::deque<std::string>>();
  if (const char* liste = std::getenv("VIREOL_BANC_CONFLITS")) {
    std::string reste = liste;
    for (size_t debut = 0; debut <= reste.size();) {
      const size_t fin = std::min(reste.find(',', debut), reste.size());
      reponses->push_back(reste.substr(debut, fin - debut));
      debut = fin + 1;
    }
  }
  p.demander = [reponses](const std::string&, const std::string&) {
    if (reponses->empty()) return ChoixConflit::Annuler;
    const std::string r = reponses->front();
    reponses->pop_front();
    if (r == "garder") return ChoixConflit::GarderLesDeux;
    if (r == "remplacer") return ChoixConflit::Remplacer;
    return ChoixConflit::Annuler;
  };
  return p;
}

}  // namespace

int executer_banc(std::istream& entree, std::ostream& sortie, TablesCommandes& tables) {
  Boucle boucle;
  Ecrivain ecrivain(sortie);
  const PosteurBoucle posteur = [&boucle](std::function<void()> f) { boucle.poster(std::move(f)); };

  // Touched on the loop only.
  std::size_t en_cours = 0;
  bool fin_entree = false;
  // The workers of the move and the share, joined before the loop ends.
  std::mutex verrou_travailleurs;
  std::vector<std::thread> travailleurs;

  EtatsGeres etats;
  {
    PoolBloquant pool;
    ServicesCommandes services;
    services.pool = &pool;
    services.etats = &etats;
    services.tables = &tables;
    services.emetteur.tous = [&ecrivain](const std::string& nom, const Json& charge) {
      if (!nom_evenement_valide(nom)) return false;
      ecrivain.ecrire(Json{{"evenement", nom}, {"charge", charge}, {"fenetre", nullptr}});
      return true;
    };
    services.emetteur.fenetre = [&ecrivain](const std::string& label, const std::string& nom,
                                            const Json& charge) {
      if (!nom_evenement_valide(nom)) return false;
      ecrivain.ecrire(Json{{"evenement", nom}, {"charge", charge}, {"fenetre", label}});
      return true;
    };
    services.ouvrir_fenetre = [&ecrivain](const ConfigFenetre& c) {
      ecrivain.ecrire(fenetre_ouverte(c));
      return Resultat<void, std::string>();
    };
    services.fermer_fenetre = [&ecrivain](const std::string& label) {
      ecrivain.ecrire(Json{{"fenetre_fermee", label}});
    };
    // No badge here: its dismissal has nothing to hide.
    services.fermer_pastille = [](uint64_t) {};
    etats.gerer<EtatMaj>(ports_maj_banc(services));
    const auto gestionnaire = gestionnaire_commandes(services);

    // The move and the share run their workers like the program; the bench waits for them
    // before ending.
    const Emetteur emetteur = services.emetteur;
    const auto annoncer = [emetteur](const Json& charge) { emetteur.tous("vireol://action", charge); };
    const auto lancer = [posteur, &en_cours, &verrou_travailleurs,
                         &travailleurs](std::function<void()> travail) {
      posteur([&en_cours] { ++en_cours; });
      std::lock_guard verrou(verrou_travailleurs);
      travailleurs.emplace_back([travail = std::move(travail), posteur, &en_cours] {
        travail();
        posteur([&en_cours] { --en_cours; });
      });
    };
    tables.actions.deplacer_fichiers = [annoncer,
                                        lancer](const std::vector<std::filesystem::path>& f) {
      PortsDeplacement ports = ports_deplacement_banc();
      ports.annoncer = annoncer;
      ports.lancer = lancer;
      return deplacer_fichiers(f, ports);
    };
    // The share: no portal here, xdg-email as in the program when none answers.
    tables.actions.partager_fichiers = [annoncer,
                                        lancer](const std::vector<std::filesystem::path>& f) {
      PortsPartage ports;
      ports.portail_present = [] { return false; };
      ports.portail = [](const std::string&, const std::vector<std::filesystem::path>&) -> ResultatVide {
        return echec(Erreur::io("pas de portail dans le banc"));
      };
      ports.xdg_email = [](const std::vector<std::string>& arguments) {
        return lancer_xdg_email(arguments, environnement_origine());
      };
      ports.annoncer = annoncer;
      ports.lancer = lancer;
      return partager_fichiers(f, ports);
    };

    auto traiter = [&](const std::string& texte) {
      Json n;
      auto ligne = lire_ligne(texte, n);
      ++en_cours;
      RepondeurUnique reponse(
          [&ecrivain, &en_cours, n](const Json& enveloppe) {
            Json message{{"n", n}};
            for (const auto& [cle, valeur] : enveloppe.items()) message[cle] = valeur;
            ecrivain.ecrire(message);
            --en_cours;
          },
          posteur);
      if (!ligne.ok()) {
        reponse.rejet(ligne.erreur());
        return;
      }
      auto& l = ligne.valeur();
      gestionnaire(Invocation{std::move(l.commande), std::move(l.args), std::move(l.fenetre),
                              true, std::move(reponse)});
    };

    std::thread lecteur([&entree, &boucle, &traiter, &fin_entree] {
      std::string texte;
      while (std::getline(entree, texte)) {
        if (texte.find_first_not_of(" \t\r") == std::string::npos) continue;
        boucle.poster([&traiter, texte] { traiter(texte); });
      }
      boucle.poster([&fin_entree] { fin_entree = true; });
    });
    boucle.tourner([&] { return fin_entree && en_cours == 0; });
    lecteur.join();
    std::lock_guard verrou(verrou_travailleurs);
    for (auto& fil : travailleurs) fil.join();
  }  // the pool waits for what still runs (nothing answers any more)
  return 0;
}

}  // namespace vireol::banc
