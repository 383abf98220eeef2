// The webview application shell over GTK3 + WebKitGTK (X11): windows by label, the page and
// file schemes, the page bridge (one reply per call, always on the main loop), events, managed
// state, main-loop calls and the pool for blocking work. The rest of the program reaches the
// windows and the pages only through this layer.
//
// Threads: window operations and lookups run on the main thread (the one that created the
// Application); emettre*, sur_boucle*, quitter, the pool and the replies may be used from any.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "application_config/contexte.hpp"
#include "commun/evenements.hpp"
#include "commun/resultat.hpp"
#include "coquille_commun/execution.hpp"
#include "coquille_commun/file_apres_fin.hpp"
#include "coquille_commun/veille_chargement.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace vireol {

class Application;

// Files dragged over a page, sent to that page only: {type: "enter" | "over" | "drop" | "leave",
// chemins: the paths with "enter" and "drop", [] otherwise}.
inline constexpr const char* EVENEMENT_DEPOT = "coquille://depot";

// How long a page whose first load has ended waits, at most, for another window's first load to
// end before the shell runs its scripts in it (its compositing, the wait for it to listen).
inline constexpr std::chrono::milliseconds ATTENTE_PREMIERS_CHARGEMENTS{200};

struct PositionEcran {
  int x = 0;
  int y = 0;
};
struct TailleFenetre {
  int largeur = 0;
  int hauteur = 0;
};
struct Moniteur {
  int x = 0, y = 0, largeur = 0, hauteur = 0;  // logical pixels
  int echelle = 1;
};

// Whether a compositing manager runs on the default screen (main thread).
bool ecran_composite();

class Fenetre {
 public:
  ~Fenetre();
  Fenetre(const Fenetre&) = delete;
  Fenetre& operator=(const Fenetre&) = delete;

  const std::string& label() const { return config_.label; }
  const ConfigFenetre& config() const { return config_; }

  void montrer();
  void cacher();
  void restaurer();  // un-minimise
  void focus();
  // Destroys the window; the object is gone when this returns.
  void fermer();
  void deplacer(int x, int y);
  // Starts moving the window with the pointer (a page's title bar, primary button down).
  void commencer_deplacement();
  PositionEcran position() const;
  TailleFenetre taille() const;  // inner size, logical pixels
  void definir_taille(int largeur, int hauteur);
  int facteur_echelle() const;
  bool visible() const;
  // The X11 window id (0 until the window is realised).
  unsigned long poignee_native() const;
  // The monitor that holds the window, if any (logical pixels).
  std::optional<Moniteur> moniteur() const;
  // Called on the main loop after each change of the window's position or size.
  void sur_configuration(std::function<void()> rappel);
  // Drags files out of the window (text/uri-list, copy) with a PNG drag image; `fin` is called
  // once the drag ends, or with a text when it cannot start. Main thread.
  void glisser_fichiers(std::vector<std::string> chemins, std::string png,
                        std::function<void(Resultat<void, std::string>)> fin);

  // Runs `corps` as the body of an async function in the page and hands its result (JSON text)
  // or the exception's text to `rappel`, on the main loop, whenever the page answers: possibly
  // long after, or once the window is closed. `rappel` holds nothing of a frame that may be gone.
  void evaluer(const std::string& corps,
               std::function<void(Resultat<std::string, std::string>)> rappel);
  // Runs a script in the page, result ignored.
  void executer_script(const std::string& script);
  // A transparent window on a screen without compositor shows no transparency: its page gets
  // the class "opaque" on its root, and `rappel` is called (main loop) at its load and at each
  // change of the screen's compositing.
  void sur_composition(std::function<void()> rappel);
  // Called once its page has loaded and marked itself ready (at once when it has).
  void sur_chargement(std::function<void()> rappel);
  // Called once its page's first load has ended (at once when it has), ready or not: the end of a
  // load that a newer ask replaced does not count.
  void apres_premier_chargement(std::function<void()> rappel);
  // Expires when the window is closed: for callbacks that may come after it.
  std::weak_ptr<void> garde() const { return garde_; }

  GtkWidget* widget() const { return fenetre_; }
  WebKitWebView* vue() const { return vue_; }

 private:
  friend class Application;
  Fenetre(Application& app, ConfigFenetre config);

