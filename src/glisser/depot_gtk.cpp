#include "glisser/depot_gtk.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cmath>

#include "glisser/depot.hpp"
#include "glisser/flou_x11.hpp"
#include "commun/journal.hpp"

namespace vireol {

namespace {

// What is being read from the drag source.
enum class Lecture { Rien, Entree, Depot };

// The drop layer: its window, the wheel window it covers, and the state of the current drag.
struct Depot {
  explicit Depot(ExpediteurRoue e) : calque(std::move(e)) {}
  CalqueDepot calque;
  GtkWidget* couche = nullptr;
  GtkWidget* roue = nullptr;
  // The drag whose file list was asked for at its first move.
  GdkDragContext* contexte = nullptr;
  Lecture lecture = Lecture::Rien;
  PositionDepot position;
  // A leave waiting for the main loop to be idle: GTK reports one just before each drop.
  guint depart = 0;
  // The ellipse the placement gave the layer (physical pixels of the wheel's square).
  std::optional<Ellipse> ellipse;
};

Depot* depot_actif = nullptr;

// The layer goes directly below the wheel window, which lets drags through (its input shape is
// empty), and takes no more than the wheel's own shape: wholly under the wheel's opaque pixels,
// it never shows, with or without a compositor (one that does not blend its alpha channel
// would show it black). Again once the wheel is mapped.
void ranger_sous_roue(Depot& depot) {
  GdkWindow* g = gtk_widget_get_window(depot.couche);
  GdkWindow* roue = depot.roue ? gtk_widget_get_window(depot.roue) : nullptr;
  if (!g || !roue || !gtk_widget_get_visible(depot.couche)) return;
  Display* d = GDK_WINDOW_XDISPLAY(g);
  if (Window haut = ancetre_sous_racine(d, GDK_WINDOW_XID(roue))) {
    XWindowChanges c{};
    c.sibling = haut;
    c.stack_mode = Below;
    gdk_x11_display_error_trap_push(gdk_window_get_display(g));
    XConfigureWindow(d, GDK_WINDOW_XID(g), CWSibling | CWStackMode, &c);
    gdk_x11_display_error_trap_pop_ignored(gdk_window_get_display(g));
  }
}

// The layer's shape: its ellipse within the wheel window's bounding shape (both at the same
// place), for what it shows and where drags find it.
void former_depot(Depot& depot) {
  GdkWindow* g = gtk_widget_get_window(depot.couche);
  GdkWindow* roue = depot.roue ? gtk_widget_get_window(depot.roue) : nullptr;
  if (!g || !depot.ellipse) return;
  Display* d = GDK_WINDOW_XDISPLAY(g);
  const Ellipse& e = *depot.ellipse;
  former_fenetre_x11(d, GDK_WINDOW_XID(g), DecoupeFlou{Contour::Cercle, e.gauche, e.haut, e.droite, e.bas, 0, 0},
                     true);
  if (!roue) return;
  gdk_x11_display_error_trap_push(gdk_window_get_display(g));
  for (int genre : {ShapeBounding, ShapeInput})
    XShapeCombineShape(d, GDK_WINDOW_XID(g), genre, 0, 0, GDK_WINDOW_XID(roue), ShapeBounding,
                       ShapeIntersect);
  gdk_x11_display_error_trap_pop_ignored(gdk_window_get_display(g));
  XFlush(d);
}

gboolean dessiner_transparent(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  return TRUE;
}

// A point of the layer (logical, relative to it) in physical pixels of the wheel's client area.
PositionDepot position_roue(Depot& d, int x, int y) {
  int rx = x, ry = y, ox = 0, oy = 0;
  if (GdkWindow* g = gtk_widget_get_window(d.couche)) gdk_window_get_root_coords(g, x, y, &rx, &ry);
  if (GdkWindow* g = gtk_widget_get_window(d.roue)) gdk_window_get_origin(g, &ox, &oy);
  int s = gtk_widget_get_scale_factor(d.roue);
  return PositionDepot{double(rx - ox) * s, double(ry - oy) * s};
}

GdkDragAction action(EffetDepot e) { return e == EffetDepot::Copie ? GDK_ACTION_COPY : GdkDragAction(0); }

std::optional<std::vector<std::string>> lire_selection(GtkSelectionData* donnees) {
  gint n = donnees ? gtk_selection_data_get_length(donnees) : -1;
  if (n < 0) return std::nullopt;
  const guchar* octets = gtk_selection_data_get_data(donnees);
  return lire_liste_uri(std::string_view(reinterpret_cast<const char*>(octets), size_t(n)));
}

void partir(Depot& d) {
  if (d.depart) {
    g_source_remove(d.depart);
    d.depart = 0;
  }
  d.contexte = nullptr;
  d.lecture = Lecture::Rien;
  d.calque.quitter();
}

gboolean sur_mouvement(GtkWidget* w, GdkDragContext* ctx, gint x, gint y, guint temps, gpointer p) {
  auto& d = *static_cast<Depot*>(p);
  if (d.depart) {
    // The same drag came back before the leave took effect: it never left. Another drag: the
    // first one did leave.
    if (ctx == d.contexte) {
      g_source_remove(d.depart);
      d.depart = 0;
    } else {
      partir(d);
    }
  }
  d.position = position_roue(d, x, y);
  if (ctx != d.contexte) {
    d.contexte = ctx;
    GdkAtom cible = gtk_drag_dest_find_target(w, ctx, nullptr);
    if (cible == GDK_NONE) {
      d.lecture = Lecture::Rien;
      gdk_drag_status(ctx, action(d.calque.entrer(std::nullopt, d.position)), temps);
      return TRUE;
    }
    // The status is answered once the list has arrived.
    d.lecture = Lecture::Entree;
    gtk_drag_get_data(w, ctx, cible, temps);
    return TRUE;
  }
  if (d.lecture == Lecture::Entree) return TRUE;
  gdk_drag_status(ctx, action(d.calque.survoler(d.position)), temps);
  return TRUE;
}

void sur_donnees(GtkWidget*, GdkDragContext* ctx, gint, gint, GtkSelectionData* donnees, guint,
                 guint temps, gpointer p) {
  auto& d = *static_cast<Depot*>(p);
  Lecture lecture = d.lecture;
  d.lecture = Lecture::Rien;
  if (lecture == Lecture::Entree && ctx == d.contexte) {
    gdk_drag_status(ctx, action(d.calque.entrer(lire_selection(donnees), d.position)), temps);
  } else if (lecture == Lecture::Depot) {
    EffetDepot e = d.calque.finir_depot(lire_selection(donnees), d.position);
    gtk_drag_finish(ctx, e == EffetDepot::Copie, FALSE, temps);
  }
}

void sur_depart(GtkWidget*, GdkDragContext*, guint, gpointer p) {
  auto& d = *static_cast<Depot*>(p);
  if (d.depart) return;
  d.depart = g_idle_add(
      [](gpointer donnees) -> gboolean {
        auto& depot = *static_cast<Depot*>(donnees);
        depot.depart = 0;
        partir(depot);
        return G_SOURCE_REMOVE;
      },
      p);
}

gboolean sur_depot(GtkWidget* w, GdkDragContext* ctx, gint x, gint y, guint temps, gpointer p) {
  auto& d = *static_cast<Depot*>(p);
  if (d.depart) {
    g_source_remove(d.depart);
    d.depart = 0;
  }
  d.position = position_roue(d, x, y);
  d.contexte = nullptr;
  d.lecture = Lecture::Rien;
  if (!d.calque.commencer_depot()) {
    gtk_drag_finish(ctx, FALSE, FALSE, temps);
    return TRUE;
  }
  GdkAtom cible = gtk_drag_dest_find_target(w, ctx, nullptr);
  if (cible == GDK_NONE) {
    d.calque.finir_depot(std::nullopt, d.position);
    gtk_drag_finish(ctx, FALSE, FALSE, temps);
    return TRUE;
  }
  d.lecture = Lecture::Depot;
  gtk_drag_get_data(w, ctx, cible, temps);
  return TRUE;
}

}  // namespace

Resultat<GtkWidget*, std::string> creer_fenetre_calque(const std::string& classe, bool prend_focus) {
  GtkWidget* w = gtk_window_new(GTK_WINDOW_POPUP);
  if (!w) return echec(std::string("fenêtre impossible à créer"));
  auto* f = GTK_WINDOW(w);
  gtk_window_set_title(f, "Vireol");
  gtk_window_set_keep_above(f, TRUE);
  gtk_window_set_skip_taskbar_hint(f, TRUE);
  gtk_window_set_skip_pager_hint(f, TRUE);
  gtk_window_set_accept_focus(f, prend_focus);
  gtk_window_set_focus_on_map(f, prend_focus);
  if (GdkVisual* v = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w))) gtk_widget_set_visual(w, v);
  gtk_widget_set_app_paintable(w, TRUE);
  g_signal_connect(w, "draw", G_CALLBACK(dessiner_transparent), nullptr);
  gtk_window_set_default_size(f, 1, 1);
  gtk_window_move(f, 0, 0);
  gtk_widget_realize(w);
  GdkWindow* g = gtk_widget_get_window(w);
  if (!g || !GDK_IS_X11_WINDOW(g)) {
    gtk_widget_destroy(w);
    return echec(std::string("fenêtre sans identifiant X11"));
  }
  Display* d = GDK_WINDOW_XDISPLAY(g);
  XClassHint indice{const_cast<char*>("vireol"), const_cast<char*>(classe.c_str())};
  XSetClassHint(d, GDK_WINDOW_XID(g), &indice);
  // Seen at once by other clients, not at the next turn of the main loop.
  XFlush(d);
  return w;
}

