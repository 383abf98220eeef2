// The fixed description of the program that the shell needs before its event loop starts.
// Built once by construire_contexte, then handed whole to the shell.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "acces/acces.hpp"
#include "coquille_commun/pages_embarquees.hpp"

namespace vireol {

// One window of the shell. The defaults are the shell's own values when nothing is said.
struct ConfigFenetre {
  std::string label;
  std::string page = "index.html";  // path in the page store
  std::string titre = "Vireol";
  double largeur = 800;  // logical pixels
  double hauteur = 600;
  std::optional<double> largeur_min;
  std::optional<double> hauteur_min;
  bool visible = true;
  bool focus_a_la_creation = true;
  bool focusable = true;
  bool transparent = false;
  // A transparent window's alpha channel. Without one the page paints opaque all the window
  // shows, and the window is cut to that (a compositor may not blend an alpha channel, and the
  // web view blends each frame over the last).
  bool canal_alpha = true;
  bool decorations = true;
  bool toujours_dessus = false;
  bool sans_barre_des_taches = false;
  bool redimensionnable = true;
  bool ombre = true;
  bool depot_fichiers = true;  // the shell takes files dropped on the page
};

struct SecuriteContenu {
  // Sent with every page: only the program's own scripts run.
  std::string politique;
  // What the file scheme may serve ("**": every path).
  std::string portee_fichiers = "**";
};

struct ImageRgba {
  std::uint32_t largeur = 0;
  std::uint32_t hauteur = 0;
  std::vector<std::uint8_t> pixels;  // RGBA, 8 bits per channel, rows top to bottom
};

struct VersionPaquet {
  std::uint64_t majeure = 0, mineure = 0, correctif = 0;
};

struct InfosPaquet {
  std::string nom;
  VersionPaquet version;
  std::string version_texte;
  std::string auteurs;
  std::string description;
  std::string nom_paquet;
};

struct ContexteApplication {
  // Identity.
  std::string nom_produit;
  std::string version;
  std::string identifiant;
  // Application part.
  std::vector<ConfigFenetre> fenetres;
  SecuriteContenu securite;
  // Build part.
  std::string adresse_developpement;
  std::string dossier_pages;
  // Packaging part.
  std::vector<std::string> fichiers_icone;
  // Plug-in settings ("updater": endpoints, pubkey, windows install mode).
  nlohmann::ordered_json plugins;
  InfosPaquet paquet;
  std::optional<ImageRgba> icone_fenetre;  // default window icon
  std::shared_ptr<const PagesEmbarquees> pages;
  // Which shell commands each window's page may call.
  std::shared_ptr<const TableAcces> acces;
};

// Where the default window icon comes from: the system's large-icon size and the program's own
// icon drawn at a size. Tests pass fakes.
struct SourceIcone {
  std::function<int()> largeur_systeme;
  std::function<int()> hauteur_systeme;
  std::function<std::optional<ImageRgba>(int largeur, int hauteur)> charger;
};

// 32 times the display scale (GDK_SCALE) and the program's icon drawn at that size.
SourceIcone source_icone_programme();
// The program's icon (a wheel of six sectors on a transparent ground) at a size.
std::optional<ImageRgba> dessiner_icone_programme(int largeur, int hauteur);

// The content security policy of the pages: the program's own scripts only.
std::string politique_pages();

ContexteApplication construire_contexte(PagesEmbarquees pages,
                                        const SourceIcone& icone = source_icone_programme());

}  // namespace vireol
