#include "moteurs/images/svg_pdf.hpp"

#include <mutex>
#include <string>

#include "commun/utf8.hpp"
#include "moteurs/images/fichiers.hpp"
#include "moteurs/images/module_svg.hpp"
#include "plateforme/modules.hpp"

namespace vireol {

namespace fs = std::filesystem;

// The database itself lives in the SVG module; this is the core's handle on it.
class BasePolices {
 public:
  explicit BasePolices(const void* module) : module_(module) {}
  const void* module() const { return module_; }

 private:
  const void* module_;
};

namespace {

// librsvg lives in the SVG module, loaded on the first conversion.
ResultatV<const module_svg::Table*> table_svg() {
  std::string erreur;
  const auto* table = static_cast<const module_svg::Table*>(plateforme::table_module(
      module_svg::NOM_FICHIER, module_svg::SYMBOLE, module_svg::VERSION, erreur));
  if (!table) return echec(Erreur::non_pris_en_charge("SVG vers PDF : " + erreur));
  return table;
}

}  // namespace

std::shared_ptr<const BasePolices> base_polices() {
  static std::once_flag une_fois;
  static std::shared_ptr<const BasePolices> base;
  std::call_once(une_fois, [] {
    if (auto table = table_svg()) base = std::make_shared<const BasePolices>(table.valeur()->polices());
  });
  return base;
}

ResultatVide svg_vers_pdf(const fs::path& svg, const fs::path& sortie) {
  const auto octets = ESSAYER(lire_tout(svg));
  const module_svg::Table* table = ESSAYER(table_svg());
  // Relative references resolve from the SVG's folder.
  module_svg::Rendu rendu =
      table->rendre_pdf(octets, svg.has_parent_path() ? svg.string() : std::string());
  switch (rendu.issue) {
    case module_svg::Issue::Rendu:
      break;
    case module_svg::Issue::Illisible:
      return echec(Erreur::non_pris_en_charge("SVG illisible : " +
                                              utf8_avec_remplacement(rendu.message)));
    case module_svg::Issue::Conversion:
      return echec(Erreur::non_pris_en_charge("SVG vers PDF : " +
                                              utf8_avec_remplacement(rendu.message)));
  }
  return ecrire_fichier(sortie, rendu.pdf);
}

}  // namespace vireol
