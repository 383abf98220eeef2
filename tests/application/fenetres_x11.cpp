/*
 * Looks at the screen, and moves the pointer, through an X connection that each call opens for
 * itself and closes before returning, so calls need no order between them. When no display opens,
 * the result is an empty vector, 0 or false, and the pointer stays put. The window searches walk
 * the root window's direct children under a temporary error handler, which Xlib keeps for the
 * whole process, not per connection.
 */
#include "fenetres_x11.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vireol::tests {

namespace {
// Xlib's default handler ends the process on a protocol error; returning from this one lets the
// failed call report zero to its caller.
int ignorer(Display*, XErrorEvent*) { return 0; }
}  // namespace

std::vector<std::tuple<int, int, bool>> fenetres_nommees(const std::string& nom) {
  std::vector<std::tuple<int, int, bool>> r;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return r;
  // A window listed may be gone by the time it is read (the program makes and drops windows
  // while it starts): such an error leaves that window out instead of ending the test.
  auto avant = XSetErrorHandler(ignorer);
  Window racine, parent, *enfants = nullptr;
  unsigned n = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &racine, &parent, &enfants, &n)) {
    for (unsigned i = 0; i < n; ++i) {
      char* texte = nullptr;
      XWindowAttributes a;
      if (XFetchName(d, enfants[i], &texte) && texte) {
        if (nom == texte && XGetWindowAttributes(d, enfants[i], &a))
          r.emplace_back(a.width, a.height, a.map_state == IsViewable);
        XFree(texte);
      }
    }
    if (enfants) XFree(enfants);
  }
  // Errors still on their way must reach ignorer before the previous handler is put back.
  XSync(d, False);
  XSetErrorHandler(avant);
  XCloseDisplay(d);
  return r;
}

std::vector<uint32_t> pixels_ecran(int x, int y, int largeur, int hauteur) {
  std::vector<uint32_t> r;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return r;
  if (XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, largeur, hauteur, AllPlanes, ZPixmap)) {
    r.reserve(size_t(largeur) * hauteur);
    // Row by row: pixel (i, j) lands at index j * largeur + i, so (3, 2) in a box 10 wide is at
    // 23.
    for (int j = 0; j < hauteur; ++j)
      for (int i = 0; i < largeur; ++i) r.push_back(uint32_t(XGetPixel(image, i, j)) & 0xffffffu);
    XDestroyImage(image);
  }
  XCloseDisplay(d);
  return r;
}

int fenetres_visibles_en(int x, int y) {
  int n = 0;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return n;
  auto avant = XSetErrorHandler(ignorer);
  Window racine, parent, *enfants = nullptr;
  unsigned nombre = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &racine, &parent, &enfants, &nombre)) {
    for (unsigned i = 0; i < nombre; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, enfants[i], &a) && a.map_state == IsViewable && a.x == x && a.y == y) ++n;
    }
    if (enfants) XFree(enfants);
  }
  XSync(d, False);
  XSetErrorHandler(avant);
  XCloseDisplay(d);
  return n;
}

void placer_pointeur(int x, int y) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
  XSync(d, False);
  XCloseDisplay(d);
}

bool selection_prise(const std::string& nom) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  // With False the atom is created if the name is new, and a selection nobody has claimed then
  // reads as None.
  bool prise = XGetSelectionOwner(d, XInternAtom(d, nom.c_str(), False)) != None;
  XCloseDisplay(d);
  return prise;
}

}  // namespace vireol::tests
