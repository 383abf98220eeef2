#include "application/roue_bureau.hpp"

#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "commun/ports.hpp"
#include "coquille_commun/empreinte.hpp"
#include "glisser/crochet.hpp"
#include "glisser/depot_gtk.hpp"
#include "glisser/flou.hpp"
#include "glisser/flou_x11.hpp"
#include "commun/journal.hpp"
#include "glisser/placement.hpp"
#include "glisser/pointeur_x11.hpp"

namespace vireol {

namespace {

// The blur; made once on the main thread, used only there.
std::unique_ptr<FlouRoueX11>& fenetre_flou() {
  static std::unique_ptr<FlouRoueX11> f;
  return f;
}

// The blurred picture for the wheel page: its size and its pixels as red, green, blue bytes.
nlohmann::ordered_json encoder_image_flou(const ImageFlou& image) {
  std::string rvb;
  rvb.reserve(image.pixels.size() * 3);
  for (uint32_t p : image.pixels) {
    rvb.push_back(static_cast<char>(p >> 16 & 0xff));
    rvb.push_back(static_cast<char>(p >> 8 & 0xff));
    rvb.push_back(static_cast<char>(p & 0xff));
  }
  return {{"largeur", image.largeur}, {"hauteur", image.hauteur}, {"rvb", base64(rvb)}};
}

// The wheel's state shared with the keyboard thread, once the drop layer is made; main thread.
EtatPartageRoue*& partage_du_programme() {
  static EtatPartageRoue* p = nullptr;
  return p;
}

// The keyboard thread learns whether the wheel window is on screen (it takes the keys only then).
void annoncer_a_l_ecran(Fenetre* f, bool a_l_ecran) {
  EtatPartageRoue* p = partage_du_programme();
  if (!p || f->label() != "roue" || p->roue_a_l_ecran.exchange(a_l_ecran) == a_l_ecran) return;
  reveiller_crochet();
}

// Where the wheel and the badge paint before they show, out of sight (logical pixels).
constexpr int hors_vue = -4000;

// GDK gives monitors and window positions in logical pixels, with one integer scale for the
// whole screen; placement works in physical pixels. This is the one place that converts.
MoniteurPhysique physique(GdkMonitor* m) {
  GdkRectangle zone;
  gdk_monitor_get_workarea(m, &zone);
  int s = std::max(1, gdk_monitor_get_scale_factor(m));
  return MoniteurPhysique{zone.x * s, zone.y * s, static_cast<uint32_t>(std::max(0, zone.width) * s),
                          static_cast<uint32_t>(std::max(0, zone.height) * s), double(s)};
}

std::optional<MoniteurPhysique> moniteur_en(int32_t x, int32_t y) {
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return std::nullopt;
  for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(d, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    int64_t s = std::max(1, gdk_monitor_get_scale_factor(m));
    if (x >= g.x * s && x < (int64_t{g.x} + g.width) * s && y >= g.y * s &&
        y < (int64_t{g.y} + g.height) * s)
      return physique(m);
  }
  return std::nullopt;
}

std::optional<MoniteurPhysique> moniteur_principal() {
  GdkDisplay* d = gdk_display_get_default();
  GdkMonitor* m = d ? gdk_display_get_primary_monitor(d) : nullptr;
  if (!m) return std::nullopt;
  return physique(m);
}


// The radius of the wheel's disc (its glass), logical pixels, in the 300-pixel window.
constexpr int rayon_disque = 126;

// A rounded rectangle as rows of pixels (logical), corners of radius `r`.
cairo_region_t* region_arrondie(int x, int y, int l, int h, int r) {
  cairo_region_t* region = cairo_region_create();
  r = std::min({r, l / 2, h / 2});
  for (int j = 0; j < h; ++j) {
    double centre = j + 0.5, dy = 0;
    if (centre < r) dy = r - centre;
    if (centre > h - r) dy = centre - (h - r);
    int retrait = dy > 0 ? int(std::lround(r - std::sqrt(std::max(0.0, double(r) * r - dy * dy)))) : 0;
    cairo_rectangle_int_t ligne{x + retrait, y + j, l - 2 * retrait, 1};
    if (ligne.width > 0) cairo_region_union_rectangle(region, &ligne);
  }
  return region;
}

int32_t logique(int32_t v, int echelle) {
  return static_cast<int32_t>(std::floor(double(v) / std::max(1, echelle)));
}

// The web view draws only while it takes its window for visible, and learns it from the
// window's visibility events. The X server may send none when a window that was out of sight
// (painting before it shows) comes on screen, above all under a compositor: the view would keep
// its last frame. The window says it once it is shown.
void annoncer_visible(Fenetre* f) {
  GdkWindow* g = gtk_widget_get_window(f->widget());
  if (!g) return;
  GdkEvent* e = gdk_event_new(GDK_VISIBILITY_NOTIFY);
  e->visibility.window = GDK_WINDOW(g_object_ref(g));
  e->visibility.send_event = TRUE;
  e->visibility.state = GDK_VISIBILITY_UNOBSCURED;
  gtk_widget_event(f->widget(), e);
  gdk_event_free(e);
}

// Out of sight, the window is wholly obscured, and the X server says so in a visibility event
// that may reach the toolkit long after the window was told visible (`annoncer_visible`), under
// load even after it has come to its place: the web view then takes itself for hidden, its page
// draws no frame and runs no timer, the wait for its paint never ends and the window on screen
// stays black. These windows are overlays the program raises when it shows them: "wholly
// obscured" only ever comes from their painting out of sight, and is dropped.
GdkFilterReturn filtrer_hors_vue(GdkXEvent* xevent, GdkEvent*, gpointer) {
  auto* e = static_cast<XEvent*>(xevent);
  if (e->type == VisibilityNotify && e->xvisibility.state == VisibilityFullyObscured)
    return GDK_FILTER_REMOVE;
  return GDK_FILTER_CONTINUE;
}

void garder_visible_hors_vue(GtkWidget* fenetre) {
  if (GdkWindow* g = gtk_widget_get_window(fenetre)) gdk_window_add_filter(g, filtrer_hors_vue, nullptr);
}

// How the wheel and the badge come on screen. The web view paints only while its window is
// shown, and a window shown again first shows the view's last frame: one of an earlier opening,
// or nothing (black) before the page's first. So the window is shown out of sight first; once
// its page has loaded (the events sent to it before are delivered then) and has painted what
// it was sent, it comes to its place. Hiding it, or showing it again, drops what waited.
struct Apparition {
  uint64_t demande = 0;  // the number of the last showing or hiding
  bool a_l_ecran = false;
  std::optional<PositionEcran> place;  // logical pixels
  std::vector<std::function<void()>> une_fois_montree;
  // The wheel: the opening it was last asked to show. Its page paints a mark for the opening it
  // draws in its corner pixel (roue.js), which the window's shape always cuts away.
  std::optional<uint64_t> ouverture;
};

Apparition& apparition(Fenetre* f) {
  GObject* o = G_OBJECT(f->widget());
  auto* a = static_cast<Apparition*>(g_object_get_data(o, "vireol-apparition"));
  if (!a) {
    a = new Apparition;
    g_object_set_data_full(o, "vireol-apparition", a,
                           [](gpointer d) { delete static_cast<Apparition*>(d); });
  }
  return *a;
}

// The page has drawn a frame after what was sent to it: the frame whose animation callbacks
// run second was painted after the first, which holds every change made before the call.
// A page that draws nothing for two seconds is taken as painted.
constexpr const char* script_peinte =
    "await Promise.race([new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))),"
    " new Promise((r) => setTimeout(r, 2000))]); return true;";

// The corner pixel of the view's current frame (the one the window would show), 0xRRGGBB; none
// when it is not opaque (no mark painted yet).
std::optional<uint32_t> marque_peinte(Fenetre* f) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(s);
  gtk_widget_draw(f->widget(), cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  uint32_t p = 0;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS)
    p = *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s));
  cairo_surface_destroy(s);
  if ((p >> 24) != 0xff) return std::nullopt;
  return p & 0xffffffu;
}

