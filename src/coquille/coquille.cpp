#include "coquille/coquille.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "coquille/coquille_interne.hpp"
#include "coquille/schemas.hpp"
#include "coquille_commun/pont.hpp"
#include "plateforme/environnement.hpp"

namespace vireol {

using coquille_interne::poster_sur_boucle;

// The application that the schemes of the process's default web context serve (they are
// registered once per process): the latest made, none once it is gone.
Application* Application::instance_ = nullptr;

namespace coquille_interne {

namespace {

gboolean lancer_une_fois(gpointer d) {
  (*static_cast<std::function<void()>*>(d))();
  return G_SOURCE_REMOVE;
}

void liberer(gpointer d) { delete static_cast<std::function<void()>*>(d); }

}  // namespace

void poster_sur_boucle(std::function<void()> f) {
  g_idle_add_full(G_PRIORITY_DEFAULT, lancer_une_fois, new std::function<void()>(std::move(f)),
                  liberer);
}

void poster_sur_boucle_apres(std::chrono::milliseconds attente, std::function<void()> f) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, guint(attente.count()), lancer_une_fois,
                     new std::function<void()>(std::move(f)), liberer);
}

}  // namespace coquille_interne

namespace {

// Sets an environment variable for one step of the start and puts back what was there, so
// that the processes started later (the web engine's, the user's programs) never see it.
class VariablePassagere {
 public:
  VariablePassagere(const char* nom, const char* valeur) : nom_(nom) {
    if (const char* v = g_getenv(nom)) avant_ = v;
    g_setenv(nom, valeur, TRUE);
  }
  ~VariablePassagere() {
    if (avant_)
      g_setenv(nom_, avant_->c_str(), TRUE);
    else
      g_unsetenv(nom_);
  }
  VariablePassagere(const VariablePassagere&) = delete;
  VariablePassagere& operator=(const VariablePassagere&) = delete;

 private:
  const char* nom_;
  std::optional<std::string> avant_;
};

}  // namespace

Application::Application(ContexteApplication contexte)
    : contexte_(std::move(contexte)),
      pool_(std::make_unique<PoolBloquant>()),
      fil_principal_(std::this_thread::get_id()) {}

Application::~Application() {
  finir_attentes();
  while (!fenetres_.empty()) fenetres_.begin()->second->fermer();
  pool_.reset();
  // What was posted to the loop for this application and has not run yet never will: a loop
  // turned later (another application's, in the same process) must not call into this one.
  vivante_.reset();
  instance_ = nullptr;
}

