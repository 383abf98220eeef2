// What the desktop tests read and do on the X server, through a connection of their own (Xlib
// kept apart: its macros clash with the test framework's names).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vireol::essai {

struct Geometrie {
  int x = 0, y = 0, largeur = 0, hauteur = 0;
  bool visible = false;
  bool operator==(const Geometrie&) const = default;
};

// Opens the test's connection; false without a display.
bool ouvrir();
// Every window's own pixels stay readable even where another covers it; the test announces
// itself as the screen's compositing manager, as it composites.
void rediriger_composite();
// Back to a screen without compositor: nothing redirected, no compositing manager.
void sans_composite();
// Whether the selection (e.g. "WM_S0", a window manager's) has an owner.
bool selection_prise(const std::string& nom);
// A window over the whole screen, class "RayuresTest", of vertical black and white bands.
unsigned long creer_rayures(int bande);
// Announces a window manager whose work area leaves `panneau` pixels free at the bottom.
void faux_panneau(int panneau);
// Takes back what `faux_panneau` put on the root window.
void retirer_panneau();
// The direct child of the root holding `fenetre` (itself when it is one).
unsigned long haut_niveau(unsigned long fenetre);
// The root's children of that class (WM_CLASS), bottom to top.
std::vector<unsigned long> fenetres_de_classe(const std::string& classe);
// The root's children, bottom to top.
std::vector<unsigned long> pile();
std::optional<Geometrie> geometrie(unsigned long fenetre);
// The bounding shape's extents (x, y, width, height), none when the window has no shape.
std::optional<Geometrie> etendue_forme(unsigned long fenetre);
// The rectangles of the window's bounding shape (what of it shows on screen).
std::vector<Geometrie> rectangles_forme(unsigned long fenetre);
// Whether the window shows its pixel (x, y): within its bounding shape.
bool dans_forme(unsigned long fenetre, int x, int y);
int rectangles_entree(unsigned long fenetre);
// Row y of the window's own content, as 0xAARRGGBB (alpha 0xff for a window without one).
std::vector<uint32_t> rangee(unsigned long fenetre, int y);
// The box (x, y, width, height) of the window's own content, row by row, as 0xAARRGGBB
// (alpha 0xff for a window without one): read at once. Empty when it cannot be read.
std::vector<std::vector<uint32_t>> zone(unsigned long fenetre, int x, int y, int largeur, int hauteur);
// A pixel of the screen as shown, 0xRRGGBB.
uint32_t pixel_ecran(int x, int y);
// The box (x, y, width, height) of the screen as shown, row by row, as 0xffRRGGBB.
std::vector<std::vector<uint32_t>> zone_ecran(int x, int y, int largeur, int hauteur);
// The red channel of row y of the window's own content.
std::vector<int> rangee_rouge(unsigned long fenetre, int y);
void deplacer_pointeur(int x, int y);
void bouton_1(bool enfonce);

// A drag source speaking XDND (version 5) from a window of the test, offering `types` and
// answering a request for the first of them with `donnees`.
class SourceXdnd {
 public:
  SourceXdnd(std::vector<std::string> types, std::string donnees);
  ~SourceXdnd();
  // The top-level window under a root point (shapes count) when it takes XDND drops, else 0.
  unsigned long cible_sous(int x, int y) const;
  void entrer(unsigned long cible);
  void position(int x, int y);
  void deposer();
  void quitter();
  // Handles what reached the source: selection requests are answered, answers recorded.
  void traiter();
  // The last XdndStatus: whether the drop is accepted, and with the copy action.
  std::optional<bool> statut;
  bool copie = false;
  // XdndFinished: whether the drop was taken.
  std::optional<bool> fini;
  int demandes = 0;

 private:
  void envoyer(const char* type, long l1, long l2, long l3, long l4);
  unsigned long fenetre_ = 0, cible_ = 0;
  std::vector<std::string> types_;
  std::string donnees_;
};

}  // namespace vireol::essai
