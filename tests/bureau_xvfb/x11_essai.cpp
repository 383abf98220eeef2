/*
 * Drives an X server for tests and reads back what it shows. Free functions stage a desktop
 * (compositing owner, striped background, work area, pointer input), while others query stacking,
 * shapes and pixels, and a class plays the source side of a drag and drop. They all share one
 * display connection, so opening it must succeed before anything else is called. Functions that
 * change server state end with XSync, so the server has processed their requests on return. Drag
 * replies arrive as events and are seen once the event pump runs.
 */
#include "x11_essai.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

namespace vireol::essai {

namespace {

Display* d = nullptr;

Window racine() { return DefaultRootWindow(d); }

}  // namespace

bool ouvrir() {
  if (!d) d = XOpenDisplay(nullptr);
  return d != nullptr;
}

// Created on first use and kept when compositing is turned off, so turning it on again reuses the
// same selection owner.
static Window proprietaire_cm = 0;

// The selection name carries the screen number: screen 0 gives _NET_WM_CM_S0.
static Atom selection_cm() {
  std::string nom = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
  return XInternAtom(d, nom.c_str(), False);
}

// Automatic redirection leaves the server to paint the redirected windows on screen, so no drawing
// is needed here. Owning the selection is what tells clients that a compositor is present.
void rediriger_composite() {
  XCompositeRedirectSubwindows(d, racine(), CompositeRedirectAutomatic);
  if (!proprietaire_cm) proprietaire_cm = XCreateSimpleWindow(d, racine(), -10, -10, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d, selection_cm(), proprietaire_cm, CurrentTime);
  XSync(d, False);
}

bool selection_prise(const std::string& nom) {
  return XGetSelectionOwner(d, XInternAtom(d, nom.c_str(), False)) != None;
}

// The update mode must match the one used to redirect, or the server rejects the request. Call it
// after rediriger_composite.
void sans_composite() {
  XCompositeUnredirectSubwindows(d, racine(), CompositeRedirectAutomatic);
  XSetSelectionOwner(d, selection_cm(), None, CurrentTime);
  XSync(d, False);
}

// Covers the screen with vertical stripes, giving tests a known background. bande must be positive
// because it is both the step and the divisor. With bande = 10, columns 0-9 are black, 10-19
// white, 20-29 black.
unsigned long creer_rayures(int bande) {
  int ecran = DefaultScreen(d);
  int l = DisplayWidth(d, ecran), h = DisplayHeight(d, ecran);
  XSetWindowAttributes a{};
  // Keeps a window manager from moving, framing or resizing the window.
  a.override_redirect = True;
  Pixmap fond = XCreatePixmap(d, racine(), l, h, DefaultDepth(d, ecran));
  GC gc = XCreateGC(d, fond, 0, nullptr);
  for (int x = 0; x < l; x += bande) {
    XSetForeground(d, gc, (x / bande) % 2 ? WhitePixel(d, ecran) : BlackPixel(d, ecran));
    XFillRectangle(d, fond, gc, x, 0, bande, h);
  }
  XFreeGC(d, gc);
  a.background_pixmap = fond;
  Window w = XCreateWindow(d, racine(), 0, 0, l, h, 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWOverrideRedirect | CWBackPixmap, &a);
  XClassHint classe{const_cast<char*>("rayures"), const_cast<char*>("RayuresTest")};
  XSetClassHint(d, w, &classe);
  XMapWindow(d, w);
  XSync(d, False);
  return w;
}

// Publishes on the root the properties a window manager would set, with panneau pixels reserved at
// the bottom. On a 1920x1080 screen, panneau = 40 gives a work area of 0, 0, 1920, 1040.
void faux_panneau(int panneau) {
  int ecran = DefaultScreen(d);
  long l = DisplayWidth(d, ecran), h = DisplayHeight(d, ecran);
  Window gestionnaire = XCreateSimpleWindow(d, racine(), -10, -10, 1, 1, 0, 0, 0);
  Atom verif = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  // The check window must carry the property pointing to itself as well as being named on the
  // root; clients compare both to detect a live manager.
  XChangeProperty(d, gestionnaire, verif, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&gestionnaire), 1);
  XChangeProperty(d, racine(), verif, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&gestionnaire), 1);
  Atom zone = XInternAtom(d, "_NET_WORKAREA", False);
  XChangeProperty(d, racine(), XInternAtom(d, "_NET_SUPPORTED", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&zone), 1);
  // Xlib takes format 32 property data as an array of C long, even where long is 64 bits, so int
  // would not do here.
  long valeurs[4] = {0, 0, l, h - panneau};
  XChangeProperty(d, racine(), zone, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(valeurs), 4);
  XSync(d, False);
}