// Whether the view's current frame is the one of the opening asked for: the page's paint
// signal may come before its frame has reached the view (the page draws its frames apart from
// its scripts), and the window would come on screen with the last opening's frame, or the
// empty page's flat disc. The badge's page paints its mark while it shows a pill: a view that
// has drawn none holds no frame, and its window would show a black pill.
bool marque_attendue(Fenetre* f) { return f->label() == "roue" && apparition(f).ouverture; }

bool trame_de_l_ouverture(Fenetre* f) {
  auto marque = marque_peinte(f);
  if (!marque_attendue(f)) return f->label() != "pastille" || marque;
  return marque && *marque == (*apparition(f).ouverture & 0xffffffu);
}

// Runs `action` once the window is on screen (at once when it is).
void une_fois_montree(Fenetre* f, std::function<void()> action) {
  Apparition& a = apparition(f);
  if (a.a_l_ecran)
    action();
  else
    a.une_fois_montree.push_back(std::move(action));
}

// A window whose page has not painted what it was asked to show by then stays out of sight
// (its bare background would show, black or a flat disc) and comes once its page has: the
// page may be slow to load, or its load stalled until the load watch asks for it again. It is
// told visible and redrawn once more, in case its view took itself for hidden.
constexpr guint delai_apparition_ms = 2000;
// How often the view's frame is looked at while the window waits out of sight for it.
constexpr guint intervalle_trame_ms = 4;

