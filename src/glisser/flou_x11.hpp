// The blur layer's window on X11: an override-redirect window of class "VireolFlouRoue" that
// clicks pass through, painted with a blurred copy of the screen read under the wheel, clipped
// by its bounding shape to the circle or the card, and stacked directly below the wheel window.
// Every call runs on the main thread, on GDK's display connection.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "glisser/flou.hpp"

namespace vireol {

class FenetreFlouX11 {
 public:
  // `roue`: the X window id of the wheel window (0 while it has none). Null when the window
  // cannot be created.
  static std::unique_ptr<FenetreFlouX11> creer(std::function<unsigned long()> roue);
  ~FenetreFlouX11();
  FenetreFlouX11(const FenetreFlouX11&) = delete;
  FenetreFlouX11& operator=(const FenetreFlouX11&) = delete;

  // Reads the screen under the square and keeps it blurred as the window's content.
  void saisir(int32_t x, int32_t y, int32_t taille);
  // Moves and sizes the window, below the wheel, and shows it while its clip is visible.
  void placer(int32_t x, int32_t y, int32_t taille);
  void cacher();
  // The clip: the window's bounding shape; `Aucune` hides it.
  void decouper(const DecoupeFlou& decoupe);

  unsigned long fenetre() const { return fenetre_; }

 private:
  FenetreFlouX11() = default;
  void montrer_si_visible();

  void* affichage_ = nullptr;
  unsigned long fenetre_ = 0;
  unsigned long fond_ = 0;
  std::function<unsigned long()> roue_;
  bool place_ = false;
  bool visible_ = false;
};

// Sets the window's bounding shape to a circle or card clip, and its input shape too when
// `entree`.
void former_fenetre_x11(void* affichage, unsigned long fenetre, const DecoupeFlou& decoupe,
                        bool entree);

// The ancestor of `fenetre` that is a direct child of the root window (its frame under a window
// manager, else `fenetre` itself); 0 when there is none.
unsigned long ancetre_sous_racine(void* affichage, unsigned long fenetre);

}  // namespace vireol
