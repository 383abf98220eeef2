import re
R='/work/wt/reglages/'
p=R+'src/coquille/coquille.hpp'
s=open(p).read()
a='''  // The X11 window id (0 until the window is realised).
  unsigned long poignee_native() const;
'''
b='''  // The X11 window id (0 until the window is realised).
  unsigned long poignee_native() const;
  // The monitor that holds the window, if any (logical pixels).
  std::optional<Moniteur> moniteur() const;
  // Called on the main loop after each change of the window's position or size.
  void sur_configuration(std::function<void()> rappel);
'''
assert a in s; s=s.replace(a,b)
a='''  WebKitUserContentManager* contenu_ = nullptr;
};'''
b='''  WebKitUserContentManager* contenu_ = nullptr;
  std::vector<std::function<void()>> configurations_;
  int config_x_ = -1, config_y_ = -1, config_l_ = -1, config_h_ = -1;
};'''
assert a in s; s=s.replace(a,b)
a='''  std::optional<Moniteur> moniteur_en(int x, int y) const;
'''
b='''  std::optional<Moniteur> moniteur_en(int x, int y) const;
  // The pointer's position on the screen (logical pixels), if known.
  std::optional<PositionEcran> position_pointeur() const;
  // Whether the physical first button is down, whatever the pointer mapping (a left-handed
  // mapping makes it logical button 3).
  bool bouton_physique_enfonce() const;
'''
assert a in s; s=s.replace(a,b)
open(p,'w').write(s)

p=R+'src/coquille/coquille.cpp'
s=open(p).read()
a='''void Fenetre::evaluer('''
b='''std::optional<Moniteur> Fenetre::moniteur() const {
  GdkWindow* g = gtk_widget_get_window(fenetre_);
  if (!g) return std::nullopt;
  GdkMonitor* m = gdk_display_get_monitor_at_window(gtk_widget_get_display(fenetre_), g);
  if (!m) return std::nullopt;
  GdkRectangle r;
  gdk_monitor_get_geometry(m, &r);
  return Moniteur{r.x, r.y, r.width, r.height, gdk_monitor_get_scale_factor(m)};
}

void Fenetre::sur_configuration(std::function<void()> rappel) {
  configurations_.push_back(std::move(rappel));
}

void Fenetre::evaluer('''
assert a in s; s=s.replace(a,b,1)
a='''  g_signal_connect(fp->fenetre_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {'''
b='''  g_signal_connect(fp->fenetre_, "configure-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventConfigure*, gpointer d) -> gboolean {
                     auto* fen = static_cast<Fenetre*>(d);
                     if (fen->configurations_.empty()) return FALSE;
                     PositionEcran p = fen->position();
                     TailleFenetre t = fen->taille();
                     if (p.x == fen->config_x_ && p.y == fen->config_y_ &&
                         t.largeur == fen->config_l_ && t.hauteur == fen->config_h_)
                       return FALSE;
                     fen->config_x_ = p.x;
                     fen->config_y_ = p.y;
                     fen->config_l_ = t.largeur;
                     fen->config_h_ = t.hauteur;
                     for (const auto& rappel : fen->configurations_) rappel();
                     return FALSE;
                   }),
                   fp);
  g_signal_connect(fp->fenetre_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {'''
assert a in s; s=s.replace(a,b,1)
a='''void Application::recevoir_message('''
b='''std::optional<PositionEcran> Application::position_pointeur() const {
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

void Application::recevoir_message('''
assert a in s; s=s.replace(a,b,1)
open(p,'w').write(s)
