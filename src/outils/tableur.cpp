#include "outils/tableur.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "catalogue/catalogue.hpp"
#include "commun/lecture_ecriture.hpp"
#include "commun/produit.hpp"
#include "commun/refus.hpp"
#include "moteurs/documents/classeur.hpp"
#include "moteurs/documents/libreoffice.hpp"
#include "moteurs/documents/nature.hpp"
#include "nommage/noms.hpp"
#include "nommage/sortie.hpp"
#include "nommage/travail.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

// Text files are read and written as UTF-8; written with a comma (44) or a tab (9).
constexpr std::string_view filtre_csv = "Text - txt - csv (StarCalc):44,34,76,1";
constexpr std::string_view filtre_tsv = "Text - txt - csv (StarCalc):9,34,76,1";
// Every sheet, one file each.
constexpr std::string_view fin_export = ",,0,false,true,true,false,false,-1";

// How many records of a CSV file tell its separator.
constexpr size_t lignes_examinees = 20;

// The beginning of a file (enough for its first records).
std::string debut_fichier(const fs::path& chemin) {
  return lire_fichier_entier(chemin, 64 * 1024).valeur_ou("");
}

// The field separator of a text source (a tab for tsv; a comma for the workbooks, which have none).
char separateur_de(std::string_view source, const fs::path& copie) {
  if (source == "tsv") return '\t';
  return source == "csv" ? separateur_csv(debut_fichier(copie)) : ',';
}

std::optional<std::string> filtre_import(std::string_view source, char separateur) {
  if (source == "tsv") return std::string(filtre_tsv);
  if (source != "csv") return std::nullopt;
  return "Text - txt - csv (StarCalc):" + std::to_string(static_cast<int>(separateur)) +
         ",34,76,1";
}

// LibreOffice's failure on a file that passed the first check: it could not load it.
Erreur tableur_illisible(Erreur e, const fs::path& copie, const fs::path& entree) {
  return refus_sur_echec(refus_de_la_source(std::move(e), copie, entree), Refus::TableurIllisible,
                         entree);
}

// A text export holding nothing but separators and line ends came from a sheet without cells.
bool export_vide(const fs::path& produit) {
  const auto texte = lire_produit(produit, 64 * 1024);
  return texte.ok() && texte.valeur().find_first_not_of(",;\t\r\n\" ") == std::string::npos;
}

// The rows of each sheet of the work copy of `entree` that a text export must hold; none when they
// cannot be told here (a UTF-16 text). An xls is read through the OpenDocument copy LibreOffice
// makes of it.
ResultatV<FeuillesClasseur> feuilles_du_classeur(NumeroTache tache, std::string_view source,
                                                 const fs::path& copie,
                                                 const std::optional<std::string_view>& filtre,
                                                 char separateur, const fs::path& entree) {
  if (source == "csv" || source == "tsv") {
    const std::string debut = debut_fichier(copie);
    if (debut.starts_with("\xFF\xFE") || debut.starts_with("\xFE\xFF")) return FeuillesClasseur();
    const auto compte = ESSAYER(compter_fichier_csv(copie, separateur));
    return FeuillesClasseur(std::vector<uint64_t>{compte.utilises});
  }
  if (source != "xls") return lignes_des_feuilles_a_part(tache, copie, source, entree);
  const fs::path ods = ESSAYER(convertir_libreoffice(tache, copie, "ods", filtre));
  return lignes_des_feuilles_a_part(tache, ods, "ods", entree);
}

// A text export held against its workbook: one file a sheet, each ending with its last record's
// line end, and as many records in each as its sheet's rows, at least. Files and sheets are
// matched by their counts (LibreOffice renames the sheets whose names a file cannot take).
ResultatVide verifier_export(const std::vector<fs::path>& produits, char separateur,
                             const FeuillesClasseur& feuilles, const fs::path& entree) {
  std::vector<uint64_t> enregistrements;
  for (const auto& produit : produits) {
    const auto compte = compter_fichier_csv(produit, separateur);
    if (!compte.ok() || !compte.valeur().fin_de_ligne)
      return echec(refuser(Refus::TableurIncomplet, entree));
    enregistrements.push_back(compte.valeur().enregistrements);
  }
  if (!feuilles) return {};
  std::vector<uint64_t> lignes = *feuilles;
  if (lignes.size() != enregistrements.size())
    return echec(refuser(Refus::TableurIncomplet, entree));
  std::sort(lignes.begin(), lignes.end());
  std::sort(enregistrements.begin(), enregistrements.end());
  for (size_t i = 0; i < lignes.size(); ++i)
    if (enregistrements[i] < lignes[i]) return echec(refuser(Refus::TableurIncomplet, entree));
  return {};
}

}  // namespace

