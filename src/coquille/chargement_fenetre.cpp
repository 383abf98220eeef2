// A window's page load: its ask, the load watch (VeilleChargement) wired to the engine's signals,
// and what runs once the page has loaded.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "commun/journal.hpp"
#include "coquille/coquille.hpp"
#include "coquille/coquille_interne.hpp"
#include "plateforme/processus.hpp"

namespace vireol {

using coquille_interne::ORIGINE_PAGES;
using coquille_interne::poster_sur_boucle_apres;

// The events that waited are delivered first, then the callbacks run: what they ask of the page
// comes after what was sent to it before. A page loaded anew after its web process ended first
// gets back the states its last document had been sent (the wheel shown, the settings): without
// them a window waiting out of sight for its page's paint would wait for good.
void Fenetre::devenir_chargee() {
  chargee_ = true;
  auto attente = std::move(evenements_en_attente_);
  evenements_en_attente_.clear();
  if (a_rejouer_) {
    a_rejouer_ = false;
    // A state that waited is newer than the one sent before: that one is left out.
    for (const auto& envoye : etats_envoyes_)
      if (std::none_of(attente.begin(), attente.end(),
                       [&](const auto& e) { return e.first == envoye.first; }))
        executer_script(envoye.second);
  }
  for (const auto& [nom, script] : attente) executer_script(script);
  auto rappels = std::move(chargements_);
  chargements_.clear();
  for (auto& rappel : rappels) rappel();
}

void Fenetre::sur_chargement(std::function<void()> rappel) {
  if (chargee_)
    rappel();
  else
    chargements_.push_back(std::move(rappel));
}

void Fenetre::apres_premier_chargement(std::function<void()> rappel) {
  if (premier_chargement_fini_)
    rappel();
  else
    apres_premier_chargement_.push_back(std::move(rappel));
}

// For the benchmark (VIREOL_BANC_PRET set): "vireol: montrée <label>" on the error output when
// the window is mapped, "vireol: chargée <label>" when its page has loaded.
void Fenetre::annoncer_au_banc() {
  g_signal_connect(fenetre_, "map-event",
                   G_CALLBACK(+[](GtkWidget* fenetre, GdkEvent*, gpointer d) -> gboolean {
                     // Not a window shown out of sight to paint it first (the wheel's and the
                     // badge's: they say it once they come to their place).
                     if (g_object_get_data(G_OBJECT(fenetre), "vireol-hors-vue")) return FALSE;
                     std::fprintf(stderr, "vireol: montrée %s\n",
                                  static_cast<Fenetre*>(d)->label().c_str());
                     std::fflush(stderr);
                     return FALSE;
                   }),
                   this);
  g_signal_connect(vue_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent etape, gpointer d) {
                     auto* fen = static_cast<Fenetre*>(d);
                     if (etape != WEBKIT_LOAD_FINISHED || !fen->veille_.chargement_a_jour()) return;
                     std::fprintf(stderr, "vireol: chargée %s\n", fen->label().c_str());
                     std::fflush(stderr);
                   }),
                   this);
}