void retirer_panneau() {
  for (const char* nom : {"_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_WORKAREA"})
    XDeleteProperty(d, racine(), XInternAtom(d, nom, False));
  XSync(d, False);
}

// Climbs the parents until one is a direct child of the root, which is the frame if a window
// manager reparented the window. The root itself has no parent, so it yields 0, as does a chain
// longer than 64 levels.
unsigned long haut_niveau(unsigned long fenetre) {
  Window w = fenetre;
  for (int i = 0; w && i < 64; ++i) {
    Window r = 0, parent = 0, *enfants = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &r, &parent, &enfants, &n)) return 0;
    if (enfants) XFree(enfants);
    if (parent == r) return w;
    w = parent;
  }
  return 0;
}

// Direct children of the root in stacking order, bottom first, so the last element is the topmost.
// Unmapped windows are included.
std::vector<unsigned long> pile() {
  Window r = 0, parent = 0, *enfants = nullptr;
  unsigned int n = 0;
  std::vector<unsigned long> v;
  if (!XQueryTree(d, racine(), &r, &parent, &enfants, &n)) return v;
  v.assign(enfants, enfants + n);
  if (enfants) XFree(enfants);
  return v;
}

// Keeps the bottom-to-top order of pile. Only direct children of the root are examined, so a
// client inside a frame is not found by its own class.
std::vector<unsigned long> fenetres_de_classe(const std::string& classe) {
  std::vector<unsigned long> v;
  for (unsigned long w : pile()) {
    XClassHint c{};
    if (!XGetClassHint(d, w, &c)) continue;
    if (c.res_class && classe == c.res_class) v.push_back(w);
    if (c.res_name) XFree(c.res_name);
    if (c.res_class) XFree(c.res_class);
  }
  return v;
}

std::optional<Geometrie> geometrie(unsigned long fenetre) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, fenetre, &a)) return std::nullopt;
  int x = 0, y = 0;
  Window enfant = 0;
  // The attributes give a position relative to the parent; translating the window's origin gives
  // root coordinates whatever the nesting.
  XTranslateCoordinates(d, fenetre, racine(), 0, 0, &x, &y, &enfant);
  return Geometrie{x, y, a.width, a.height, a.map_state == IsViewable};
}

// Bounding box of the bounding shape, relative to the window's origin. A window with no bounding
// shape set gives nullopt, whereas rectangles_forme reports its default rectangle.
std::optional<Geometrie> etendue_forme(unsigned long fenetre) {
  Bool forme = False, decoupe = False;
  int bx = 0, by = 0, cx = 0, cy = 0;
  unsigned int bl = 0, bh = 0, cl = 0, ch = 0;
  if (!XShapeQueryExtents(d, fenetre, &forme, &bx, &by, &bl, &bh, &decoupe, &cx, &cy, &cl, &ch) ||
      !forme)
    return std::nullopt;
  return Geometrie{bx, by, int(bl), int(bh), true};
}

std::vector<Geometrie> rectangles_forme(unsigned long fenetre) {
  int n = 0, ordre = 0;
  XRectangle* r = XShapeGetRectangles(d, fenetre, ShapeBounding, &n, &ordre);
  std::vector<Geometrie> v;
  for (int i = 0; r && i < n; ++i) v.push_back(Geometrie{r[i].x, r[i].y, r[i].width, r[i].height, true});
  if (r) XFree(r);
  return v;
}

