// The program vireol-svg (never built into the core library).
#include <cairo-pdf.h>
#include <fontconfig/fontconfig.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "commun/boucles_es.hpp"
#include "moteurs/images/module_svg.hpp"

namespace vireol::module_svg {

namespace {

enum class Issue { Rendu, Illisible, Conversion, Memoire };
enum class Format { Pdf, Png };

struct Rendu {
  Issue issue = Issue::Rendu;
  std::string message;  // the library's own text, maybe not UTF-8
  std::vector<uint8_t> donnees;  // the PDF or the PNG
};

// The fonts that SVG text is set in (see svg_pdf.hpp).
class BasePolices {
 public:
  explicit BasePolices(FcConfig* config) : config_(config) {}
  ~BasePolices() { FcConfigDestroy(config_); }
  BasePolices(const BasePolices&) = delete;
  BasePolices& operator=(const BasePolices&) = delete;

  FcConfig* config() const { return config_; }

 private:
  FcConfig* config_;
};

// Read before the system's configuration, so that these names come first for each generic
// family; the system's metric aliases then add the compatible faces right after each name.
constexpr const char* familles_generiques = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <alias binding="same"><family>serif</family><prefer><family>Times New Roman</family></prefer></alias>
  <alias binding="same"><family>sans-serif</family><prefer><family>Arial</family></prefer></alias>
  <alias binding="same"><family>cursive</family><prefer><family>Comic Sans MS</family></prefer></alias>
  <alias binding="same"><family>fantasy</family><prefer><family>Impact</family></prefer></alias>
  <alias binding="same"><family>monospace</family><prefer><family>Courier New</family></prefer></alias>
</fontconfig>
)";

// The generic families, then the system's configuration with its system and user font folders.
// A configuration that cannot be read, or folders that cannot be scanned, leave fewer fonts,
// never a failure.
FcConfig* construire_config() {
  FcConfig* config = FcConfigCreate();
  FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(familles_generiques),
                                 FcFalse);
  FcConfigParseAndLoad(config, nullptr, FcFalse);  // the system's fonts.conf
  FcConfigBuildFonts(config);
  return config;
}

template <typename T, void (*liberer)(T*)>
struct Liberateur {
  void operator()(T* p) const {
    if (p) liberer(p);
  }
};

void liberer_objet(void* objet) { g_object_unref(objet); }

template <typename T>
using Objet = std::unique_ptr<T, Liberateur<void, liberer_objet>>;
using Erreur_g = std::unique_ptr<GError, Liberateur<GError, g_error_free>>;
using Surface = std::unique_ptr<cairo_surface_t, Liberateur<cairo_surface_t, cairo_surface_destroy>>;
using Contexte = std::unique_ptr<cairo_t, Liberateur<cairo_t, cairo_destroy>>;

// The font map that sets this thread's SVG text with the shared database, made once per thread.
struct CarteDuFil {
  PangoFontMap* carte = nullptr;
  ~CarteDuFil() {
    if (carte) g_object_unref(carte);
  }
};

PangoFontMap* carte_du_fil(const BasePolices& base) {
  thread_local CarteDuFil fil;
  if (!fil.carte) {
    fil.carte = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (fil.carte && PANGO_IS_FC_FONT_MAP(fil.carte))
      pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fil.carte), base.config());
  }
  return fil.carte;
}

// The SVG renderer lays text out with the thread's default font map: ours for the length of one
// conversion, then the thread's own again.
class CarteParDefaut {
 public:
  explicit CarteParDefaut(PangoFontMap* notre) {
    if (!notre) return;
    ancienne_ = pango_cairo_font_map_get_default();
    g_object_ref(ancienne_);
    pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(notre));
  }
  ~CarteParDefaut() {
    if (!ancienne_) return;
    pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(ancienne_));
    g_object_unref(ancienne_);
  }
  CarteParDefaut(const CarteParDefaut&) = delete;
  CarteParDefaut& operator=(const CarteParDefaut&) = delete;

 private:
  PangoFontMap* ancienne_ = nullptr;
};