void former_roue(Fenetre* roue, bool repeindre);

// The window out of sight comes to its place, with the view's last frame.
void venir_a_sa_place(Fenetre* f) {
  Apparition& a = apparition(f);
  GdkWindow* g = gtk_widget_get_window(f->widget());
  // The wheel's shape again, now that it is mapped: one set while it was hidden may not have
  // reached a compositor, which would show it in its last opening's shape (the rest of its new
  // buffer black).
  if (f->label() == "roue") former_roue(f, true);
  // The view's last frame into the whole window now, before the window moves on screen.
  if (g) gdk_window_invalidate_rect(g, nullptr, TRUE);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (g) gdk_window_process_updates(g, TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_set_data(G_OBJECT(f->widget()), "vireol-hors-vue", nullptr);
  if (a.place) f->deplacer(a.place->x, a.place->y);
  if (g) gdk_window_raise(g);
  annoncer_visible(f);
  a.a_l_ecran = true;
  annoncer_a_l_ecran(f, true);
  if (g_getenv("VIREOL_BANC_PRET")) {
    std::fprintf(stderr, "vireol: montrée %s\n", f->label().c_str());
    std::fflush(stderr);
  }
  auto suites = std::move(a.une_fois_montree);
  a.une_fois_montree.clear();
  for (auto& s : suites) s();
}

// Shown out of sight: marked so, and moved there first.
void montrer_hors_vue(Fenetre* f) {
  g_object_set_data(G_OBJECT(f->widget()), "vireol-hors-vue", GINT_TO_POINTER(1));
  // A window shown before would be mapped where it was last (the toolkit keeps that place):
  // the X window is moved too.
  f->deplacer(hors_vue, hors_vue);
  if (GdkWindow* g = gtk_widget_get_window(f->widget())) gdk_window_move(g, hors_vue, hors_vue);
  f->montrer();
  annoncer_visible(f);
}

// Looked at each few milliseconds until the view holds the page's frame (or the fallback
// places it), while `attendue` says the showing is still the one waited for.
void guetter_trame(Fenetre* f, const std::function<bool()>& attendue) {
  if (!attendue()) return;
  if (trame_de_l_ouverture(f)) {
    venir_a_sa_place(f);
    return;
  }
  auto* suite = new std::function<bool()>([f, attendue] {
    if (!attendue()) return false;
    if (!trame_de_l_ouverture(f)) return true;
    venir_a_sa_place(f);
    return false;
  });
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, intervalle_trame_ms,
      [](gpointer d) -> gboolean {
        return (*static_cast<std::function<bool()>*>(d))() ? G_SOURCE_CONTINUE
                                                           : G_SOURCE_REMOVE;
      },
      suite, [](gpointer d) { delete static_cast<std::function<bool()>*>(d); });
}