// x and y are relative to the window. Right and bottom edges are excluded: a rectangle at x = 10
// of width 5 contains 10 to 14.
bool dans_forme(unsigned long fenetre, int x, int y) {
  for (const Geometrie& g : rectangles_forme(fenetre))
    if (x >= g.x && x < g.x + g.largeur && y >= g.y && y < g.y + g.hauteur) return true;
  return false;
}

// Zero means an empty input shape, so pointer events pass through the window. A window with no
// input shape set counts as 1.
int rectangles_entree(unsigned long fenetre) {
  int n = 0, ordre = 0;
  XRectangle* r = XShapeGetRectangles(d, fenetre, ShapeInput, &n, &ordre);
  if (r) XFree(r);
  return n;
}


// Reads one row as ARGB. No error handler is installed here, so the window must be viewable and
// the row must lie inside it and on the screen.
std::vector<uint32_t> rangee(unsigned long fenetre, int y) {
  std::vector<uint32_t> v;
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, fenetre, &a)) return v;
  XImage* image = XGetImage(d, fenetre, 0, y, a.width, 1, AllPlanes, ZPixmap);
  if (!image) return v;
  for (int x = 0; x < a.width; ++x) {
    auto p = static_cast<uint32_t>(XGetPixel(image, x, 0));
    // Only depth 32 carries alpha; other depths are made opaque so that values compare alike.
    v.push_back(a.depth == 32 ? p : (p | 0xff000000u));
  }
  XDestroyImage(image);
  return v;
}

std::vector<std::vector<uint32_t>> zone(unsigned long fenetre, int x, int y, int largeur, int hauteur) {
  std::vector<std::vector<uint32_t>> v;
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, fenetre, &a)) return v;
  // The window may go (or leave the screen) between two reads: that read gives nothing.
  XSync(d, False);
  // The handler applies to the whole process. The sync before it delivers earlier errors to the
  // previous handler, and the one after the read collects this read's errors before that handler
  // returns.
  auto avant = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XImage* image = XGetImage(d, fenetre, x, y, largeur, hauteur, AllPlanes, ZPixmap);
  XSync(d, False);
  XSetErrorHandler(avant);
  if (!image) return v;
  for (int j = 0; j < hauteur; ++j) {
    auto& ligne = v.emplace_back();
    for (int i = 0; i < largeur; ++i) {
      auto p = static_cast<uint32_t>(XGetPixel(image, i, j));
      ligne.push_back(a.depth == 32 ? p : (p | 0xff000000u));
    }
  }
  XDestroyImage(image);
  return v;
}

std::vector<int> rangee_rouge(unsigned long fenetre, int y) {
  std::vector<int> v;
  // Red sits in bits 16 to 23: 0xff8040c0 gives 0x80, or 128.
  for (uint32_t p : rangee(fenetre, y)) v.push_back(int(p >> 16 & 0xff));
  return v;
}