char separateur_csv(std::string_view debut) {
  static constexpr char candidats[] = {',', ';', '\t'};
  // Separators counted outside quotes, per record; a quoted field may span lines.
  std::vector<std::array<size_t, 3>> comptes;
  std::array<size_t, 3> courant{};
  bool guillemets = false, vide = true;
  size_t i = 0;
  for (; i < debut.size() && comptes.size() < lignes_examinees; ++i) {
    const char c = debut[i];
    if (c == '"') guillemets = !guillemets;
    if (!guillemets && (c == '\n' || c == '\r')) {
      if (!vide) comptes.push_back(courant);
      courant = {};
      vide = true;
      continue;
    }
    vide = false;
    if (!guillemets)
      for (size_t k = 0; k < 3; ++k)
        if (c == candidats[k]) ++courant[k];
  }
  // The last record counts when the text ends there (not when the sample cut it short).
  if (!vide && i == debut.size() && comptes.size() < lignes_examinees) comptes.push_back(courant);
  if (comptes.empty()) return ',';
  // A separator fits when every record holds it, as many times each.
  std::array<bool, 3> convient{};
  for (size_t k = 0; k < 3; ++k) {
    convient[k] = comptes.front()[k] > 0;
    for (const auto& ligne : comptes) convient[k] = convient[k] && ligne[k] == comptes.front()[k];
  }
  if (convient[0]) return ',';
  if (convient[1] != convient[2]) return convient[1] ? ';' : '\t';
  return ',';  // none fits, or both: as the file's name says
}

ResultatV<std::vector<fs::path>> convertir_tableur(ContexteTache& tache, const fs::path& entree,
                                                   std::string_view cible,
                                                   const RappelProgression& progression) {
  std::string source = extension_de(entree.string()).value_or("");
  ESSAYER_VIDE(exiger_present(entree));
  ESSAYER_VIDE(verifier_nature_tableur(entree, source));
  auto atelier = ESSAYER(creer_atelier());
  auto copie = atelier.chemin() / ("entree." + source);
  std::error_code ec;
  fs::copy_file(entree, copie, ec);
  if (ec) return echec(Erreur::io(ec));
  if (progression) progression(0.1f);
  // A CSV file may use a semicolon (spreadsheets of French-speaking users write them so) or a
  // tab: its separator is taken from its first records.
  const char separateur = separateur_de(source, copie);
  const auto import = filtre_import(source, separateur);
  const auto filtre = import ? std::optional<std::string_view>(*import) : std::nullopt;

  if (cible == "xlsx" || cible == "ods" || cible == "pdf") {
    auto converti = convertir_libreoffice(tache.id(), copie, cible, filtre);
    if (!converti.ok())
      return echec(tableur_illisible(std::move(converti).erreur(), copie, entree));
    auto produit = std::move(converti).valeur();
    if (auto lu = verifier_document_produit(tache.id(), produit, cible, entree); !lu.ok()) {
      if (progression) progression(1.0f);
      return echec(std::move(lu).erreur());
    }
    auto reserve = nom_libre(nom_converti(entree, cible), false);
    ResultatVide ecrit = reserve.ok()
                             ? ecrire_sortie(tache, reserve.valeur(), placer_produit(produit))
                             : ResultatVide(echec(reserve.erreur()));
    if (progression) progression(1.0f);
    if (!ecrit.ok()) return echec(std::move(ecrit).erreur());
    return std::vector<fs::path>{reserve.valeur()};
  }
  if (cible == "csv" || cible == "tsv") {
    std::string format = std::string(cible) + ":" +
                         std::string(cible == "csv" ? filtre_csv : filtre_tsv) +
                         std::string(fin_export);
    auto convertis = convertir_libreoffice_multiple(tache.id(), copie, format, filtre);
    if (!convertis.ok())
      return echec(tableur_illisible(std::move(convertis).erreur(), copie, entree));
    auto produits = std::move(convertis).valeur();
    const auto feuilles =
        feuilles_du_classeur(tache.id(), source, copie, filtre, separateur, entree);
    if (!feuilles.ok()) return echec(tableur_illisible(feuilles.erreur(), copie, entree));
    ESSAYER_VIDE(verifier_export(produits, cible == "csv" ? ',' : '\t', feuilles.valeur(), entree));
    if (std::all_of(produits.begin(), produits.end(), export_vide))
      return echec(refuser(Refus::TableurVide, entree));
    ResultatV<std::vector<fs::path>> place =
        produits.size() == 1
            ? creer_sortie_convertie(tache, entree, cible, placer_produit(produits.front()))
            : creer_sortie_dossier(tache, nom_converti(entree, cible).replace_extension(),
                                   placer_fichiers(produits));
    if (progression) progression(1.0f);
    return place;
  }
  return echec(Erreur::non_pris_en_charge(source + " vers " + std::string(cible)));
}

}  // namespace vireol