// The fallback: a page not painted in time leaves its window out of sight, said in the journal.
void repli_si_pas_peinte(Fenetre* f, const std::function<bool()>& attendue) {
  auto* rappel = new std::function<void()>([f, attendue] {
    if (!attendue()) return;
    journal(f->label() + " : page pas encore peinte, fenêtre gardée hors de vue");
    annoncer_visible(f);
    gtk_widget_queue_draw(f->widget());
  });
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, delai_apparition_ms,
      [](gpointer d) -> gboolean {
        (*static_cast<std::function<void()>*>(d))();
        return G_SOURCE_REMOVE;
      },
      rappel, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
}

// Shows the window out of sight (unless it is already, or on screen), then at its place once
// its page has painted, unless the window was shown or hidden again meanwhile.
void montrer_peinte(Fenetre* f) {
  if (apparition(f).a_l_ecran) return;
  uint64_t n = ++apparition(f).demande;
  if (!f->visible()) montrer_hors_vue(f);
  auto garde = f->garde();
  // Still the same showing, not yet on screen.
  std::function<bool()> attendue = [f, n, garde] {
    return !garde.expired() && apparition(f).demande == n && !apparition(f).a_l_ecran;
  };
  f->sur_chargement([f, attendue] {
    if (!attendue()) return;
    // The wheel's frame says which opening it holds: it is looked for at once, without waiting
    // for the page's animation frames.
    if (marque_attendue(f)) {
      guetter_trame(f, attendue);
      return;
    }
    f->evaluer(script_peinte, [f, attendue](Resultat<std::string, std::string>) {
      if (attendue()) guetter_trame(f, attendue);
    });
  });
  repli_si_pas_peinte(f, attendue);
}

void cacher_fenetre(Fenetre* f) {
  Apparition& a = apparition(f);
  ++a.demande;
  a.a_l_ecran = false;
  a.une_fois_montree.clear();
  annoncer_a_l_ecran(f, false);
  f->cacher();
}

PortsPlacement ports_placement(Application& app) {
  PortsPlacement p;
  p.existe = [&app](std::string_view l) { return app.fenetre(std::string(l)) != nullptr; };
  p.deplacer = [&app](std::string_view l, int32_t x, int32_t y) {
    if (Fenetre* f = app.fenetre(std::string(l))) {
      int s = f->facteur_echelle();
      Apparition& a = apparition(f);
      a.place = PositionEcran{logique(x, s), logique(y, s)};
      if (a.a_l_ecran) f->deplacer(a.place->x, a.place->y);
    }
  };
  p.montrer = [&app](std::string_view l) {
    if (Fenetre* f = app.fenetre(std::string(l))) montrer_peinte(f);
  };
  p.cacher = [&app](std::string_view l) {
    if (Fenetre* f = app.fenetre(std::string(l))) cacher_fenetre(f);
  };
  p.echelle = [&app](std::string_view l) -> std::optional<double> {
    if (Fenetre* f = app.fenetre(std::string(l))) return double(f->facteur_echelle());
    return std::nullopt;
  };
  p.hauteur = [&app](std::string_view l) -> std::optional<double> {
    if (Fenetre* f = app.fenetre(std::string(l))) return double(f->taille().hauteur);
    return std::nullopt;
  };
  p.moniteur_en = moniteur_en;
  p.moniteur_principal = moniteur_principal;
  p.mettre_a_jour_flou = [](const EtatRoue& e, double s) {
    mettre_a_jour_flou(flou_du_processus(), e, s);
  };
  // No blur without a compositor: the wheel is opaque then. The picture reaches the page
  // before the window shows (the same queue as the state).
  if (fenetre_flou() && ecran_composite()) {
    CalqueFlouPlace f;
    f.saisir = [&app](int32_t x, int32_t y, int32_t t) {
      if (auto image = fenetre_flou()->saisir(x, y, t))
        app.emettre_vers("roue", "roue://fond", encoder_image_flou(*image));
    };
    p.flou = std::move(f);
  }
  // The drop layer goes under the wheel once the wheel is on screen.
  if (auto depot = calque_depot_place()) {
    depot->placer = [&app, placer = depot->placer](int32_t x, int32_t y, int32_t t) {
      if (Fenetre* f = app.fenetre("roue")) une_fois_montree(f, [placer, x, y, t] { placer(x, y, t); });
    };
    p.depot = std::move(depot);
  }
  exiger_ports(ports_absents(p));
  return p;
}