  Application& app_;
  ConfigFenetre config_;
  GtkWidget* fenetre_ = nullptr;
  WebKitWebView* vue_ = nullptr;
  WebKitUserContentManager* contenu_ = nullptr;
  std::vector<std::function<void()>> configurations_;
  std::vector<std::function<void()>> compositions_;
  unsigned long composition_ = 0;  // the screen's "composited-changed" handler
  std::vector<std::function<void()>> chargements_;
  bool chargee_ = false;
  // The events sent before its page listens, delivered in order once it does.
  std::vector<std::pair<std::string, std::string>> evenements_en_attente_;
  // The last of each state event sent to the page (see `evenement_d_etat`), in the order sent:
  // a page loaded anew once its web process has ended gets them again before anything newer.
  std::vector<std::pair<std::string, std::string>> etats_envoyes_;
  bool a_rejouer_ = false;
  void envoyer_evenement(const std::string& nom, const std::string& script);
  void devenir_chargee();
  std::shared_ptr<void> garde_ = std::make_shared<int>(0);
  void suivre_composition();
  std::vector<std::string> glisses_;  // the URIs of the drag out in progress
  std::function<void(Resultat<void, std::string>)> fin_glisser_;
  // Files dragged over the page: asked for on entering, inside, dropped.
  enum class Depot { Dehors, Entree, Dedans, Lache };
  Depot depot_ = Depot::Dehors;
  unsigned sortie_depot_ = 0;  // the pending "leave"
  // The watch over its page's load (see VeilleChargement), its timer, and how far the load
  // under watch went: waiting for its turn, asked for, started by the engine, committed.
  VeilleChargement veille_{{.delai = std::chrono::seconds(4),
                            .plafond = std::chrono::seconds(60),
                            .patience = std::chrono::seconds(30),
                            .relance = std::chrono::seconds(8)}};
  unsigned minuterie_chargement_ = 0;
  unsigned releve_differe_ = 0;  // the reading of the engine's work that begins a wait
  enum class Avancement { EnAttente, Demande, Commence, Engage };
  Avancement avancement_ = Avancement::Demande;
  void suivre_chargement(EtapeChargement etape);
  void armer_veille(std::optional<VeilleChargement::Duree> attente);
  // The steps of Application::creer_fenetre, in its order.
  void construire_fenetre();
  void rendre_transparente();
  void construire_pont();
  void construire_vue(WebKitWebView* voisine);
  void suivre_fenetre();
  void annoncer_au_banc();
  void attendre_page_prete();
  void finir_chargement();
  void surveiller_chargement();
  void surveiller_etapes();
  void surveiller_processus_web();
  void surveiller_ressources();
  void expirer();
  void apres_fin_processus(bool arrete);
  void relancer_dans_un_nouveau_processus();
  void charger_page(Fenetre* apres);
  // When a page waits for another's load under way in its web process: its start (at start-up),
  // its end (the pages of an ended process, asked for again one at a time).
  enum class Tour { ApresSonDebut, ApresSaFin };
  void demander_apres(Fenetre* apres, Tour tour);
  bool pas_encore_commence() const {
    return avancement_ == Avancement::EnAttente || avancement_ == Avancement::Demande;
  }
  void demander_page();
  void charger_uri();
  // Its first page load over, and what waits for it (the start's readiness).
  bool premier_chargement_fini_ = false;
  std::vector<std::function<void()>> apres_premier_chargement_;
  // What waits for the start of its load under way: the other start-up page, asked for in its
  // web process once that process has started a load.
  std::vector<std::function<void()>> apres_debut_;
  // What waits for the end of its load under way: the next page asked for in its web process.
  std::vector<std::function<void()>> apres_chargement_;
  // Its rescue is ending its web process; whether the end has come.
  bool relance_en_cours_ = false;
  bool fin_processus_recue_ = false;
  void brancher_glisser_deposer();
  void brancher_glisser_sortant();
  void brancher_survol_depot();
  void brancher_lacher_depot();
  void envoyer_depot(const char* type, nlohmann::ordered_json chemins);
  void annuler_sortie_depot();
  int config_x_ = -1, config_y_ = -1, config_l_ = -1, config_h_ = -1;
};

class Application {
 public:
  // Opens the display (X11 forced), registers the schemes. One Application per process.
  static Resultat<std::unique_ptr<Application>, std::string> creer(ContexteApplication contexte);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Where the pages' calls go. Without one, every call is rejected "Command <key> not found".
  void definir_gestionnaire(GestionnaireCommandes gestionnaire);