// Returns RGB without alpha. A failed read gives 0, the same value as black.
uint32_t pixel_ecran(int x, int y) {
  XImage* image = XGetImage(d, racine(), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  auto p = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xffffffu;
  XDestroyImage(image);
  return p;
}

std::vector<std::vector<uint32_t>> zone_ecran(int x, int y, int largeur, int hauteur) {
  return zone(racine(), x, y, largeur, hauteur);
}

void deplacer_pointeur(int x, int y) {
  XWarpPointer(d, None, racine(), 0, 0, 0, 0, x, y);
  XSync(d, False);
}

// Acts at the current pointer position, so call deplacer_pointeur first, and pair each press with
// a release.
void bouton_1(bool enfonce) {
  XTestFakeButtonEvent(d, 1, enfonce, CurrentTime);
  XSync(d, False);
}

namespace {
Atom atome(const char* nom) { return XInternAtom(d, nom, False); }
}  // namespace

SourceXdnd::SourceXdnd(std::vector<std::string> types, std::string donnees)
    : types_(std::move(types)), donnees_(std::move(donnees)) {
  fenetre_ = XCreateSimpleWindow(d, racine(), -10, -10, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d, atome("XdndSelection"), fenetre_, CurrentTime);
  XSync(d, False);
}

// Destroying the window also makes the server release its ownership of XdndSelection.
SourceXdnd::~SourceXdnd() {
  XDestroyWindow(d, fenetre_);
  XSync(d, False);
}

unsigned long SourceXdnd::cible_sous(int x, int y) const {
  int dx = 0, dy = 0;
  Window enfant = 0;
  // Translating from root to root leaves the coordinates unchanged; the call serves to obtain the
  // mapped top-level window under the point.
  XTranslateCoordinates(d, racine(), racine(), x, y, &dx, &dy, &enfant);
  if (!enfant) return 0;
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, reste = 0;
  unsigned char* valeur = nullptr;
  // A missing property still returns Success, with zero items, hence the test on n.
  bool conscient = XGetWindowProperty(d, enfant, atome("XdndAware"), 0, 1, False, AnyPropertyType,
                                      &type, &format, &n, &reste, &valeur) == Success &&
                   n == 1;
  if (valeur) XFree(valeur);
  return conscient ? enfant : 0;
}

void SourceXdnd::envoyer(const char* type, long l1, long l2, long l3, long l4) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = cible_;
  e.xclient.message_type = atome(type);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(fenetre_);
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(d, cible_, False, NoEventMask, &e);
  XSync(d, False);
}

// Sets the target for the messages that follow, so it comes before position, deposer and quitter.
// At most three types are announced, and unused slots stay 0. The protocol version, 5, goes in the
// top byte.
void SourceXdnd::entrer(unsigned long cible) {
  cible_ = cible;
  long t[3] = {0, 0, 0};
  for (size_t i = 0; i < types_.size() && i < 3; ++i) t[i] = static_cast<long>(atome(types_[i].c_str()));
  statut.reset();
  fini.reset();
  envoyer("XdndEnter", 5L << 24, t[0], t[1], t[2]);
}

void SourceXdnd::position(int x, int y) {
  statut.reset();
  // Packs root coordinates into one value: x = 300, y = 200 gives 19661000. The mask stops a
  // negative y from overwriting the x half.
  envoyer("XdndPosition", 0, (long(x) << 16) | (y & 0xffff), CurrentTime,
          static_cast<long>(atome("XdndActionCopy")));
}

void SourceXdnd::deposer() { envoyer("XdndDrop", 0, CurrentTime, 0, 0); }

void SourceXdnd::quitter() { envoyer("XdndLeave", 0, 0, 0, 0); }

// Handles what is already pending and returns without waiting, so a test calls it repeatedly until
// statut or fini is set. Other events on the connection are consumed and dropped.
void SourceXdnd::traiter() {
  while (XPending(d)) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == ClientMessage && e.xclient.window == fenetre_) {
      if (e.xclient.message_type == atome("XdndStatus")) {
        statut = (e.xclient.data.l[1] & 1) != 0;
        copie = static_cast<Atom>(e.xclient.data.l[4]) == atome("XdndActionCopy");
      } else if (e.xclient.message_type == atome("XdndFinished")) {
        fini = (e.xclient.data.l[1] & 1) != 0;
      }
    } else if (e.type == SelectionRequest && e.xselectionrequest.owner == fenetre_) {
      auto& r = e.xselectionrequest;
      XEvent reponse{};
      reponse.xselection.type = SelectionNotify;
      reponse.xselection.requestor = r.requestor;
      reponse.xselection.selection = r.selection;
      reponse.xselection.target = r.target;
      reponse.xselection.time = r.time;
      // None means refusal and stays in place unless the request is for the first type, the one
      // donnees_ is served as. The requestor gets an answer either way.
      reponse.xselection.property = None;
      if (!types_.empty() && r.target == atome(types_[0].c_str())) {
        ++demandes;
        XChangeProperty(d, r.requestor, r.property, r.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(donnees_.data()),
                        static_cast<int>(donnees_.size()));
        reponse.xselection.property = r.property;
      }
      XSendEvent(d, r.requestor, False, NoEventMask, &reponse);
      XSync(d, False);
    }
  }
}

}  // namespace vireol::essai
