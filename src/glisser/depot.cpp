/*
 * Turns a file drag over the wheel into events on the wheel channel, and reads the URI list that
 * names the files. `entrer` records in `accepte` whether the drag brought a readable list;
 * `survoler` and `quitter` send nothing without it. `commencer_depot` clears that flag and returns
 * its former value, and `finir_depot` then sends the paths without consulting it.
 */
#include "glisser/depot.hpp"

#include <cctype>
#include <charconv>

#include "commun/journal.hpp"
#include "commun/pourcent.hpp"

namespace vireol {

namespace {

// The path of one local file URI; none for anything else.
std::optional<std::string> chemin_uri(std::string_view uri) {
  constexpr std::string_view locale = "file://localhost/";
  constexpr std::string_view simple = "file:///";
  auto commence = [&](std::string_view p) {
    if (uri.size() < p.size()) return false;
    for (size_t i = 0; i < p.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(uri[i])) != p[i]) return false;
    return true;
  };
  std::string_view reste;
  if (commence(simple))
    reste = uri.substr(simple.size() - 1);
  else if (commence(locale))
    reste = uri.substr(locale.size() - 1);
  else
    return std::nullopt;
  // A query or a fragment is not part of a file's name.
  if (reste.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  // Control characters stand in a URI only escaped.
  for (char c : reste)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  return decoder_pourcent(reste);
}

std::string nombre(double v) {
  char tampon[32];
  // Gives the shortest text that reads back as the same double, whatever the locale: 12.0 is
  // written 12. No terminator is written, hence the end taken from `r.ptr`.
  auto r = std::to_chars(tampon, tampon + sizeof tampon, v);
  return std::string(tampon, r.ptr);
}

std::string guillemets(const std::string& s) {
  std::string r = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') r += '\\';
    r += c;
  }
  return r + '"';
}

std::string texte_position(const PositionDepot& p) {
  return "position: (" + nombre(p.x) + ", " + nombre(p.y) + ")";
}

std::string texte_chemins(const std::vector<std::string>& chemins) {
  std::string r = "paths: [";
  for (size_t i = 0; i < chemins.size(); ++i) r += (i ? ", " : "") + guillemets(chemins[i]);
  return r + "]";
}

}  // namespace

// One line that is not a local file URI refuses the whole list, while a text with no URI at all
// gives an empty list, not none.
std::optional<std::vector<std::string>> lire_liste_uri(std::string_view texte) {
  std::vector<std::string> chemins;
  size_t debut = 0;
  while (debut <= texte.size()) {
    size_t fin = texte.find('\n', debut);
    std::string_view ligne =
        texte.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut);
    // After the last line `debut` goes one past the size, which is what ends the `<=` loop. A
    // final newline yields one more empty line, skipped below.
    debut = fin == std::string_view::npos ? texte.size() + 1 : fin + 1;
    // Lines may end in CRLF; a leftover carriage return would make `chemin_uri` refuse the URI.
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    if (ligne.empty() || ligne.front() == '#') continue;
    auto chemin = chemin_uri(ligne);
    if (!chemin) return std::nullopt;
    chemins.push_back(std::move(*chemin));
  }
  return chemins;
}

std::string texte_debug(const EvenementDepot& evenement) {
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, EvenementDepot::Enter>)
          return "Enter(" + texte_chemins(e.paths) + ", " + texte_position(e.position) + ")";
        else if constexpr (std::is_same_v<E, EvenementDepot::Over>)
          return "Over(" + texte_position(e.position) + ")";
        else if constexpr (std::is_same_v<E, EvenementDepot::Drop>)
          return "Drop(" + texte_chemins(e.paths) + ", " + texte_position(e.position) + ")";
        else
          return "Leave";
      },
      evenement.forme);
}

void envoyer_evenement_depot(const ExpediteurRoue& emetteur, EvenementDepot evenement) {
  // Logged first, because the event is moved into the channel next.
  journal(texte_debug(evenement));
  (void)emetteur.envoyer(std::move(evenement));
}

EffetDepot CalqueDepot::entrer(std::optional<std::vector<std::string>> chemins,
                               PositionDepot position) {
  journal("DragEnter, fichiers : " +
          (chemins ? std::to_string(chemins->size()) : std::string("-1")));
  accepte = chemins.has_value();
  if (!accepte) return EffetDepot::Aucun;
  envoyer_evenement_depot(emetteur, {EvenementDepot::Enter{std::move(*chemins), position}});
  return EffetDepot::Copie;
}

EffetDepot CalqueDepot::survoler(PositionDepot position) {
  // Sent without `envoyer_evenement_depot`, so pointer moves do not fill the journal.
  if (!accepte) return EffetDepot::Aucun;
  (void)emetteur.envoyer(EvenementDepot{EvenementDepot::Over{position}});
  return EffetDepot::Copie;
}

void CalqueDepot::quitter() {
  // Leave goes out only if an accepted Enter came before, and once: a second call, or one after
  // `commencer_depot`, finds the flag cleared.
  bool avait = accepte;
  accepte = false;
  if (avait) envoyer_evenement_depot(emetteur, {EvenementDepot::Leave{}});
}

bool CalqueDepot::commencer_depot() {
  journal("Drop");
  bool avait = accepte;
  accepte = false;
  return avait;
}

EffetDepot CalqueDepot::finir_depot(std::optional<std::vector<std::string>> chemins,
                                    PositionDepot position) {
  if (!chemins) return EffetDepot::Aucun;
  envoyer_evenement_depot(emetteur, {EvenementDepot::Drop{std::move(*chemins), position}});
  return EffetDepot::Copie;
}

}  // namespace vireol