std::string message(const GError* erreur) {
  return erreur && erreur->message ? erreur->message : "erreur inconnue";
}

struct Page {
  double largeur = 0;
  double hauteur = 0;
};

// The document's size with 72 user units per inch: its width and height, else its viewBox,
// else the extent of what it draws.
// Zero by zero when it cannot be known, with `message` set.
Page taille_page(RsvgHandle* document, std::string& message_erreur) {
  Page page;
  if (rsvg_handle_get_intrinsic_size_in_pixels(document, &page.largeur, &page.hauteur))
    return page;
  gboolean a_largeur = FALSE, a_hauteur = FALSE, a_vue = FALSE;
  RsvgLength largeur, hauteur;
  RsvgRectangle vue;
  rsvg_handle_get_intrinsic_dimensions(document, &a_largeur, &largeur, &a_hauteur, &hauteur,
                                       &a_vue, &vue);
  if (a_vue) return Page{vue.width, vue.height};
  RsvgRectangle encre, logique;
  GError* brute = nullptr;
  if (!rsvg_handle_get_geometry_for_element(document, nullptr, &encre, &logique, &brute)) {
    Erreur_g erreur(brute);
    message_erreur = message(erreur.get());
    return Page{};
  }
  return Page{logique.x + logique.width, logique.y + logique.height};
}

cairo_status_t ajouter_octets(void* destination, const unsigned char* donnees, unsigned int taille) {
  auto* octets = static_cast<std::vector<uint8_t>*>(destination);
  octets->insert(octets->end(), donnees, donnees + taille);
  return CAIRO_STATUS_SUCCESS;
}

const BasePolices& base_polices() {
  static std::once_flag une_fois;
  static std::unique_ptr<const BasePolices> base;
  std::call_once(une_fois, [] { base = std::make_unique<const BasePolices>(construire_config()); });
  return *base;
}

// The document drawn onto `surface` (a page, or a picture of its size) over the viewport `vue`.
Rendu dessiner(RsvgHandle* document, cairo_surface_t* surface, const RsvgRectangle& vue,
               const BasePolices& polices) {
  Contexte contexte(cairo_create(surface));
  CarteParDefaut carte(carte_du_fil(polices));
  GError* brute = nullptr;
  if (!rsvg_handle_render_document(document, contexte.get(), &vue, &brute)) {
    Erreur_g erreur(brute);
    // The renderer says it ran out of memory only in its message ("NoMemory").
    const std::string texte = message(erreur.get());
    const bool memoire = texte.find("NoMemory") != std::string::npos ||
                         texte.find("out of memory") != std::string::npos;
    return {memoire ? Issue::Memoire : Issue::Conversion, texte, {}};
  }
  return {};
}

// A cairo status after drawing: none, or the issue it tells.
Rendu issue_cairo(cairo_status_t statut) {
  if (statut == CAIRO_STATUS_SUCCESS) return {};
  // A picture too large for a surface is one that needs more than a conversion may take.
  const bool memoire = statut == CAIRO_STATUS_NO_MEMORY || statut == CAIRO_STATUS_INVALID_SIZE;
  return {memoire ? Issue::Memoire : Issue::Conversion, cairo_status_to_string(statut), {}};
}

