/*
 * Cuts X11 windows to the blur's clip and captures the blurred picture of a screen square. A clip
 * becomes one-pixel-high rectangles that the Shape extension takes as the window's outline; a
 * capture goes from the root window through `flouter_image` to `echantillonner`. The functions
 * that send requests hold a `Piege` meanwhile, so a window that vanishes does not end the program
 * through an X error.
 */
#include "glisser/flou_x11.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vireol {

namespace {

Display* dpy(void* a) { return static_cast<Display*>(a); }

// The clip as rows of rectangles, top to bottom: a circle (an ellipse in the clip's box), or a
// card whose corners are quarter circles of half the `rayon` diameter.
std::vector<XRectangle> lignes_decoupe(const DecoupeFlou& d) {
  std::vector<XRectangle> lignes;
  int32_t l = d.droite - d.gauche, h = d.bas - d.haut;
  // An empty clip gives no rows; larger sides would not fit the 16-bit sizes of `XRectangle`.
  if (l <= 0 || h <= 0 || l > 65535 || h > 65535) return lignes;
  double cx = (d.gauche + d.droite) * 0.5, cy = (d.haut + d.bas) * 0.5;
  double rx = l * 0.5, ry = h * 0.5;
  // Limited to half the shorter side so that opposite corners cannot overlap.
  double r = std::clamp(d.rayon * 0.5, 0.0, std::min(rx, ry));
  for (int32_t y = d.haut; y < d.bas; ++y) {
    // Each row is measured at its pixel centre. For a circle from 24 to 277, the first row has a
    // half-width of about 11.2 and spans 139 to 162.
    double centre = y + 0.5;
    double x0, x1;
    if (d.contour == Contour::Cercle) {
      double dy = (centre - cy) / ry;
      if (std::abs(dy) > 1) continue;
      double demi = rx * std::sqrt(1 - dy * dy);
      x0 = cx - demi;
      x1 = cx + demi;
    } else {
      double dy = 0;
      if (centre < d.haut + r) dy = d.haut + r - centre;
      if (centre > d.bas - r) dy = centre - (d.bas - r);
      // How far the corner pushes the row in from each side: with radius 18, the first row is 17.5
      // from the corner's centre and loses about 13.8 pixels at each end.
      double retrait = dy > 0 ? r - std::sqrt(std::max(0.0, r * r - dy * dy)) : 0;
      x0 = d.gauche + retrait;
      x1 = d.droite - retrait;
    }
    auto g = static_cast<int32_t>(std::clamp(std::round(x0), double(d.gauche), double(d.droite)));
    auto dr = static_cast<int32_t>(std::clamp(std::round(x1), double(d.gauche), double(d.droite)));
    if (dr <= g) continue;
    lignes.push_back(XRectangle{static_cast<short>(g), static_cast<short>(y),
                                static_cast<unsigned short>(dr - g), 1});
  }
  return lignes;
}

// Ignores X errors for as long as it is in scope. The trap is set on GDK's default display, so it
// covers requests sent on that display only.
struct Piege {
  GdkDisplay* d = gdk_display_get_default();
  Piege() { gdk_x11_display_error_trap_push(d); }
  ~Piege() { gdk_x11_display_error_trap_pop_ignored(d); }
};

int decalage_masque(unsigned long masque) {
  int n = 0;
  while (masque && !(masque & 1)) {
    masque >>= 1;
    ++n;
  }
  return n;
}

// One colour channel of an image's pixels, read as 8 bits: its mask's shift and largest value,
// found once per image.
struct Canal {
  unsigned long masque = 0;
  int decalage = 0;
  unsigned long max = 0;
  explicit Canal(unsigned long m) : masque(m), decalage(decalage_masque(m)), max(m >> decalage_masque(m)) {}
  uint32_t lire(unsigned long pixel) const {
    // An absent channel reads as 0, which also avoids dividing by a zero `max`.
    if (!masque) return 0;
    unsigned long v = (pixel & masque) >> decalage;
    if (max == 255) return static_cast<uint32_t>(v);
    // Scales narrower or wider channels to 8 bits with rounding: 16 in a 5-bit channel, whose
    // `max` is 31, gives 132.
    return static_cast<uint32_t>((v * 255 + max / 2) / max);
  }
};

// One pixel in four across and down at scale 1 (a blur of radius 8 or more), as many
// at higher scales.
int pas_image_flou(int32_t taille) { return std::max(1, 4 * taille / 300); }

}  // namespace

