#include "menu/menu.hpp"

#include <algorithm>
#include <cerrno>

#include "catalogue/catalogue.hpp"

namespace vireol {

namespace {

constexpr std::string_view racine_fichiers = "*\\shell\\Vireol";
constexpr std::string_view racine_dossiers = "Directory\\shell\\Vireol";
constexpr std::string_view associations = "SystemFileAssociations";

// A cascade holds at most 14 items in all; conversions take their share first.
constexpr size_t outils_sans_conversion = 14;
constexpr size_t items_avec_conversions = 13;

// The root of one file type, such as ".jpg", under "SystemFileAssociations".
std::string racine_extension(std::string_view type) {
  return std::string(associations) + "\\" + std::string(type) + "\\shell\\Vireol";
}

// "\"X\" <requete> \"%1\""
std::string ligne_commande(const std::string& executable, std::string_view requete) {
  return "\"" + executable + "\" " + std::string(requete) + " \"%1\"";
}

std::string libelle_conversion(std::string_view cible) {
  if (cible == "gz") return "GZIP";
  std::string texte(cible);
  for (char& c : texte)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return texte;
}

std::string deux_chiffres(size_t n) {
  return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10);
}

// The cascade "<racine>\shell\<verbe>" with one verb per id; nothing when there is no id.
void ajouter_cascade(std::vector<EntreeMenu>& entrees, const std::string& racine,
                     std::string_view verbe, std::string_view titre, std::string_view genre,
                     const std::vector<std::string>& ids, const std::string& executable,
                     std::string (*libelle)(std::string_view)) {
  if (ids.empty()) return;
  std::string cascade = racine + "\\shell\\" + std::string(verbe);
  entrees.push_back({cascade, {{"MUIVerb", std::string(titre)}, {"SubCommands", ""}}});
  for (size_t i = 0; i < ids.size(); ++i) {
    std::string item = cascade + "\\shell\\" + deux_chiffres(i + 1) + ids[i];
    entrees.push_back({item, {{"MUIVerb", libelle(ids[i])}}});
    std::string requete = "--menu " + std::string(genre) + " " + ids[i];
    entrees.push_back({item + "\\command", {{"", ligne_commande(executable, requete)}}});
  }
}

std::string libelle_outil(std::string_view id) { return std::string(libelle_de(id).nom); }

std::string filtre_extensions(const std::vector<std::string_view>& extensions) {
  std::string filtre = "NOT (";
  for (size_t i = 0; i < extensions.size(); ++i) {
    if (i > 0) filtre += " OR ";
    filtre += "System.FileExtension:=." + std::string(extensions[i]);
  }
  return filtre + ")";
}

std::string cle_complete(std::string_view base, std::string_view cle) {
  return std::string(base) + "\\" + std::string(cle);
}

}  // namespace

std::vector<std::string> racines_menu() {
  std::vector<std::string> racines{std::string(racine_fichiers), std::string(racine_dossiers)};
  for (auto extension : extensions_menu())
    racines.push_back(racine_extension("." + std::string(extension)));
  return racines;
}

std::vector<EntreeMenu> entrees_racine(std::string_view racine_vue,
                                       const std::filesystem::path& chemin,
                                       const std::vector<std::string>& cibles,
                                       const std::vector<std::string>& outils,
                                       const std::optional<std::string>& filtre) {
  const std::string racine(racine_vue);
  const std::string executable = chemin.string();
  std::vector<EntreeMenu> entrees;
  EntreeMenu tete{racine,
                  {{"MUIVerb", "Vireol"},
                   {"Icon", executable},
                   {"MultiSelectModel", "Player"},
                   {"SubCommands", ""}}};
  if (filtre) tete.valeurs.push_back({"AppliesTo", *filtre});
  entrees.push_back(std::move(tete));
  std::string roue = racine + "\\shell\\01roue";
  entrees.push_back({roue, {{"MUIVerb", "Ouvrir la roue"}}});
  entrees.push_back({roue + "\\command", {{"", ligne_commande(executable, "--roue")}}});
  ajouter_cascade(entrees, racine, "02convertir", "Convertir", "convertir", cibles, executable,
                  libelle_conversion);
  ajouter_cascade(entrees, racine, "03outils", "Outils", "outil", outils, executable,
                  libelle_outil);
  return entrees;
}

std::vector<EntreeMenu> entrees_menu(const std::filesystem::path& executable) {
  const auto extensions = extensions_menu();
  const auto racines = racines_menu();
  std::vector<EntreeMenu> entrees =
      entrees_racine(racines[0], executable, {}, {}, filtre_extensions(extensions));
  auto dossiers = entrees_racine(racines[1], executable, {}, {}, std::nullopt);
  entrees.insert(entrees.end(), dossiers.begin(), dossiers.end());

  for (size_t i = 0; i < extensions.size(); ++i) {
    auto cle = extension_de("x." + std::string(extensions[i])).value_or("");
    std::vector<std::string> cibles;
    for (auto cible : cibles_de(cle)) cibles.emplace_back(cible);
    std::vector<std::string> outils;
    for (size_t nombre : {1, 2})
      for (auto outil : outils_de(cle, nombre))
        if (std::find(outils.begin(), outils.end(), outil) == outils.end())
          outils.emplace_back(outil);
    size_t limite = cibles.empty() ? outils_sans_conversion
                    : cibles.size() < items_avec_conversions
                        ? items_avec_conversions - cibles.size()
                        : 0;
    if (outils.size() > limite) outils.resize(limite);
    auto racine = entrees_racine(racines[2 + i], executable, cibles, outils, std::nullopt);
    entrees.insert(entrees.end(), racine.begin(), racine.end());
  }
  return entrees;
}

ResultatVide desinscrire_menu(const Registre& registre, std::string_view base) {
  auto racines = racines_menu();
  auto noms = registre.sous_cles(cle_complete(base, associations));
  if (noms.ok())
    for (const auto& nom : noms.valeur()) racines.push_back(racine_extension(nom));

  ResultatVide resultat;
  for (const auto& racine : racines) {
    CodeRegistre code = registre.effacer_arbre(cle_complete(base, racine));
    if (code != 0 && code != ENOENT && resultat.ok()) resultat = erreur_registre(code);
  }
  return resultat;
}

ResultatVide inscrire_menu(const Registre& registre, std::string_view base,
                           const std::filesystem::path& executable) {
  ESSAYER_VIDE(desinscrire_menu(registre, base));
  for (const auto& entree : entrees_menu(executable)) {
    std::string cle = cle_complete(base, entree.cle);
    for (const auto& valeur : entree.valeurs)
      ESSAYER_VIDE(erreur_registre(registre.ecrire_chaine(cle, valeur.nom, valeur.donnee)));
  }
  return {};
}

ResultatVide inscrire_menu(std::string_view base, const std::filesystem::path& executable) {
  return inscrire_menu(registre_utilisateur(), base, executable);
}

ResultatVide desinscrire_menu(std::string_view base) {
  return desinscrire_menu(registre_utilisateur(), base);
}

}  // namespace vireol