// Once the page has loaded: a transparent window follows the compositing, and the window is
// loaded once its page listens to its events. The engine may say a page has loaded before its
// modules have run: an event sent then finds no listener and is lost (a badge sent its job just
// as its page loads never shows). A page that says in its markup that it marks itself ready
// (data-pret="non", then "oui" once it listens) is waited for, as is any page that sur_chargement
// callbacks wait for or that gets its states back; one that never says it is taken as ready
// after 5 s. (Only windows that live as long as the program mark themselves so or wait for
// their page.) Other pages are loaded at once.
//
// Those scripts run in the web process that every page shares, between the steps of any other
// load under way there, and the first of them makes the engine build a script context of its
// own. At start-up the wheel's page ends its load while the badge's is under way: a page whose
// first load ends while another window's first load is not over runs them once that load has
// ended, or after ATTENTE_PREMIERS_CHARGEMENTS, whichever comes first, so that the start's pages
// load one after the other without them in between.
void Fenetre::attendre_page_prete() {
  auto* fin = +[](WebKitWebView*, WebKitLoadEvent etape, gpointer d) {
    auto* fen = static_cast<Fenetre*>(d);
    if (etape != WEBKIT_LOAD_FINISHED || !fen->veille_.chargement_a_jour()) return;
    Fenetre* autre =
        fen->premier_chargement_fini_ ? nullptr : fen->app_.premier_chargement_en_cours(fen);
    if (!autre) {
      fen->finir_chargement();
      return;
    }
    // Once, for this load: a page asked for again meanwhile runs them at the end of that load.
    auto fait = std::make_shared<bool>(false);
    auto finir = [fen, garde = fen->garde(), demande = fen->veille_.demande(), fait] {
      if (*fait || garde.expired()) return;
      *fait = true;
      if (fen->veille_.demande() == demande) fen->finir_chargement();
    };
    autre->apres_premier_chargement(finir);
    poster_sur_boucle_apres(ATTENTE_PREMIERS_CHARGEMENTS, std::move(finir));
  };
  g_signal_connect(vue_, "load-changed", G_CALLBACK(fin), this);
}

void Fenetre::finir_chargement() {
  if (config().transparent) suivre_composition();
  // A page loaded anew gets its states back once it listens.
  const bool attendue = !chargements_.empty() || a_rejouer_;
  evaluer(std::string("const attendue = ") + (attendue ? "true" : "false") +
              R"(;
                                   const pret = () => document.documentElement.dataset.pret;
                                   const fin = Date.now() + 5000;
                                   while ((attendue ? pret() !== "oui" : pret() === "non") && Date.now() < fin)
                                     await new Promise((r) => setTimeout(r, 10));
                                   return true;)",
          [this, garde = garde()](Resultat<std::string, std::string>) {
            if (garde.expired()) return;
            devenir_chargee();
          });
}

// Every step of the page's load goes to the watch (VeilleChargement): the ask, the engine's
// start, commit and end, and each resource of the page asked for, received or failed. A load
// that stays still past the watch's wait is asked again: reloaded once committed (the engine
// then asks for the document again in the same process), loaded anew otherwise (a reload of a
// load never committed would reload the empty page before it).
void Fenetre::surveiller_chargement() {
  surveiller_etapes();
  surveiller_processus_web();
  surveiller_ressources();
}

// The engine's start, commit and end of the load; its end lets what waited for it go.
void Fenetre::surveiller_etapes() {
  g_signal_connect(vue_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent etape, gpointer d) {
                     auto* fen = static_cast<Fenetre*>(d);
                     switch (etape) {
                       case WEBKIT_LOAD_STARTED: {
                         fen->avancement_ = Avancement::Commence;
                         fen->suivre_chargement(EtapeChargement::Commencee);
                         if (!fen->veille_.chargement_a_jour()) break;
                         auto suivantes = std::move(fen->apres_debut_);
                         fen->apres_debut_.clear();
                         for (auto& suivante : suivantes) suivante();
                         break;
                       }
                       case WEBKIT_LOAD_COMMITTED:
                         fen->avancement_ = Avancement::Engage;
                         fen->suivre_chargement(EtapeChargement::Engagee);
                         break;
                       case WEBKIT_LOAD_FINISHED: {
                         const bool a_jour = fen->veille_.chargement_a_jour();
                         fen->suivre_chargement(EtapeChargement::Finie);
                         if (!a_jour) break;
                         fen->premier_chargement_fini_ = true;
                         auto suites = std::move(fen->apres_premier_chargement_);
                         fen->apres_premier_chargement_.clear();
                         auto tours = std::move(fen->apres_chargement_);
                         fen->apres_chargement_.clear();
                         for (auto& suite : suites) suite();
                         for (auto& tour : tours) tour();
                         break;
                       }
                       default:
                         fen->suivre_chargement(EtapeChargement::Avancee);
                     }
                   }),
                   this);
}

