/*
 * Turns the typed arguments into either a LigneCommande or a one-line refusal, and holds the texts
 * that go with them. analyser_ligne_commande works in stages: options that answer at once, menu
 * switches, then the request head, which fixes the kind, and last its paths. Each path produces
 * both a Demande and an entry in `arguments`, so the two lists describe the same request.
 * Identifiers are checked against the catalogue before a request is built, so an unknown one ends
 * as a refusal.
 */
#include "lancement/ligne_commande.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "application_config/reglages_construction.hpp"
#include "catalogue/catalogue.hpp"
#include "lancement/lancement.hpp"
#include "plateforme/processus.hpp"

namespace vireol {

namespace {

using Genre = LigneCommande::Genre;

std::optional<GenreDemande> genre_de(std::string_view mot) {
  if (mot == "convertir") return GenreDemande::Convertir;
  if (mot == "outil") return GenreDemande::Outil;
  if (mot == "action") return GenreDemande::Action;
  return std::nullopt;
}

// The bare "--" counts as an option too, while "-" and "-x" do not and can be taken as paths.
bool option(std::string_view a) { return a.size() >= 2 && a.starts_with("--"); }

// Why the catalogue has no such id for that genre; none when it has.
std::optional<std::string> id_inconnu(GenreDemande genre, const std::string& id) {
  switch (genre) {
    case GenreDemande::Convertir:
      if (cible_connue(id)) return std::nullopt;
      return "format cible inconnu « " + id + " »";
    case GenreDemande::Outil:
      if (fiche_outil(id)) return std::nullopt;
      return "outil inconnu « " + id + " »";
    case GenreDemande::Action:
      if (action_connue(id)) return std::nullopt;
      return "action inconnue « " + id + " »";
  }
  return std::nullopt;
}

}  // namespace

// From /home/u, ".//a" loses "./" and then the extra slash, giving /home/u/a, whereas "../b"
// becomes /home/u/../b. Without a working folder the path comes back unchanged.
std::string chemin_absolu(std::string_view chemin, std::string_view dossier_courant) {
  if (chemin.starts_with('/') || dossier_courant.empty()) return std::string(chemin);
  while (chemin.starts_with("./")) {
    chemin.remove_prefix(2);
    while (chemin.starts_with('/')) chemin.remove_prefix(1);
  }
  std::string absolu(dossier_courant);
  if (chemin.empty() || chemin == ".") return absolu;
  // From the root, "a" gives /a and not //a.
  if (!absolu.ends_with('/')) absolu += '/';
  absolu += chemin;
  return absolu;
}

Resultat<LigneCommande, std::string> analyser_ligne_commande(std::span<const std::string> a,
                                                            std::string_view dossier_courant) {
  // The options that answer at once, then the menu switches, before "--" ends the options.
  const auto options = a.subspan(0, std::find(a.begin(), a.end(), "--") - a.begin());
  // The scan covers the whole slice, so --help is answered even after a word that would be refused
  // below; of --help and --version, the first one typed wins. In "--roue -- --help" it is a path.
  for (const auto& x : options) {
    if (x == "--help") return LigneCommande{Genre::Aide, {}, {}};
    if (x == "--version") return LigneCommande{Genre::Version, {}, {}};
  }
  if (auto inscrire = interrupteur_menu(options))
    return LigneCommande{*inscrire ? Genre::InscrireMenu : Genre::DesinscrireMenu, {}, {}};
  if (a.empty()) return LigneCommande{};

  LigneCommande l;
  // Index of the first path: 1 after --roue, 3 after --menu, its kind and its identifier.
  std::size_t i = 1;
  Demande genre;
  if (a[0] == "--roue") {
    genre = Demande::roue();
    l.arguments = {"--roue"};
  } else if (a[0] == "--menu") {
    if (a.size() < 2) return echec(std::string("--menu : genre attendu (convertir, outil ou action)"));
    auto g = genre_de(a[1]);
    if (!g)
      return echec("--menu : genre inconnu « " + a[1] + " » (convertir, outil ou action attendu)");
    // option() also matches "--", so the separator cannot stand before the identifier.
    if (a.size() < 3 || a[2].empty() || option(a[2]))
      return echec("--menu " + a[1] + " : identifiant attendu");
    if (auto refus = id_inconnu(*g, a[2])) return echec("--menu " + a[1] + " : " + *refus);
    genre = Demande::menu(*g, a[2]);
    l.arguments = {"--menu", a[1], a[2]};
    i = 3;
  } else if (option(a[0])) {
    return echec("option inconnue : " + a[0]);
  } else {
    return echec("argument inattendu : « " + a[0] + " » (un chemin suit --roue ou --menu)");
  }

  bool fin_options = false;
  for (; i < a.size(); ++i) {
    // Only the first "--" is dropped; in "--roue -- --" the second is a file name. The separator
    // is not copied to `arguments`.
    if (!fin_options && a[i] == "--") {
      fin_options = true;
      continue;
    }
    // Tested ahead of the general option check, which would call these known words unknown.
    if (!fin_options && (a[i] == "--roue" || a[i] == "--menu"))
      return echec("une seule demande par lancement : " + a[i] + " en trop");
    if (!fin_options && option(a[i])) return echec("option inconnue : " + a[i]);
    if (a[i].empty()) return echec(std::string("chemin vide"));
    std::string chemin = chemin_absolu(a[i], dossier_courant);
    // Each path gets its own copy of the head: "--menu convertir ID a b" gives two requests but a
    // single `arguments` list of five entries.
    Demande d = genre;
    std::visit([&](auto& f) { f.chemin = chemin; }, d.forme);
    l.demandes.push_back(std::move(d));
    l.arguments.push_back(std::move(chemin));
  }
  // Without a path the head itself is the request.
  if (l.demandes.empty()) l.demandes.push_back(genre);
  return l;
}

std::vector<Demande> demandes_ligne_commande() {
  std::error_code ec;
  const auto dossier = std::filesystem::current_path(ec);
  // An unreadable working folder is passed as empty, so relative paths stay relative.
  auto l = analyser_ligne_commande(plateforme::arguments_processus(), ec ? "" : dossier.string());
  if (!l || l.valeur().genre != LigneCommande::Genre::Demarrage) return {};
  return l.valeur().demandes;
}

std::string texte_aide() {
  return "Utilisation : vireol [--roue [CHEMIN…] | --menu GENRE ID [CHEMIN…]]\n"
         "              vireol --inscrire-menu | --desinscrire-menu | --help | --version\n"
         "\n"
         "Sans argument, Vireol démarre en arrière-plan avec son icône de notification. Une seule\n"
         "instance tourne par utilisateur : un lancement suivant lui remet sa demande et se termine.\n"
         "\n"
         "  --roue [CHEMIN…]           ouvre la roue pour ces fichiers ou dossiers\n"
         "  --menu GENRE ID [CHEMIN…]  lance sur ces fichiers, selon GENRE :\n"
         "                               convertir  ID est le format cible (mp3, png, pdf…)\n"
         "                               outil      ID est un outil (trimAudio, compress…)\n"
         "                               action     ID est une action (copy, copyPath…)\n"
         "  --                         tous les arguments suivants sont des chemins\n"
         "  --inscrire-menu            inscrit le menu Vireol des gestionnaires de fichiers\n"
         "  --desinscrire-menu         retire ce menu\n"
         "  --help                     affiche cette aide et quitte\n"
         "  --version                  affiche la version et quitte\n"
         "\n"
         "Codes de sortie : 0 succès, 1 échec de l'inscription du menu, 2 ligne de commande\n"
         "incorrecte, 101 échec du démarrage.\n";
}

std::string texte_version_programme() { return std::string("vireol ") + construction::VERSION + "\n"; }

std::string texte_erreur_usage(std::string_view motif) {
  return "vireol : " + std::string(motif) + "\nEssayez « vireol --help » pour l'aide.\n";
}

}  // namespace vireol
