/*
 * Opens tool windows and remembers, by window label, the request each was opened for. ouvrir_outil
 * stores an entry before the port creates the window; etat_outil later reads it back for the page,
 * and retrouver_chemins uses the same entry to turn displayed texts into the original path bytes.
 * The overloads that take ServicesCommandes fetch the shared EtatOutils and forward to those that
 * take it directly. The mutex in EtatOutils guards the entries, while the counter is atomic and
 * needs no lock.
 */
#include "binaires/annulation.hpp"
#include "commandes/fenetres_outils.hpp"

#include <cstdlib>
#include <map>

#include "catalogue/catalogue.hpp"
#include "commandes/corps.hpp"
#include "commandes/lecture_texte.hpp"
#include "commun/utf8.hpp"

namespace vireol {

namespace {

constexpr TailleOutil kTailleParDefaut{400, 500};

// The state of the tool windows, registered on first use when start-up has not done it, so
// that opening a window and asking for its request always find it.
EtatOutils& etat_outils(const ServicesCommandes& services) {
  // The result of obtenir is dereferenced without a check, so the registration has to come first.
  services.etats->gerer<EtatOutils>();
  return *services.etats->obtenir<EtatOutils>();
}

// The system's build number: there is none to read on this platform.
std::optional<std::string> numero_build_systeme() { return std::nullopt; }

}  // namespace

nlohmann::ordered_json encoder_entree_outil(const OutilOuvert& entree) {
  nlohmann::ordered_json j;
  j["id"] = entree.id;
  j["fichiers"] = nlohmann::ordered_json::array();
  // chemins_par_texte must use this same conversion, or its keys would no longer match the texts
  // the page sends back.
  for (const auto& f : entree.fichiers) j["fichiers"].push_back(utf8_avec_remplacement(f));
  j["mica"] = entree.mica;
  return j;
}

TailleOutil taille_outil(std::string_view id) {
  const auto* fiche = fiche_outil(id);
  // A tool whose view is not Fenetre gets the default, whatever size its record holds.
  if (!fiche || fiche->vue != VueOutil::Fenetre) return kTailleParDefaut;
  return fiche->taille;
}

ConfigFenetre config_fenetre_outil(const std::string& label, std::string_view id, bool mica) {
  TailleOutil taille = taille_outil(id);
  ConfigFenetre config;
  config.label = label;
  config.page = "outil.html";
  config.titre = std::string(libelle_de(id).nom);
  config.largeur = taille.largeur;
  config.hauteur = taille.hauteur;
  // With the default size of 400 by 500, the minimum comes to 320 by 300.
  config.largeur_min = 0.8 * taille.largeur;
  config.hauteur_min = 0.6 * taille.hauteur;
  config.transparent = mica;
  return config;
}

ResultatV<std::string> ouvrir_outil(EtatOutils& etat, const PortFenetresOutils& port, IdOutil id,
                                    const std::vector<std::string>& fichiers) {
  // fetch_add returns the value before the increment, so the first label is "outil-1" and
  // concurrent openings get different numbers.
  std::uint64_t numero = etat.compteur.fetch_add(1);
  std::string label = "outil-" + std::to_string(numero);
  fenetre_taches_ouverte(label);
  bool mica = mica_disponible();
  {
    std::lock_guard verrou(etat.verrou);
    etat.entrees[label] = OutilOuvert{std::string(id.texte()), fichiers, mica};
  }
  // The lock is not held while the window is made: its page may already ask for its entry.
  auto cree = port.creer(config_fenetre_outil(label, id, mica));
  if (!cree.ok()) return echec(Erreur::io(std::move(cree).erreur()));
  if (port.focus) port.focus(label);
  return label;
}

std::optional<OutilOuvert> etat_outil(const EtatOutils& etat, std::string_view label) {
  std::lock_guard verrou(etat.verrou);
  auto it = etat.entrees.find(std::string(label));
  if (it == etat.entrees.end()) return std::nullopt;
  // Returns a copy, so the caller can read it without holding the lock.
  return it->second;
}

bool mica_selon(const std::optional<std::string>& variable,
                const std::optional<std::string>& numero_build) {
  // A value that is not valid UTF-8 can never trim to "0", so it needs no check of its own.
  if (variable && sans_blancs(*variable) == "0") return false;
  if (!numero_build) return false;
  auto numero = lire_u32_decimal(sans_blancs(utf8_avec_remplacement(*numero_build)));
  // The limit is inclusive: 22000 gives true and 21999 gives false. A text that does not read as a
  // number gives false as well.
  return numero && *numero >= 22000;
}

bool mica_disponible() {
  std::optional<std::string> variable;
  if (const char* v = std::getenv("VIREOL_MICA")) variable = v;
  return mica_selon(variable, numero_build_systeme());
}

ResultatV<IdOutil> lire_id_outil(std::string_view id) {
  auto lu = IdOutil::lire(id);
  if (!lu) return echec(Erreur::non_pris_en_charge(std::string(id)));
  return *lu;
}

ResultatV<std::string> ouvrir_outil(const ServicesCommandes& services, IdOutil id,
                                    const std::vector<std::string>& fichiers) {
  // The shell gives the focus to the window it makes.
  return ouvrir_outil(etat_outils(services), PortFenetresOutils{services.ouvrir_fenetre, {}}, id,
                      fichiers);
}

Resultat<ValeurJson, std::string> etat_outil(const ServicesCommandes& services,
                                             const std::string& fenetre) {
  auto entree = etat_outil(etat_outils(services), fenetre);
  return entree ? encoder_entree_outil(*entree) : ValeurJson(nullptr);
}

std::map<std::string, std::string> chemins_par_texte(const EtatOutils& etat,
                                                     std::string_view label) {
  // Text → the one path it stands for; none when several share it.
  std::map<std::string, std::optional<std::string>> bruts;
  {
    std::lock_guard verrou(etat.verrou);
    auto it = etat.entrees.find(std::string(label));
    if (it == etat.entrees.end()) return {};
    for (const auto& f : it->second.fichiers) {
      // A valid UTF-8 path needs no entry, since its text already holds its exact bytes.
      if (est_utf8(f)) continue;
      auto [place, nouveau] = bruts.try_emplace(utf8_avec_remplacement(f), f);
      // Two different paths can share a text, for example when they differ only in one invalid
      // byte. Their slot is then emptied but stays in the map, so a third path with the same text
      // cannot claim it. The same path listed twice keeps its slot.
      if (!nouveau && place->second != f) place->second.reset();
    }
  }
  std::map<std::string, std::string> chemins;
  for (auto& [texte, chemin] : bruts)
    if (chemin) chemins.emplace(texte, std::move(*chemin));
  return chemins;
}

void retrouver_chemins(const EtatOutils& etat, std::string_view label, nlohmann::json& args) {
  const auto chemins = chemins_par_texte(etat, label);
  if (chemins.empty()) return;
  // The lambda receives itself as soi in order to recurse through arrays and objects. Only values
  // are replaced; object keys stay as they are.
  auto remplacer = [&](auto& soi, nlohmann::json& v) -> void {
    if (v.is_string()) {
      auto b = chemins.find(v.get_ref<const std::string&>());
      // The new string is not valid UTF-8, and the JSON library's dump() throws on such a string
      // under its default error handler.
      if (b != chemins.end()) v = b->second;
    } else if (v.is_structured()) {
      for (auto& e : v) soi(soi, e);
    }
  };
  remplacer(remplacer, args);
}

std::map<std::string, std::string> chemins_par_texte(const ServicesCommandes& services,
                                                     const std::string& fenetre) {
  // Calls from windows with another kind of label return here, before the state is registered or
  // its lock taken.
  if (!fenetre.starts_with("outil-") || !services.etats) return {};
  return chemins_par_texte(etat_outils(services), fenetre);
}

void retrouver_chemins(const ServicesCommandes& services, const std::string& fenetre,
                       nlohmann::json& args) {
  if (!fenetre.starts_with("outil-") || !services.etats) return;
  retrouver_chemins(etat_outils(services), fenetre, args);
}

bool est_fenetre_outil(const ServicesCommandes& services, std::string_view label) {
  // The stored entry decides, not the form of the label: "outil-99" gives false if that number was
  // not handed out.
  return !label.empty() && etat_outil(etat_outils(services), label).has_value();
}

}  // namespace vireol