// The web process ended (by the watch, or a crash): the page is loaded anew, in a new one.
// Every window whose page ran there gets the signal. Until its page has loaded again, what is
// sent to it waits.
void Fenetre::surveiller_processus_web() {
  g_signal_connect(
      vue_, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason raison, gpointer d) {
        static_cast<Fenetre*>(d)->apres_fin_processus(raison ==
                                                      WEBKIT_WEB_PROCESS_TERMINATED_BY_API);
      }),
      this);
}

// The pages of the ended process are asked for one at a time (FileApresFin): the page whose
// rescue ended it at once (its watch counted that ask), each other page once the page before it
// has loaded, its watch running from now (an ask it counts, waiting its turn).
void Fenetre::apres_fin_processus(bool arrete) {
  fin_processus_recue_ = true;
  chargee_ = false;
  a_rejouer_ = true;
  const auto devant = app_.file_apres_fin_.placer(this, [](FileApresFin::Page page) {
    return static_cast<const Fenetre*>(page)->veille_.active();
  });
  const std::string debut = "page " + label() + " : processus web " + (arrete ? "arrêté" : "perdu");
  if (relance_en_cours_) {
    relance_en_cours_ = false;
    journal(debut + ", page demandée à nouveau en premier");
    charger_uri();
    return;
  }
  auto* avant = static_cast<Fenetre*>(const_cast<void*>(devant.value_or(nullptr)));
  journal(debut + (avant ? ", page demandée à nouveau après la page " + avant->label()
                         : ", page demandée à nouveau"));
  demander_apres(avant, Tour::ApresSaFin);
}

// Each resource of the page asked for, received or failed. A resource's own signals may come
// after its window is gone: they reach the window through its guard.
void Fenetre::surveiller_ressources() {
  struct Suivi {
    Fenetre* fenetre;
    std::weak_ptr<void> garde;
  };
  static constexpr auto avancer = +[](WebKitWebResource*, gpointer d) {
    auto* s = static_cast<Suivi*>(d);
    if (!s->garde.expired()) s->fenetre->suivre_chargement(EtapeChargement::Avancee);
  };
  g_signal_connect(
      vue_, "resource-load-started",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebResource* ressource, WebKitURIRequest*, gpointer d) {
        auto* fen = static_cast<Fenetre*>(d);
        fen->suivre_chargement(EtapeChargement::Avancee);
        if (!fen->veille_.active()) return;
        const auto liberer = +[](gpointer s, GClosure*) { delete static_cast<Suivi*>(s); };
        g_signal_connect_data(ressource, "finished", G_CALLBACK(avancer),
                              new Suivi{fen, fen->garde()}, liberer, GConnectFlags(0));
        g_signal_connect_data(ressource, "failed",
                              G_CALLBACK(+[](WebKitWebResource* r, GError*, gpointer s) { avancer(r, s); }),
                              new Suivi{fen, fen->garde()}, liberer, GConnectFlags(0));
      }),
      this);
}

void Fenetre::suivre_chargement(EtapeChargement etape) { armer_veille(veille_.apres(etape)); }

// The engine's work during a wait is read from a quarter of a second into it: the reading walks
// every thread of the program and every web process, and a load that moves re-arms the wait at
// each of its steps, tens of times while the start-up pages load. A wait begun while a reading is
// due shares it; a load that ends within the quarter reads nothing.
void Fenetre::armer_veille(std::optional<VeilleChargement::Duree> attente) {
  if (minuterie_chargement_) g_source_remove(minuterie_chargement_);
  minuterie_chargement_ = 0;
  if (!attente) {
    if (releve_differe_) g_source_remove(releve_differe_);
    releve_differe_ = 0;
    return;
  }
  if (!releve_differe_)
    releve_differe_ = g_timeout_add(
        250,
        [](gpointer d) -> gboolean {
          auto* fen = static_cast<Fenetre*>(d);
          fen->releve_differe_ = 0;
          fen->veille_.debut_attente(plateforme::temps_processeur_descendants("WebKit"));
          return G_SOURCE_REMOVE;
        },
        this);
  minuterie_chargement_ = g_timeout_add(
      guint(attente->count()),
      [](gpointer d) -> gboolean {
        auto* fen = static_cast<Fenetre*>(d);
        fen->minuterie_chargement_ = 0;
        fen->expirer();
        return G_SOURCE_REMOVE;
      },
      this);
}