// Hides the badge on the main loop (posted, never waited for: called under the badge lock).
std::function<void()> cacheur_pastille(Application& app) {
  return [&app] { app.sur_boucle([&app] { cacher_pastille(ports_placement(app)); }); };
}

}  // namespace

void ignorer_pointeur_roue(Application& app) {
  Fenetre* roue = app.fenetre("roue");
  if (!roue) return;
  suivre_composition_roue(app);
  // A short-lived overlay the program places itself, as a menu or a tooltip: no window manager
  // frames it, moves it (it paints out of sight before it shows) or stacks it under other
  // windows; it is raised each time it shows, and its shape is the one the screen shows.
  gtk_widget_realize(roue->widget());
  if (GdkWindow* g = gtk_widget_get_window(roue->widget())) gdk_window_set_override_redirect(g, TRUE);
  garder_visible_hors_vue(roue->widget());
  // The badge too: it is shown out of sight until its page has painted, where no window
  // manager may move it onto the screen.
  if (Fenetre* pastille = app.fenetre("pastille")) {
    gtk_widget_realize(pastille->widget());
    if (GdkWindow* g = gtk_widget_get_window(pastille->widget()))
      gdk_window_set_override_redirect(g, TRUE);
    garder_visible_hors_vue(pastille->widget());
  }
  // The wheel never takes the pointer: clicks reach what lies beneath, drags the drop layer.
  cairo_region_t* vide = cairo_region_create();
  gtk_widget_input_shape_combine_region(roue->widget(), vide);
  cairo_region_destroy(vide);
}