void former_fenetre_x11(void* affichage, unsigned long fenetre, const DecoupeFlou& decoupe,
                        bool entree) {
  Display* d = dpy(affichage);
  auto lignes = lignes_decoupe(decoupe);
  Piege piege;
  // No rows means an empty region, so the clip of `Aucune` makes the window invisible. The rows
  // satisfy `YXBanded` because they come in increasing y, one rectangle each.
  XShapeCombineRectangles(d, fenetre, ShapeBounding, 0, 0, lignes.data(),
                          static_cast<int>(lignes.size()), ShapeSet, YXBanded);
  if (entree)
    XShapeCombineRectangles(d, fenetre, ShapeInput, 0, 0, lignes.data(),
                            static_cast<int>(lignes.size()), ShapeSet, YXBanded);
  // Requests are buffered, so without this the new shape could wait for later traffic.
  XFlush(d);
}

unsigned long ancetre_sous_racine(void* affichage, unsigned long fenetre) {
  Display* d = dpy(affichage);
  Window w = fenetre;
  Piege piege;
  // Climbs until the parent is the root, which finds the window manager's frame if there is one.
  // The root itself, a failed query or more than 64 levels gives 0.
  for (int i = 0; w && i < 64; ++i) {
    Window racine = 0, parent = 0, *enfants = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &racine, &parent, &enfants, &n)) return 0;
    if (enfants) XFree(enfants);
    if (parent == racine) return w;
    w = parent;
  }
  return 0;
}

std::unique_ptr<FlouRoueX11> FlouRoueX11::creer() {
  GdkDisplay* gd = gdk_display_get_default();
  if (!gd || !GDK_IS_X11_DISPLAY(gd)) return nullptr;
  std::unique_ptr<FlouRoueX11> f(new FlouRoueX11);
  f->affichage_ = GDK_DISPLAY_XDISPLAY(gd);
  return f;
}

std::optional<ImageFlou> FlouRoueX11::saisir(int32_t x, int32_t y, int32_t taille) {
  Display* d = dpy(affichage_);
  if (taille <= 0 || taille > 16384) return std::nullopt;
  int ecran = DefaultScreen(d);
  Window racine = DefaultRootWindow(d);
  int lr = DisplayWidth(d, ecran), hr = DisplayHeight(d, ecran);
  // The part of the square on the screen; outside it the edge pixels are repeated.
  int x0 = std::clamp<int64_t>(x, 0, lr - 1), y0 = std::clamp<int64_t>(y, 0, hr - 1);
  // The bounds leave at least one column and row even for a square wholly off screen: x = -1000
  // with side 300 gives 0 to 1, so the left column fills it. The 64-bit sums cannot overflow.
  int x1 = std::clamp<int64_t>(int64_t{x} + taille, 1, lr), y1 = std::clamp<int64_t>(int64_t{y} + taille, 1, hr);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  Piege piege;
  // The rectangle must lie inside the root, or the server refuses the request; hence the clamping
  // above.
  XImage* image = XGetImage(d, racine, x0, y0, x1 - x0, y1 - y0, AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  std::vector<uint32_t> pixels(static_cast<size_t>(taille) * taille);
  const Canal rouge(image->red_mask), vert(image->green_mask), bleu(image->blue_mask);
  for (int j = 0; j < taille; ++j) {
    int sy = std::clamp<int64_t>(int64_t{y} + j, y0, y1 - 1) - y0;
    for (int i = 0; i < taille; ++i) {
      int sx = std::clamp<int64_t>(int64_t{x} + i, x0, x1 - 1) - x0;
      unsigned long p = XGetPixel(image, sx, sy);
      pixels[static_cast<size_t>(j) * taille + i] = rouge.lire(p) << 16 | vert.lire(p) << 8 | bleu.lire(p);
    }
  }
  XDestroyImage(image);
  // Blurred before sampling, so the pixels skipped still count in those kept. Side 300 gives
  // radius 8, step 4 and a picture of side 75.
  flouter_image(pixels, taille, taille, std::max(3, taille / 36));
  return echantillonner(pixels, taille, pas_image_flou(taille));
}

}  // namespace vireol