// The watch's wait ran out: the load is waited for again, or asked for again as the watch says.
void Fenetre::expirer() {
  const auto secondes = std::chrono::duration_cast<std::chrono::seconds>(veille_.delai());
  const char* ou = avancement_ == Avancement::Engage      ? "engagé"
                   : avancement_ == Avancement::Commence  ? "commencé, pas engagé"
                   : avancement_ == Avancement::EnAttente ? "pas encore demandé"
                                                          : "pas commencé";
  const auto expiration = veille_.expiree(plateforme::temps_processeur_descendants("WebKit"));
  std::string ligne = "page " + label() + " : chargement immobile depuis " +
                      std::to_string(secondes.count()) + " s (" + ou + "), ";
  if (expiration.travail >= VeilleChargement::seuil_travail)
    ligne += "processus web au travail (" + std::to_string(expiration.travail.count()) + " ms), ";
  switch (expiration.relance) {
    case Relance::Patienter:
      journal(ligne + "attendu encore");
      break;
    case Relance::Recharger:
      journal(ligne + "rechargée");
      webkit_web_view_reload(vue_);
      break;
    case Relance::Redemarrer:
      journal(ligne + "rechargée dans un nouveau processus web");
      relancer_dans_un_nouveau_processus();
      break;
    case Relance::Demander:
      journal(ligne + "demandée à nouveau");
      charger_uri();
      break;
  }
  armer_veille(expiration.attente);
}

// The page's web process is ended: every page that ran there is asked for again
// (apres_fin_processus), this one first. A page whose process had not started gets no end:
// asked for here, and the pages that come after wait for it.
void Fenetre::relancer_dans_un_nouveau_processus() {
  app_.file_apres_fin_.en_tete(this);
  relance_en_cours_ = true;
  fin_processus_recue_ = false;
  webkit_web_view_terminate_web_process(vue_);
  if (fin_processus_recue_) return;
  relance_en_cours_ = false;
  app_.file_apres_fin_.demandee(this);
  charger_uri();
}

// Loads the page, then realises the window (shown at once when configured visible). The page of
// a window whose web process has not yet started the first page of `apres` is asked for once
// that load has started: the two start-up pages asked for at once, before the web process they
// share was up, are what left one committed and still and the other never started (see
// VeilleChargement). Waiting for the first to end instead would make the start wait for one
// whole load after the other.
void Fenetre::charger_page(Fenetre* apres) {
  demander_apres(apres, Tour::ApresSonDebut);
  gtk_widget_show(GTK_WIDGET(vue_));
  gtk_widget_realize(fenetre_);
  if (config_.visible) gtk_widget_show_all(fenetre_);
}

// The page asked for at once, or once the load under way in `apres` has started or ended. The
// watch runs from now on, so a page whose turn does not come (`apres` stuck or closed) is asked
// for all the same.
void Fenetre::demander_apres(Fenetre* apres, Tour tour) {
  if (!apres) {
    demander_page();
    return;
  }
  (tour == Tour::ApresSonDebut ? apres->apres_debut_ : apres->apres_chargement_)
      .push_back([this, garde = garde()] {
        if (!garde.expired() && avancement_ == Avancement::EnAttente) demander_page();
      });
  avancement_ = Avancement::EnAttente;
  suivre_chargement(EtapeChargement::EnAttente);
}

void Fenetre::demander_page() {
  // Counted before the engine hears of it: the load it replaces may end within the call.
  // Watched from the ask: a web process that never starts the load is a stuck load too.
  suivre_chargement(EtapeChargement::Demandee);
  charger_uri();
}

// The engine asked to load the page; the watch has counted the ask.
void Fenetre::charger_uri() {
  auto uri = std::string(ORIGINE_PAGES) + config_.page;
  avancement_ = Avancement::Demande;
  webkit_web_view_load_uri(vue_, uri.c_str());
}

}  // namespace vireol
