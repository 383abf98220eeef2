/*
 * Turns a launch request into a decision, then carries a launch out. preparer_demande filters the
 * request's paths through fichiers_acceptes and answers with a launch, the opening of the wheel or
 * a refusal text. lancer takes a launch and a screen position, opens a badge task for conversions
 * and immediate tools, and hands the work to `demarrer`. The only state kept here is the last
 * action's position, written by lancer and read by position_lancement under one mutex.
 */
#include "glisser/lancement.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <mutex>

#include "catalogue/catalogue.hpp"
#include "commun/ports.hpp"
#include "commun/refus.hpp"

namespace vireol {

namespace {

template <typename Liste, typename T>
bool contient(const Liste& liste, const T& valeur) {
  return std::find(std::begin(liste), std::end(liste), valeur) != std::end(liste);
}

// Both coordinates are copied under this lock, or a reader on another thread could get x from one
// action and y from the next.
std::mutex verrou_position;
PointEcran derniere_position;

std::vector<std::string> en_textes(const std::vector<std::string>& chemins) {
  std::vector<std::string> textes;
  textes.reserve(chemins.size());
  for (const auto& c : chemins) textes.push_back(utf8_avec_remplacement(c));
  return textes;
}

// Whether a request of this kind applies to a file of this key.
bool convient(GenreDemande genre, std::string_view id, const std::string& cle) {
  // outils_de depends on the number of files, so it is asked for one and for two: a tool listed
  // only for several files still passes here. preparer_outil checks the real count afterwards.
  return genre == GenreDemande::Outil
             ? contient(outils_de(cle, 1), id) || contient(outils_de(cle, 2), id)
             : contient(cibles_de(cle), id);
}

// Which of the paths a request leaves aside and why, said after its refusal: "photo.jpg n'est
// pas pris ; il prend MP3, WAV" (a folder "(un dossier)", a name without extension "(sans
// extension)").
std::string pourquoi_laisses(GenreDemande genre, std::string_view id,
                             const std::vector<std::string>& chemins) {
  std::vector<std::string> noms;
  for (const auto& chemin : chemins) {
    const std::filesystem::path p(chemin);
    // A path ending in a slash has no filename: "/a/photos/" takes that of its parent path
    // "/a/photos", so "photos" is named.
    std::string nom = utf8_avec_remplacement(
        (p.has_filename() ? p.filename() : p.parent_path().filename()).native());
    std::error_code ec;
    const auto etat = std::filesystem::status(p, ec);
    // An RTFD folder has a key, so it is named without a suffix. When status fails, ec is set and
    // the path skips the "pas un fichier ordinaire" case; only its extension is then judged.
    if (etat.type() == std::filesystem::file_type::directory && !extension_element(chemin))
      nom += " (un dossier)";
    else if (!ec && etat.type() != std::filesystem::file_type::directory &&
             etat.type() != std::filesystem::file_type::regular)
      nom += " (pas un fichier ordinaire)";  // a pipe, a device, a socket
    else if (!extension_de(chemin))
      nom += " (sans extension)";
    noms.push_back(std::move(nom));
  }
  std::string texte =
      liste_de_noms(noms) + (noms.size() == 1 ? " n'est pas pris" : " ne sont pas pris");
  std::string formats;
  for (const auto cle : extensions_menu()) {
    const std::string k(cle);
    // Each format once, under its own key (not "jpeg" beside "jpg").
    if (extension_de("x." + k) != k || !convient(genre, id, k)) continue;
    if (!formats.empty()) formats += ", ";
    // toupper is undefined for negative values other than EOF, which a plain char may hold.
    for (char c : k) formats += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (formats.empty()) return texte;
  return texte + (genre == GenreDemande::Outil ? " ; il prend " : " ; se convertissent : ") +
         formats;
}

// With nothing accepted the key list is empty, so the program check would find nothing missing and
// an empty job would start: that refusal comes first. One missing program refuses the whole
// request.
SuiteDemande preparer_conversion(const std::string& cible, const FichiersAcceptes& acceptes,
                                 uint64_t laisses, const PresenceBinaire& present,
                                 const std::vector<std::string>& chemins) {
  if (acceptes.chemins.empty())
    return suite::Refus{"Aucun fichier ne se convertit en " + libelle_cible(cible) + " : " +
                        pourquoi_laisses(GenreDemande::Convertir, cible, chemins)};
  if (auto manque = binaire_manquant(acceptes.cles, cible, present)) return suite::Refus{*manque};
  return suite::Lancer{lancement::Convertir{acceptes.chemins, cible, false}, laisses};
}

// Counts are judged on the accepted files, not on those given. With two paths of which one fits, a
// single-file tool starts on that one with 1 left aside, while a two-file tool is refused.
SuiteDemande preparer_outil(const std::string& id, const FichiersAcceptes& acceptes,
                            uint64_t laisses, const std::vector<std::string>& chemins) {
  std::string nom(libelle_de(id).nom);
  // An id the catalogue does not know (a request file written by hand) is named as it is.
  if (nom.empty()) nom = id;
  size_t a = acceptes.chemins.size();
  if (a == 0)
    return suite::Refus{"Aucun fichier ne convient à " + nom + " : " +
                        pourquoi_laisses(GenreDemande::Outil, id, chemins)};
  if (a == 1 && outil_deux_fichiers(id)) return suite::Refus{"Sélectionnez au moins deux fichiers"};
  if (a > 1 && !outil_multiple(id)) return suite::Refus{nom + " : un seul fichier à la fois"};
  if (outil_immediat(id))
    return suite::Lancer{lancement::Outil{id, acceptes.chemins, false}, laisses};
  return suite::Lancer{lancement::Fenetre{id, acceptes.chemins}, laisses};
}

}  // namespace

// The two lists stay parallel: cles[i] is the key of chemins[i]. Order and duplicates are kept.
FichiersAcceptes fichiers_acceptes(GenreDemande genre, std::string_view id,
                                   const std::vector<std::string>& chemins) {
  FichiersAcceptes r;
  for (const auto& chemin : chemins) {
    // Folders count only as RTFD packages; a path without an extension has no key.
    auto cle = extension_element(chemin);
    if (!cle || !convient(genre, id, *cle)) continue;
    r.chemins.push_back(chemin);
    r.cles.push_back(std::move(*cle));
  }
  return r;
}

// Runs the same filter as preparer_demande, so the names match the number counted there as long as
// the files do not change on disk in between. The wheel and actions filter nothing and yield none.
std::optional<std::string> laisses_de_cote(const Demande& demande,
                                           const std::vector<std::string>& chemins) {
  const auto* menu = std::get_if<Demande::Menu>(&demande.forme);
  if (!menu || menu->genre == GenreDemande::Action) return std::nullopt;
  const auto acceptes = fichiers_acceptes(menu->genre, menu->id, chemins);
  std::vector<std::string> laisses;
  for (const auto& chemin : chemins)
    if (!contient(acceptes.chemins, chemin)) laisses.push_back(chemin);
  if (laisses.empty()) return std::nullopt;
  const std::string nom = menu->genre == GenreDemande::Outil
                              ? std::string(libelle_de(menu->id).nom)
                              : "Conversion en " + libelle_cible(menu->id);
  return (nom.empty() ? menu->id : nom) + " : " + pourquoi_laisses(menu->genre, menu->id, laisses);
}

// An empty selection is refused before the form is looked at, so neither the wheel nor an action
// gets an empty list. Actions skip the filter: folders and files without an extension go through.
SuiteDemande preparer_demande(const Demande& demande, const std::vector<std::string>& chemins,
                              const PresenceBinaire& present) {
  if (chemins.empty()) return suite::Refus{"Aucun fichier sélectionné"};
  const auto* menu = std::get_if<Demande::Menu>(&demande.forme);
  if (!menu) return suite::OuvrirRoue{chemins};
  if (menu->genre == GenreDemande::Action)
    return suite::Lancer{lancement::Action{menu->id, chemins}, 0};
  auto acceptes = fichiers_acceptes(menu->genre, menu->id, chemins);
  // Cannot go below zero, as fichiers_acceptes adds at most one entry per given path: 5 given and
  // 3 accepted leave 2.
  uint64_t laisses = chemins.size() - acceptes.chemins.size();
  if (menu->genre == GenreDemande::Convertir)
    return preparer_conversion(menu->id, acceptes, laisses, present, chemins);
  return preparer_outil(menu->id, acceptes, laisses, chemins);
}

PointEcran position_lancement() {
  std::lock_guard verrou(verrou_position);
  return derniere_position;
}

// The list is written by hand: a port added to PortsLancement is not checked until it has its line
// here.
std::string ports_absents(const PortsLancement& p) {
  return ports_absents(
      "PortsLancement",
      {VIREOL_PORT(p, ouvrir_outil_en_fond), VIREOL_PORT(p, lancer_action_en_fond),
       VIREOL_PORT(p, pastille.emetteur.fenetre), VIREOL_PORT(p, pastille.placer_pastille),
       VIREOL_PORT(p, pastille.cacher_pastille), VIREOL_PORT(p, pastille.tirer_tache),
       VIREOL_PORT(p, pastille.convertir), VIREOL_PORT(p, pastille.executer_outil),
       VIREOL_PORT(p, pastille.selectionner_dans_explorateur), VIREOL_PORT(p, pastille.demarrer),
       VIREOL_PORT(p, pastille.dormir), VIREOL_PORT(p, pastille.compteurs)});
}

// A badge task is opened before its thread starts, so the job already has the ids in `o`. The
// closures hold copies, since they may run after lancer has returned and `ports` and `choix` are
// gone.
void lancer(const PortsLancement& ports, const Lancement& choix, int32_t x, int32_t y,
            uint64_t laisses) {
  const auto& pastille = ports.pastille;
  std::visit(
      [&](const auto& l) {
        using L = std::decay_t<decltype(l)>;
        // The branch must be chosen at compile time: Convertir has no `id` and the other launches
        // have no `cible`, so a plain if would not compile.
        if constexpr (std::is_same_v<L, lancement::Convertir>) {
          // The files left aside are said on a line of their own, under the job's name.
          auto o = ouvrir_tache_pastille(pastille, "Conversion en " + libelle_cible(l.cible),
                                         en_textes(l.fichiers), x, y, laisses);
          // The job gets the paths as they are; the texts are for the badge only.
          pastille.demarrer([pastille, o, fichiers = l.fichiers, cible = l.cible, reveler = l.reveler] {
            tache_pastille_conversion(pastille, o.id, o.tache, fichiers, cible, reveler);
          });
        } else if constexpr (std::is_same_v<L, lancement::Outil>) {
          auto o = ouvrir_tache_pastille(pastille, std::string(libelle_de(l.id).nom),
                                         en_textes(l.fichiers), x, y, laisses);
          pastille.demarrer([pastille, o, fichiers = l.fichiers, id = l.id, reveler = l.reveler] {
            tache_pastille_outil(pastille, o.id, o.tache, id, fichiers, nlohmann::json::object(),
                                 reveler);
          });
        } else if constexpr (std::is_same_v<L, lancement::Fenetre>) {
          // The tool window keeps the paths as they are; its page gets them as texts.
          pastille.demarrer([corps = ports.ouvrir_outil_en_fond, id = l.id, f = l.fichiers, x, y] {
            corps(id, f, x, y);
          });
        } else {
          {
            // Stored before the thread starts, so the action cannot run ahead of its own position.
            // The inner block releases the lock before `demarrer` is called.
            std::lock_guard verrou(verrou_position);
            derniere_position = PointEcran{x, y};
          }
          pastille.demarrer([corps = ports.lancer_action_en_fond, id = l.id, f = l.fichiers, x, y] {
            corps(id, f, x, y);
          });
        }
      },
      choix);
}

}  // namespace vireol
