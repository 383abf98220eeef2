/*
 * Builds the fixed description of the program that the shell receives before its event loop:
 * windows, page policy, updater settings, embedded pages, access table and package details. The
 * icon is drawn in memory rather than read from a file: the icon source supplies a width and a
 * height, then a drawing function is called with them. Both parts of that source can be replaced,
 * so the assembly runs without the real display scale.
 */
#include "application_config/contexte.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "application_config/reglages_construction.hpp"

namespace vireol {

namespace {

// Settings shared by the wheel and the badge: created hidden, unable to take the focus, and kept
// above other windows. Only label, page, size and file drops differ.
ConfigFenetre fenetre_residente(std::string label, std::string page, double l, double h,
                                bool depot) {
  ConfigFenetre f;
  f.label = std::move(label);
  f.page = std::move(page);
  f.largeur = l;
  f.hauteur = h;
  f.visible = false;
  f.focus_a_la_creation = false;
  f.focusable = false;
  f.transparent = true;
  f.canal_alpha = false;
  f.decorations = false;
  f.toujours_dessus = true;
  f.sans_barre_des_taches = true;
  f.redimensionnable = false;
  f.ombre = false;
  f.depot_fichiers = depot;
  return f;
}

// An empty function, zero or a negative size all give 32, so the drawing function always gets a
// positive size.
int taille_ou_32(const std::function<int()>& lire) {
  int v = lire ? lire() : 0;
  return v > 0 ? v : 32;
}

}  // namespace

std::string politique_pages() {
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' fichier: data: blob:; media-src 'self' fichier: blob:; "
         "font-src 'self' data:; connect-src 'self' fichier:; object-src 'none'; "
         "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

std::optional<ImageRgba> dessiner_icone_programme(int largeur, int hauteur) {
  // The cap bounds the buffer at 4096 x 4096 x 4 bytes, 64 MiB; a refused size leaves the window
  // without an icon.
  if (largeur <= 0 || hauteur <= 0 || largeur > 4096 || hauteur > 4096) return std::nullopt;
  static constexpr std::uint8_t COULEURS[6][3] = {{0x3b, 0x82, 0xf6}, {0x22, 0xc5, 0x5e},
                                                 {0xea, 0xb3, 0x08}, {0xf9, 0x73, 0x16},
                                                 {0xef, 0x44, 0x44}, {0xa8, 0x55, 0xf7}};
  ImageRgba img{std::uint32_t(largeur), std::uint32_t(hauteur),
                std::vector<std::uint8_t>(std::size_t(largeur) * hauteur * 4, 0)};
  double cx = largeur / 2.0, cy = hauteur / 2.0, r = std::min(cx, cy);
  for (int y = 0; y < hauteur; ++y) {
    for (int x = 0; x < largeur; ++x) {
      // Distances are taken from the pixel's centre, hence the 0.5. At 32 x 32, r is 16 and the
      // ring runs from 5.6 to 16, fading over one pixel at each edge.
      double dx = x + 0.5 - cx, dy = y + 0.5 - cy, d = std::hypot(dx, dy);
      // Anti-aliased ring between 35 % and 100 % of the radius.
      double a = std::clamp(r - d, 0.0, 1.0) * std::clamp(d - 0.35 * r, 0.0, 1.0);
      if (a <= 0) continue;
      double angle = std::atan2(dy, dx) + M_PI;
      // The angle runs from 0 to 2π inclusive; exactly 2π would give sector 6, past the table, so
      // it is held at 5.
      int secteur = std::min(5, int(angle / (M_PI / 3)));
      auto* p = &img.pixels[(std::size_t(y) * largeur + x) * 4];
      p[0] = COULEURS[secteur][0];
      p[1] = COULEURS[secteur][1];
      p[2] = COULEURS[secteur][2];
      p[3] = std::uint8_t(std::lround(a * 255));
    }
  }
  return img;
}

SourceIcone source_icone_programme() {
  auto taille = [] {
    const char* echelle = std::getenv("GDK_SCALE");
    // Text that is not a number reads as 0 and is raised to 1; a scale of 2 gives 64.
    int e = echelle ? std::atoi(echelle) : 1;
    return 32 * std::max(1, e);
  };
  return {taille, taille, dessiner_icone_programme};
}

ContexteApplication construire_contexte(PagesEmbarquees pages, const SourceIcone& icone) {
  ContexteApplication c;
  c.nom_produit = "Vireol";
  c.version = construction::VERSION;
  c.identifiant = "fr.tervalo.vireol";

  c.fenetres.push_back(fenetre_residente("roue", "roue.html", 300, 300, false));
  c.fenetres.push_back(fenetre_residente("pastille", "pastille.html", 260, 56, true));

  c.securite.politique = politique_pages();
  c.securite.portee_fichiers = "**";

  c.adresse_developpement = "http://localhost:1440/";
  c.dossier_pages = "ui";
  c.fichiers_icone = {"icons/icon.png"};

  nlohmann::ordered_json maj;
  maj["endpoints"] = nlohmann::ordered_json::array({construction::MAJ_ADRESSE});
  maj["pubkey"] = construction::MAJ_CLE_PUBLIQUE;
  maj["windows"] = {{"installMode", "passive"}};
  c.plugins["updater"] = std::move(maj);

  c.pages = std::make_shared<const PagesEmbarquees>(std::move(pages));
  c.acces = std::make_shared<const TableAcces>(construire_table_acces());

  int l = taille_ou_32(icone.largeur_systeme);
  int h = taille_ou_32(icone.hauteur_systeme);
  // Without a drawing function the icon stays unset.
  if (icone.charger) c.icone_fenetre = icone.charger(l, h);

  c.paquet = {"Vireol",
              {construction::VERSION_MAJEURE, construction::VERSION_MINEURE,
               construction::VERSION_CORRECTIF},
              construction::VERSION,
              "",
              "Vireol, la roue de conversion de fichiers par glisser-déposer", "vireol"};
  return c;
}

}  // namespace vireol
