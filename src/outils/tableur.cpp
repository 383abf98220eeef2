#include "outils/tableur.hpp"

#include <optional>
#include <string>

#include "catalogue/catalogue.hpp"
#include "moteurs/documents/libreoffice.hpp"
#include "nommage/noms.hpp"
#include "nommage/sortie.hpp"
#include "nommage/travail.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

// Text files are read and written as UTF-8 with a fixed separator (44 comma, 9 tab).
constexpr std::string_view filtre_csv = "Text - txt - csv (StarCalc):44,34,76,1";
constexpr std::string_view filtre_tsv = "Text - txt - csv (StarCalc):9,34,76,1";
// Every sheet, one file each.
constexpr std::string_view fin_export = ",,0,false,true,true,false,false,-1";

std::optional<std::string_view> filtre_import(std::string_view source) {
  if (source == "csv") return filtre_csv;
  if (source == "tsv") return filtre_tsv;
  return std::nullopt;
}

}  // namespace

ResultatV<std::vector<fs::path>> convertir_tableur(const fs::path& entree, std::string_view cible,
                                                   const RappelProgression& progression) {
  std::string source = extension_de(entree.string()).value_or("");
  auto atelier = ESSAYER(creer_atelier());
  auto copie = atelier.chemin() / ("entree." + source);
  std::error_code ec;
  fs::copy_file(entree, copie, ec);
  if (ec) return echec(Erreur::io(ec));
  if (progression) progression(0.1f);
  auto filtre = filtre_import(source);

  if (cible == "xlsx" || cible == "ods" || cible == "pdf") {
    auto produit = ESSAYER(convertir_libreoffice(copie, cible, filtre));
    auto reserve = nom_libre(nom_converti(entree, cible), false);
    ResultatVide ecrit = reserve.ok() ? ecrire_sortie(reserve.valeur(), placer_produit(produit))
                                      : ResultatVide(echec(reserve.erreur()));
    if (progression) progression(1.0f);
    if (!ecrit.ok()) return echec(std::move(ecrit).erreur());
    return std::vector<fs::path>{reserve.valeur()};
  }
  if (cible == "csv" || cible == "tsv") {
    std::string format = std::string(cible) + ":" +
                         std::string(cible == "csv" ? filtre_csv : filtre_tsv) +
                         std::string(fin_export);
    auto produits = ESSAYER(convertir_libreoffice_multiple(copie, format, filtre));
    ResultatV<std::vector<fs::path>> place =
        produits.size() == 1
            ? creer_sortie_convertie(entree, cible, placer_produit(produits.front()))
            : creer_sortie_dossier(nom_converti(entree, cible).replace_extension(),
                                   placer_fichiers(produits));
    if (progression) progression(1.0f);
    return place;
  }
  return echec(Erreur::non_pris_en_charge(source + " vers " + std::string(cible)));
}

}  // namespace vireol