Rendu rendre(const std::vector<uint8_t>& octets, Format format) {
  const BasePolices& polices = base_polices();

  // No base file: the renderer resolves no reference outside the document (linked pictures,
  // included files), which only the document's own data may hold.
  Objet<GInputStream> flux(
      g_memory_input_stream_new_from_data(octets.data(), gssize(octets.size()), nullptr));
  GError* brute = nullptr;
  Objet<RsvgHandle> document(rsvg_handle_new_from_stream_sync(
      G_INPUT_STREAM(flux.get()), nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &brute));
  if (!document) {
    Erreur_g erreur(brute);
    return {Issue::Illisible, message(erreur.get()), {}};
  }
  RsvgHandle* handle = document.get();
  // A PDF point per user unit; a pixel per CSS pixel (96 to the inch), as a browser shows it.
  rsvg_handle_set_dpi(handle, format == Format::Pdf ? 72.0 : 96.0);

  std::string erreur_taille;
  const Page page = taille_page(handle, erreur_taille);
  if (!erreur_taille.empty()) return {Issue::Conversion, erreur_taille, {}};
  if (!(page.largeur > 0) || !(page.hauteur > 0))
    return {Issue::Conversion, "taille de page nulle", {}};
  const RsvgRectangle vue{0, 0, page.largeur, page.hauteur};

  Rendu rendu;
  if (format == Format::Png) {
    // Whole pixels, the last row and column partly covered; a size past what a surface holds
    // is refused by cairo.
    const double largeur = std::ceil(page.largeur), hauteur = std::ceil(page.hauteur);
    if (largeur > INT32_MAX || hauteur > INT32_MAX) return issue_cairo(CAIRO_STATUS_INVALID_SIZE);
    Surface surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(largeur), int(hauteur)));
    if (Rendu r = issue_cairo(cairo_surface_status(surface.get())); r.issue != Issue::Rendu)
      return r;
    if (Rendu r = dessiner(handle, surface.get(), vue, polices); r.issue != Issue::Rendu) return r;
    cairo_surface_flush(surface.get());
    if (Rendu r = issue_cairo(cairo_surface_write_to_png_stream(surface.get(), ajouter_octets,
                                                                &rendu.donnees));
        r.issue != Issue::Rendu)
      return r;
    return rendu;
  }
  {
    Surface surface(
        cairo_pdf_surface_create_for_stream(ajouter_octets, &rendu.donnees, page.largeur, page.hauteur));
    // What the PDF cannot draw as vectors (filters, some masks) is rasterised at 1.5 times
    // its size.
    cairo_surface_set_fallback_resolution(surface.get(), 72.0 * 1.5, 72.0 * 1.5);
    if (Rendu r = dessiner(handle, surface.get(), vue, polices); r.issue != Issue::Rendu) return r;
    cairo_surface_finish(surface.get());
    if (Rendu r = issue_cairo(cairo_surface_status(surface.get())); r.issue != Issue::Rendu)
      return r;
  }
  return rendu;
}

bool lire_entree(std::vector<uint8_t>& octets) {
  const auto lire = [](void* tampon, size_t taille) { return ::read(0, tampon, taille); };
  return boucles::lire_dans(lire, octets, SIZE_MAX).ok();
}

bool ecrire_sortie(const std::vector<uint8_t>& donnees) {
  const auto ecrire = [](const void* octets, size_t taille) { return ::write(1, octets, taille); };
  return boucles::ecrire_complet(ecrire, donnees.data(), donnees.size()).ok();
}

}  // namespace

}  // namespace vireol::module_svg

int main(int argc, char** argv) {
  using namespace vireol::module_svg;
  const Format format =
      argc > 1 && std::string_view(argv[1]) == ARGUMENT_PNG ? Format::Png : Format::Pdf;
  std::vector<uint8_t> octets;
  if (!lire_entree(octets)) {
    std::fputs("entrée illisible\n", stderr);
    return CONVERSION;
  }
  const Rendu rendu = rendre(octets, format);
  if (!rendu.message.empty()) std::fprintf(stderr, "%s\n", rendu.message.c_str());
  switch (rendu.issue) {
    case Issue::Rendu:
      return ecrire_sortie(rendu.donnees) ? RENDU : CONVERSION;
    case Issue::Illisible:
      return ILLISIBLE;
    case Issue::Memoire:
      return MEMOIRE;
    case Issue::Conversion:
      break;
  }
  return CONVERSION;
}