unsigned long creer_calque_depot(GtkWidget* fenetre_roue, ExpediteurRoue emetteur) {
  if (!fenetre_roue) return 0;
  auto couche = creer_fenetre_calque("VireolDepotRoue", false);
  if (!couche.ok()) {
    journal("calque de dépôt impossible à créer");
    return 0;
  }
  // Lives as long as the program.
  auto* d = new Depot(std::move(emetteur));
  d->couche = couche.valeur();
  d->roue = fenetre_roue;
  // The layer outlives a wheel window destroyed before the program ends (a test's shell).
  g_object_add_weak_pointer(G_OBJECT(fenetre_roue), reinterpret_cast<gpointer*>(&d->roue));
  static const GtkTargetEntry cibles[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_dest_set(d->couche, GtkDestDefaults(0), cibles, 1, GDK_ACTION_COPY);
  g_signal_connect(d->couche, "drag-motion", G_CALLBACK(sur_mouvement), d);
  g_signal_connect(d->couche, "drag-data-received", G_CALLBACK(sur_donnees), d);
  g_signal_connect(d->couche, "drag-leave", G_CALLBACK(sur_depart), d);
  g_signal_connect(d->couche, "drag-drop", G_CALLBACK(sur_depot), d);
  journal("calque de dépôt : branché");
  g_signal_connect(fenetre_roue, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                     ranger_sous_roue(*static_cast<Depot*>(p));
                     // The window manager may restack the wheel's frame just after.
                     g_timeout_add(60, +[](gpointer donnees) -> gboolean {
                       ranger_sous_roue(*static_cast<Depot*>(donnees));
                       return G_SOURCE_REMOVE;
                     }, p);
                     return FALSE;
                   }),
                   d);
  depot_actif = d;
  return GDK_WINDOW_XID(gtk_widget_get_window(d->couche));
}