namespace {

// The blur's last clip (window pixels), main thread: the wheel window is cut to it while a
// compositor runs.
std::optional<DecoupeFlou>& decoupe_roue() {
  static std::optional<DecoupeFlou> d;
  return d;
}

// The clip the wheel window is cut to: what its page paints opaque. Without a compositor, its
// neutral disc, which grows with the blur's circle as the wheel opens (the whole disc would
// show as a flat plate around the growing wheel); a shape that grows there uncovers the screen
// beneath until the page paints. With a compositor and the blur, the blur's shape at its full
// size from the first frame of an opening: the page paints its blurred backdrop in the whole
// window at each frame and the wheel grows inside it. A shape that grew with the wheel would
// uncover, at each step, pixels no paint had reached, which a compositor shows as they are (a
// dark ring round the growing wheel) until the page's next frame.
DecoupeFlou decoupe_fenetre_roue(Fenetre* roue) {
  if (fenetre_flou() && decoupe_roue()) {
    if (ecran_composite()) {
      auto entiere = decoupe_entiere(flou_du_processus());
      if (entiere && entiere->contour != Contour::Aucune) return *entiere;
      return *decoupe_roue();
    }
    if (decoupe_roue()->contour == Contour::Cercle) return *decoupe_roue();
  }
  int32_t s = std::max(1, roue->facteur_echelle());
  return DecoupeFlou{Contour::Cercle, (150 - rayon_disque) * s, (150 - rayon_disque) * s,
                     (150 + rayon_disque) * s, (150 + rayon_disque) * s, 0, 0};
}

bool meme_forme(DecoupeFlou a, DecoupeFlou b) {
  a.generation = b.generation = 0;
  return a == b;
}

// Cuts the wheel window to its clip (its frame under a window manager takes the same shape).
// With `repeindre`, the view's last frame is drawn into the whole window at once after.
void former_roue(Fenetre* roue, bool repeindre) {
  GdkWindow* g = gtk_widget_get_window(roue->widget());
  if (!g) return;
  former_fenetre_x11(GDK_WINDOW_XDISPLAY(g), GDK_WINDOW_XID(g), decoupe_fenetre_roue(roue), false);
  if (repeindre) {
    gdk_window_invalidate_rect(g, nullptr, TRUE);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_process_updates(g, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gdk_display_flush(gdk_window_get_display(g));
  }
  suivre_forme_roue_depot(roue->widget());
}

}  // namespace

void suivre_composition_roue(Application& app) {
  // The window buffers of the web views take each new frame blended over the last one: a pixel
  // painted translucent keeps what was there before. Each page paints opaque what it shows and
  // its window is cut to that: the wheel to the blur's clip or its disc, the badge to its pill.
  // Again after each placement: the window may have set its own shape when mapped.
  if (Fenetre* roue = app.fenetre("roue")) {
    roue->sur_composition([roue] { former_roue(roue, false); });
    roue->sur_configuration([roue] { former_roue(roue, false); });
  }
  if (Fenetre* pastille = app.fenetre("pastille")) {
    auto former = [pastille] {
      GdkWindow* g = gtk_widget_get_window(pastille->widget());
      if (!g) return;
      // The pill: 244 wide, centred, 6 pixels of room above and below (pastille.css).
      TailleFenetre t = pastille->taille();
      cairo_region_t* r =
          region_arrondie((t.largeur - 244) / 2, 6, 244, std::max(1, t.hauteur - 12), 22);
      gdk_window_shape_combine_region(g, r, 0, 0);
      cairo_region_destroy(r);
    };
    pastille->sur_composition(former);
    pastille->sur_configuration(former);
  }
}

void creer_depot_roue(Application& app, const ExpediteurRoue& emetteur, EtatPartageRoue& partage) {
  partage_du_programme() = &partage;
  if (Fenetre* roue = app.fenetre("roue"))
    if (unsigned long id = creer_calque_depot(roue->widget(), emetteur))
      partage.fenetre_depot.store(id);
}

bool creer_flou_roue(Application& app) {
  bool flou = creer_calque_flou(flou_du_processus(), [&app]() -> std::optional<PortsFlou> {
    auto f = FlouRoueX11::creer();
    if (!f) return std::nullopt;
    fenetre_flou() = std::move(f);
    PortsFlou p;
    // The clip cuts the wheel window. Clips come from the wheel thread, the growth threads and
    // the card-size command: each is posted to the main loop, where one that a newer shape has
    // overtaken is dropped.
    p.appliquer_decoupe = [&app](const DecoupeFlou& d) {
      auto appliquer = [&app, d] {
        if (!fenetre_flou() || !decoupe_a_jour(flou_du_processus(), d) || d.contour == Contour::Aucune)
          return;
        Fenetre* roue = app.fenetre("roue");
        std::optional<DecoupeFlou> avant;
        if (roue && decoupe_roue()) avant = decoupe_fenetre_roue(roue);
        decoupe_roue() = d;
        // The growth's steps leave the window's shape as it is under a compositor.
        if (roue && !(avant && meme_forme(*avant, decoupe_fenetre_roue(roue)))) former_roue(roue, true);
      };
      if (app.sur_fil_principal())
        appliquer();
      else
        app.sur_boucle(appliquer);
    };
    return p;
  });
  return flou;
}

// The point the badge was last placed under (physical pixels) and the height it had then
// (logical); main thread only.
struct BadgePlace {
  std::optional<PointEcran> point;
  int hauteur = 0;
};
BadgePlace& badge_place() {
  static BadgePlace b;
  return b;
}

// The tool windows on screen, their frames included (physical pixels): the badge makes way for
// them, so that it never hides their buttons.
std::vector<RectanglePhysique> fenetres_outils_a_l_ecran(const Application& app) {
  std::vector<RectanglePhysique> r;
  for (const auto& label : app.labels()) {
    if (!label.starts_with("outil-")) continue;
    Fenetre* f = app.fenetre(label);
    if (!f || !f->visible()) continue;
    GdkWindow* g = gtk_widget_get_window(f->widget());
    if (!g) continue;
    GdkRectangle cadre{};
    gdk_window_get_frame_extents(g, &cadre);
    const int s = std::max(1, f->facteur_echelle());
    if (cadre.width <= 0 || cadre.height <= 0) continue;
    r.push_back(RectanglePhysique{cadre.x * s, cadre.y * s, uint32_t(cadre.width) * uint32_t(s),
                                  uint32_t(cadre.height) * uint32_t(s)});
  }
  return r;
}

void placer_badge(Application& app, int32_t x, int32_t y) {
  badge_place().point = PointEcran{x, y};
  if (Fenetre* f = app.fenetre("pastille")) badge_place().hauteur = f->taille().hauteur;
  placer_pastille(ports_placement(app), x, y, fenetres_outils_a_l_ecran(app));
}

void suivre_hauteur_pastille(Application& app) {
  Fenetre* pastille = app.fenetre("pastille");
  if (!pastille) return;
  // The page sizes its window to its pill: kept within the badge's limits, and placed again
  // under the same point so that a grown badge stays whole on the monitor.
  pastille->sur_configuration([&app, pastille] {
    TailleFenetre t = pastille->taille();
    int voulue = int(hauteur_pastille_placee(double(t.hauteur)));
    if (voulue != t.hauteur || t.largeur != int(largeur_pastille)) {
      pastille->definir_taille(int(largeur_pastille), voulue);
      return;
    }
    BadgePlace& b = badge_place();
    if (!pastille->visible() || !b.point || b.hauteur == t.hauteur) return;
    placer_badge(app, b.point->x, b.point->y);
  });
}

void brancher_bureau_roue(Application& app, PortsRoue& roue, PortsPastille& pastille) {
  roue.curseur = curseur_x11;
  roue.bouton_principal = bouton_principal_x11;
  roue.journal_sous_curseur = noter_sous_curseur_x11;
  roue.fichiers_glisses = [] { return fichiers_glisses_x11(); };
  roue.montrer_roue = [&app](const EtatRoue& etat, int32_t x, int32_t y) {
    std::optional<PlacementRoue> placement;
    app.sur_boucle_attendre([&] {
      if (Fenetre* f = app.fenetre("roue")) apparition(f).ouverture = etat.ouverture;
      placement = montrer_roue(ports_placement(app), etat, x, y);
    });
    return placement;
  };
  roue.cacher_roue = [&app](const EtatRoue& etat) {
    app.sur_boucle_attendre([&] { cacher_roue(ports_placement(app), etat); });
  };
  roue.mettre_a_jour_flou = [](const EtatRoue& etat, double echelle) {
    mettre_a_jour_flou(flou_du_processus(), etat, echelle);
  };
  pastille.placer_pastille = [&app](int32_t x, int32_t y) {
    app.sur_boucle([&app, x, y] { placer_badge(app, x, y); });
  };
  suivre_hauteur_pastille(app);
  pastille.cacher_pastille = cacheur_pastille(app);
}

void suivre_fenetre_outil(Application& app, Fenetre& fenetre) {
  fenetre.sur_configuration([&app] {
    Fenetre* pastille = app.fenetre("pastille");
    const BadgePlace& b = badge_place();
    if (pastille && pastille->visible() && b.point) placer_badge(app, b.point->x, b.point->y);
  });
}

void fermer_pastille_bureau(Application& app, uint64_t id) {
  PortsPastille p;
  p.cacher_pastille = cacheur_pastille(app);
  fermer_pastille(p, id);
}

}  // namespace vireol
