#include "fenetres_x11.hpp"

#include <X11/Xlib.h>

namespace vireol::tests {

namespace {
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
  XSync(d, False);
  XSetErrorHandler(avant);
  XCloseDisplay(d);
  return r;
}

}  // namespace vireol::tests