Resultat<std::unique_ptr<Application>, std::string> Application::creer(ContexteApplication contexte) {
  if (instance_) return echec(std::string("la coquille est déjà créée"));
  if (!contexte.pages) return echec(std::string("aucune page embarquée"));
  // Programs started for the user get the environment as it was before these changes.
  noter_environnement_origine();
  // The web engine's remote inspector would serve the pages, and their bridge to every command,
  // to any local user: never for this process's engine, whatever the session sets.
  for (const char* v : {"WEBKIT_INSPECTOR_HTTP_SERVER", "WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_PIPE"})
    g_unsetenv(v);
  g_setenv("GDK_BACKEND", "x11", TRUE);
  // The engine's media stack opens only the schemes that it is told of: the file scheme is
  // added before the first web process starts.
  const char* protocoles = g_getenv("WEBKIT_GST_ALLOWED_URI_PROTOCOLS");
  std::string liste = protocoles && *protocoles ? std::string(protocoles) + ",fichier" : "fichier";
  g_setenv("WEBKIT_GST_ALLOWED_URI_PROTOCOLS", liste.c_str(), TRUE);
  // ...and reads it through the program's own source element (gstreamer/ beside the program,
  // else the build tree's).
  std::string dossier_gst;
  if (char* exe = g_file_read_link("/proc/self/exe", nullptr)) {
    char* dossier = g_path_get_dirname(exe);
    dossier_gst = std::string(dossier) + "/gstreamer";
    g_free(dossier);
    g_free(exe);
  }
  if (dossier_gst.empty() || !g_file_test((dossier_gst + "/libgstvireolfichier.so").c_str(),
                                          G_FILE_TEST_IS_REGULAR))
    dossier_gst = VIREOL_DOSSIER_GSTREAMER_CONSTRUCTION;
  const char* chemin_gst = g_getenv("GST_PLUGIN_PATH");
  if (chemin_gst && *chemin_gst) dossier_gst += std::string(":") + chemin_gst;
  g_setenv("GST_PLUGIN_PATH", dossier_gst.c_str(), TRUE);
  // The pages' sounds go to the desktop's sound server, never to a JACK server (GStreamer's own
  // sink, or OpenAL's when that is the sink found): JACK's clients share one database whose
  // lock, left held by a client that died, hangs every later client for good, and the wheel's
  // page, which opens its sound as it loads, would then never paint.
  const char* rangs = g_getenv("GST_PLUGIN_FEATURE_RANK");
  std::string sans_jack = "jackaudiosink:NONE,jackaudiosrc:NONE";
  if (rangs && *rangs) sans_jack = std::string(rangs) + "," + sans_jack;
  g_setenv("GST_PLUGIN_FEATURE_RANK", sans_jack.c_str(), TRUE);
  g_setenv("ALSOFT_DRIVERS", "-jack", FALSE);
  {
    // Nothing here draws with GL (the web views' hardware acceleration is off): GTK's GL
    // set-up would only load the GL driver, and its code generator, into this process.
    VariablePassagere sans_gl("GDK_GL", "disable");
    if (!gtk_init_check(nullptr, nullptr)) return echec(std::string("affichage indisponible"));
  }
  if (const auto& icone = contexte.icone_fenetre) {
    GBytes* octets = g_bytes_new(icone->pixels.data(), icone->pixels.size());
    GdkPixbuf* image = gdk_pixbuf_new_from_bytes(octets, GDK_COLORSPACE_RGB, TRUE, 8,
                                                 int(icone->largeur), int(icone->hauteur),
                                                 int(icone->largeur * 4));
    g_bytes_unref(octets);
    if (image) {  // none when the pixels do not fill the given size
      gtk_window_set_default_icon(image);
      g_object_unref(image);
    }
  }
  std::unique_ptr<Application> app(new Application(std::move(contexte)));
  instance_ = app.get();
  {
    // Likewise the EGL display that the web engine opens in this process when its context is
    // made: with no EGL vendor to load it goes without, as this process never composites.
    // The web process, started later with the environment put back, keeps its own.
    VariablePassagere sans_egl("__EGL_VENDOR_LIBRARY_DIRS", "/nonexistent");
    enregistrer_schemas(*app);
  }
  return app;
}

void Application::definir_gestionnaire(GestionnaireCommandes gestionnaire) {
  gestionnaire_ = std::move(gestionnaire);
}

void Application::definir_resolveur_chemins(ResolveurChemins resolveur) {
  resolveur_chemins_ = std::move(resolveur);
}

std::map<std::string, std::string> Application::chemins_par_texte(const std::string& label) const {
  if (!resolveur_chemins_) return {};
  return resolveur_chemins_(label);
}

std::string Application::chemin_servi(WebKitWebView* vue, std::string chemin) const {
  if (!vue) return chemin;
  for (const auto& [label, f] : fenetres_) {
    if (f->vue() != vue) continue;
    const auto chemins = chemins_par_texte(label);
    auto trouve = chemins.find(chemin);
    return trouve == chemins.end() ? chemin : trouve->second;
  }
  return chemin;
}

int Application::executer(std::function<void(Application&)> preparer) {
  for (const auto& config : contexte_.fenetres) {
    auto r = creer_fenetre(config);
    if (!r.ok()) g_printerr("%s\n", r.erreur().c_str());
  }
  {
    std::lock_guard verrou(attentes_verrou_);
    boucle_finie_ = false;
  }
  if (preparer) preparer(*this);
  gtk_main();
  finir_attentes();
  return code_sortie_;
}