// A drag's source looks for the window under the pointer only when the pointer moves, and
// enters a window (sending its files) only when it differs from the last one it found: the
// layer that comes under a pointer held still is entered late, and a layer shown again in the
// same drag (by a source that goes on after Esc) never again, the source taking it for the
// window it is still over while the layer forgot the drag when hidden. So during a drag, each
// time the layer is shown or hidden, the pointer is moved by one pixel and back: the source
// leaves the hidden layer, and enters the shown one at once.
void relancer_la_source(Display* d) {
  if (XGetSelectionOwner(d, XInternAtom(d, "XdndSelection", False)) == 0) return;
  Window racine = 0, enfant = 0;
  int rx = 0, ry = 0, x = 0, y = 0;
  unsigned int masque = 0;
  if (!XQueryPointer(d, DefaultRootWindow(d), &racine, &enfant, &rx, &ry, &x, &y, &masque) ||
      !(masque & (Button1Mask | Button3Mask)))
    return;
  XWarpPointer(d, 0, 0, 0, 0, 0, 0, 1, 0);
  XWarpPointer(d, 0, 0, 0, 0, 0, 0, -1, 0);
  XFlush(d);
}

std::optional<CalqueDepotPlace> calque_depot_place() {
  if (!depot_actif) return std::nullopt;
  CalqueDepotPlace p;
  p.decouper = [](Ellipse e) {
    depot_actif->ellipse = e;
    former_depot(*depot_actif);
  };
  p.placer = [](int32_t x, int32_t y, int32_t taille) {
    auto* f = GTK_WINDOW(depot_actif->couche);
    int s = std::max(1, gtk_widget_get_scale_factor(depot_actif->couche));
    gtk_window_move(f, int(std::floor(double(x) / s)), int(std::floor(double(y) / s)));
    gtk_window_resize(f, std::max(1, taille / s), std::max(1, taille / s));
    gtk_widget_show(depot_actif->couche);
    // Its shape again once mapped: a compositor may keep the one it had when last shown.
    former_depot(*depot_actif);
    ranger_sous_roue(*depot_actif);
    if (GdkWindow* g = gtk_widget_get_window(depot_actif->couche)) relancer_la_source(GDK_WINDOW_XDISPLAY(g));
  };
  p.cacher = [] {
    gtk_widget_hide(depot_actif->couche);
    if (GdkWindow* g = gtk_widget_get_window(depot_actif->couche)) relancer_la_source(GDK_WINDOW_XDISPLAY(g));
  };
  return p;
}

void suivre_forme_roue_depot(GtkWidget* fenetre_roue) {
  if (depot_actif && fenetre_roue && depot_actif->roue == fenetre_roue) former_depot(*depot_actif);
}

}  // namespace vireol
