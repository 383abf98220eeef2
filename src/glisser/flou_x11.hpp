// The blur behind the wheel on X11: the screen read under the wheel's square and blurred, for
// the wheel page to paint as the backdrop of its glass (clipped by the page itself to the
// circle or the card). Every call runs on the main thread, on GDK's display connection.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "glisser/flou.hpp"

namespace vireol {

class FlouRoueX11 {
 public:
  // Null without an X11 display.
  static std::unique_ptr<FlouRoueX11> creer();

  // Reads the screen under the square (edge pixels repeated outside it) and returns it blurred,
  // sampled for the page; none when it cannot be read.
  std::optional<ImageFlou> saisir(int32_t x, int32_t y, int32_t taille);

 private:
  FlouRoueX11() = default;

  void* affichage_ = nullptr;
};

// Sets the window's bounding shape to a circle or card clip, and its input shape too when
// `entree`.
void former_fenetre_x11(void* affichage, unsigned long fenetre, const DecoupeFlou& decoupe,
                        bool entree);

// The ancestor of `fenetre` that is a direct child of the root window (its frame under a window
// manager, else `fenetre` itself); 0 when there is none.
unsigned long ancetre_sous_racine(void* affichage, unsigned long fenetre);

}  // namespace vireol