  // The paths of the window `label` that its page knows only as texts (each byte that is not
  // UTF-8 shown as U+FFFD): text → the path's bytes. A text's address of the local-file scheme
  // is served as that path, and the window's bridge gives the path's own address for the text
  // (the media element reads that address without the shell). Asked when the window is made and
  // at each request of the scheme; none when unset.
  using ResolveurChemins =
      std::function<std::map<std::string, std::string>(const std::string& label)>;
  void definir_resolveur_chemins(ResolveurChemins resolveur);
  std::map<std::string, std::string> chemins_par_texte(const std::string& label) const;
  // For the local-file scheme (main thread): the path to serve to the view `vue`.
  std::string chemin_servi(WebKitWebView* vue, std::string chemin) const;

  // Creates the configured windows (hidden ones stay hidden), calls `preparer` once on the main
  // thread, then runs the event loop until quitter(); returns its exit code.
  int executer(std::function<void(Application&)> preparer = {});
  void quitter(int code);

  // Windows by label (main thread). A label in use is refused.
  Resultat<Fenetre*, std::string> creer_fenetre(const ConfigFenetre& config);
  Fenetre* fenetre(const std::string& label) const;
  std::vector<std::string> labels() const;
  std::optional<Moniteur> moniteur_en(int x, int y) const;
  // The pointer's position on the screen (logical pixels), if known.
  std::optional<PositionEcran> position_pointeur() const;
  // Whether the physical first button is down, whatever the pointer mapping (a left-handed
  // mapping makes it logical button 3).
  bool bouton_physique_enfonce() const;

  // Events. `emettre`: every page and the in-process listeners (called at once, on this thread).
  // `emettre_vers`: the page of one window. `emettre_depuis_page`: every page, never the
  // in-process listeners (an event that a page sends). False for an invalid event name.
  bool emettre(const std::string& nom, const nlohmann::ordered_json& charge);
  bool emettre_vers(const std::string& label, const std::string& nom,
                    const nlohmann::ordered_json& charge);
  bool emettre_depuis_page(const std::string& nom, const nlohmann::ordered_json& charge);
  std::uint64_t ecouter(std::string nom, EcouteursEvenements::Rappel rappel);
  // The emitter the core uses (tous = emettre, fenetre = emettre_vers).
  Emetteur emetteur();

  EtatsGeres& etats() { return etats_; }
  PoolBloquant& pool() { return *pool_; }
  const ContexteApplication& contexte() const { return contexte_; }

  // Runs `f` on the main loop (any thread), unless the application is gone by then; the
  // waiting form returns once it has run, or at once without running it when the loop has ended.
  void sur_boucle(std::function<void()> f);
  void sur_boucle_attendre(std::function<void()> f);
  bool sur_fil_principal() const { return std::this_thread::get_id() == fil_principal_; }
  PosteurBoucle posteur();

 private:
  friend class Fenetre;
  explicit Application(ContexteApplication contexte);
  void recevoir_message(Fenetre& fenetre, const std::string& json, bool origine_locale,
                        RepondeurUnique::Livrer livrer);
  void oublier(const std::string& label);
  void envoyer_aux_pages(const std::string& nom, const std::string& script, const std::string* seul_label);
  // The view of an open window, whose web process a new window's view shares; none yet.
  Fenetre* fenetre_voisine() const;
  // A window other than `sauf` whose page's first load is not over; none.
  Fenetre* premier_chargement_en_cours(const Fenetre* sauf) const;
  // The order in which the pages of an ended web process are asked for again.
  FileApresFin file_apres_fin_;

  ContexteApplication contexte_;
  GestionnaireCommandes gestionnaire_;
  ResolveurChemins resolveur_chemins_;
  std::map<std::string, std::unique_ptr<Fenetre>> fenetres_;
  EcouteursEvenements ecouteurs_;
  EtatsGeres etats_;
  std::unique_ptr<PoolBloquant> pool_;
  std::thread::id fil_principal_;
  int code_sortie_ = 0;
  // The waits of sur_boucle_attendre under way; let go once the loop has ended.
  struct AttenteBoucle;
  void finir_attentes();
  std::mutex attentes_verrou_;
  std::vector<std::shared_ptr<AttenteBoucle>> attentes_;
  bool boucle_finie_ = false;
  // Expires once the application is being destroyed and its pool has stopped: calls posted
  // with sur_boucle are dropped from then on.
  std::shared_ptr<void> vivante_ = std::make_shared<int>(0);

 public:
  // Used by the scheme handlers.
  static Application* instance_;
};

// The program's pages, packed from ui/ when the program is built.
PagesEmbarquees pages_du_programme();

}  // namespace vireol