void Application::quitter(int code) {
  sur_boucle([this, code] {
    code_sortie_ = code;
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

Resultat<Fenetre*, std::string> Application::creer_fenetre(const ConfigFenetre& config) {
  if (fenetres_.count(config.label))
    return echec("une fenêtre porte déjà le label " + config.label);
  // The window whose web process this one's page will share, and one whose first page load that
  // process has not started yet.
  Fenetre* voisine = fenetre_voisine();
  Fenetre* en_cours = nullptr;
  for (const auto& [label, autre] : fenetres_)
    if (autre->vue_ && !autre->premier_chargement_fini_ && autre->pas_encore_commence())
      en_cours = autre.get();
  std::unique_ptr<Fenetre> f(new Fenetre(*this, config));
  Fenetre* fp = f.get();
  fp->construire_fenetre();
  fp->construire_pont();
  fp->construire_vue(voisine ? voisine->vue_ : nullptr);
  fp->suivre_fenetre();
  if (g_getenv("VIREOL_BANC_PRET")) fp->annoncer_au_banc();
  fp->attendre_page_prete();
  fp->surveiller_chargement();
  fp->charger_page(en_cours);
  fenetres_.emplace(config.label, std::move(f));
  return fp;
}

// Every window's page runs in the web process of a window already open: the pages are all the
// program's own, and a process per window would cost its memory and start-up again.
Fenetre* Application::fenetre_voisine() const {
  Fenetre* voisine = nullptr;
  for (const auto& [label, autre] : fenetres_)
    if (autre->vue_) voisine = autre.get();
  return voisine;
}

Fenetre* Application::premier_chargement_en_cours(const Fenetre* sauf) const {
  for (const auto& [label, autre] : fenetres_)
    if (autre.get() != sauf && autre->vue_ && !autre->premier_chargement_fini_) return autre.get();
  return nullptr;
}

void Application::oublier(const std::string& label) {
  auto it = fenetres_.find(label);
  if (it == fenetres_.end()) return;
  auto f = std::move(it->second);
  fenetres_.erase(it);
  file_apres_fin_.oublier(f.get());
  // Callbacks guarded by the window stop now: the object outlives the application that made
  // it when the application is being destroyed.
  f->garde_.reset();
  // Destroyed after the signal returns: the window's handlers may still hold it.
  poster_sur_boucle([f = std::shared_ptr<Fenetre>(std::move(f))] {});
}

Fenetre* Application::fenetre(const std::string& label) const {
  auto it = fenetres_.find(label);
  return it == fenetres_.end() ? nullptr : it->second.get();
}

std::vector<std::string> Application::labels() const {
  std::vector<std::string> r;
  for (const auto& [l, f] : fenetres_) r.push_back(l);
  return r;
}

std::optional<Moniteur> Application::moniteur_en(int x, int y) const {
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return std::nullopt;
  GdkMonitor* m = gdk_display_get_monitor_at_point(d, x, y);
  if (!m) return std::nullopt;
  GdkRectangle g;
  gdk_monitor_get_geometry(m, &g);
  return Moniteur{g.x, g.y, g.width, g.height, gdk_monitor_get_scale_factor(m)};
}

std::optional<PositionEcran> Application::position_pointeur() const {
  GdkDisplay* d = gdk_display_get_default();
  GdkSeat* siege = d ? gdk_display_get_default_seat(d) : nullptr;
  GdkDevice* pointeur = siege ? gdk_seat_get_pointer(siege) : nullptr;
  if (!pointeur) return std::nullopt;
  PositionEcran p;
  gdk_device_get_position(pointeur, nullptr, &p.x, &p.y);
  return p;
}

bool Application::bouton_physique_enfonce() const {
  GdkDisplay* d = gdk_display_get_default();
  if (!d || !GDK_IS_X11_DISPLAY(d)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(d);
  unsigned char carte[32] = {};
  const int n = XGetPointerMapping(x, carte, 32);
  const unsigned logique = n >= 1 ? carte[0] : 1;
  if (logique < 1 || logique > 5) return false;
  Window racine = 0, enfant = 0;
  int rx = 0, ry = 0, fx = 0, fy = 0;
  unsigned int masque = 0;
  if (!XQueryPointer(x, DefaultRootWindow(x), &racine, &enfant, &rx, &ry, &fx, &fy, &masque))
    return false;
  return (masque & (Button1Mask << (logique - 1))) != 0;
}

void Application::recevoir_message(Fenetre& fenetre, const std::string& json, bool origine_locale,
                                   RepondeurUnique::Livrer livrer) {
  RepondeurUnique reponse(std::move(livrer), posteur());
  auto message = lire_message_page(json);
  if (!message.ok()) {
    reponse.rejet(message.erreur());
    return;
  }
  auto& m = message.valeur();
  if (!gestionnaire_) {
    reponse.rejet("Command " + m.commande + " not found");
    return;
  }
  gestionnaire_(Invocation{std::move(m.commande), std::move(m.args), fenetre.label(),
                           origine_locale, std::move(reponse)});
}

void Application::envoyer_aux_pages(const std::string& nom, const std::string& script,
                                    const std::string* seul_label) {
  auto envoyer = [this, nom, script, seul = seul_label ? std::optional<std::string>(*seul_label)
                                                       : std::nullopt] {
    for (const auto& [label, f] : fenetres_)
      if (!seul || *seul == label) f->envoyer_evenement(nom, script);
  };
  if (sur_fil_principal())
    envoyer();
  else
    sur_boucle(std::move(envoyer));
}

bool Application::emettre(const std::string& nom, const nlohmann::ordered_json& charge) {
  if (!nom_evenement_valide(nom)) return false;
  envoyer_aux_pages(nom, script_evenement(nom, charge), nullptr);
  ecouteurs_.emettre(nom, charge.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  return true;
}

bool Application::emettre_vers(const std::string& label, const std::string& nom,
                               const nlohmann::ordered_json& charge) {
  if (!nom_evenement_valide(nom)) return false;
  envoyer_aux_pages(nom, script_evenement(nom, charge), &label);
  return true;
}

bool Application::emettre_depuis_page(const std::string& nom, const nlohmann::ordered_json& charge) {
  if (!nom_evenement_valide(nom)) return false;
  envoyer_aux_pages(nom, script_evenement(nom, charge), nullptr);
  return true;
}

std::uint64_t Application::ecouter(std::string nom, EcouteursEvenements::Rappel rappel) {
  return ecouteurs_.ecouter(std::move(nom), std::move(rappel));
}

Emetteur Application::emetteur() {
  return {[this](const std::string& nom, const nlohmann::ordered_json& c) { return emettre(nom, c); },
          [this](const std::string& label, const std::string& nom, const nlohmann::ordered_json& c) {
            return emettre_vers(label, nom, c);
          }};
}

void Application::sur_boucle(std::function<void()> f) {
  poster_sur_boucle([vivante = std::weak_ptr<void>(vivante_), f = std::move(f)] {
    if (!vivante.expired()) f();
  });
}

// A wait of `sur_boucle_attendre`: the closure runs on the loop, or is dropped once the loop has
// ended; whichever comes first decides.
struct Application::AttenteBoucle {
  enum class Etat { Posee, EnCours, Faite, Abandonnee };
  std::mutex m;
  std::condition_variable cv;
  Etat etat = Etat::Posee;
  std::function<void()> f;
  std::exception_ptr erreur;
};

void Application::sur_boucle_attendre(std::function<void()> f) {
  if (sur_fil_principal()) {
    f();
    return;
  }
  auto attente = std::make_shared<AttenteBoucle>();
  attente->f = std::move(f);
  {
    std::lock_guard verrou(attentes_verrou_);
    if (boucle_finie_) return;
    attentes_.push_back(attente);
  }
  poster_sur_boucle([attente] {
    {
      std::lock_guard verrou(attente->m);
      if (attente->etat != AttenteBoucle::Etat::Posee) return;
      attente->etat = AttenteBoucle::Etat::EnCours;
    }
    std::exception_ptr erreur;
    try {
      attente->f();
    } catch (...) {
      erreur = std::current_exception();
    }
    std::lock_guard verrou(attente->m);
    attente->erreur = erreur;
    attente->etat = AttenteBoucle::Etat::Faite;
    attente->cv.notify_all();
  });
  std::unique_lock verrou(attente->m);
  attente->cv.wait(verrou, [&] {
    return attente->etat == AttenteBoucle::Etat::Faite ||
           attente->etat == AttenteBoucle::Etat::Abandonnee;
  });
  auto erreur = attente->erreur;
  verrou.unlock();
  {
    std::lock_guard liste(attentes_verrou_);
    std::erase(attentes_, attente);
  }
  if (erreur) std::rethrow_exception(erreur);
}

// On the main thread, once the loop has returned: the waits still posted are let go without
// their closure, and later ones return at once.
void Application::finir_attentes() {
  std::vector<std::shared_ptr<AttenteBoucle>> restantes;
  {
    std::lock_guard verrou(attentes_verrou_);
    boucle_finie_ = true;
    restantes = attentes_;
  }
  for (const auto& attente : restantes) {
    std::lock_guard verrou(attente->m);
    if (attente->etat != AttenteBoucle::Etat::Posee) continue;
    attente->etat = AttenteBoucle::Etat::Abandonnee;
    attente->cv.notify_all();
  }
}

PosteurBoucle Application::posteur() {
  return [](std::function<void()> f) { poster_sur_boucle(std::move(f)); };
}

}  // namespace vireol
