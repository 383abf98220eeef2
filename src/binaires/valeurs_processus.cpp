/*
 * Reads settings from environment variables and asks ExifTool for its writable tags, keeping each
 * answer in a function-local static. The parsing functions take their source as a parameter, apart
 * from that stored state.
 */
#include "binaires/valeurs_processus.hpp"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "binaires/executer.hpp"

namespace vireol {

bool lire_journal(const char* valeur) { return valeur != nullptr; }

bool lire_accepter_injecte(const char* valeur) {
  return valeur != nullptr && std::strcmp(valeur, "1") == 0;
}

std::vector<std::string> mots(std::string_view texte) {
  std::vector<std::string> liste;
  // The range from tab to carriage return also covers line feed, vertical tab and form feed.
  auto blanc = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  size_t i = 0;
  while (i < texte.size()) {
    while (i < texte.size() && blanc(texte[i])) ++i;
    size_t debut = i;
    while (i < texte.size() && !blanc(texte[i])) ++i;
    // Trailing blanks leave an empty run here, which adds no word.
    if (i > debut) liste.emplace_back(texte.substr(debut, i - debut));
  }
  return liste;
}

bool journal_actif() {
  // Initialised once, even with several threads calling; a later change of the variable goes
  // unseen.
  static const bool valeur = lire_journal(std::getenv("VIREOL_JOURNAL"));
  return valeur;
}

bool accepter_touches_injectees() {
  static const bool valeur = lire_accepter_injecte(std::getenv("VIREOL_ACCEPTER_INJECTE"));
  return valeur;
}

const std::vector<std::string>& balises_exif_ecrivables(NumeroTache tache) {
  static std::mutex m;
  static std::optional<std::vector<std::string>> tags;  // never changed once read
  static const std::vector<std::string> aucune;
  // Held while ExifTool runs, so other callers wait for its answer instead of starting a second
  // probe.
  std::lock_guard verrou(m);
  if (tags) return *tags;
  auto capture = lancer_exiftool(tache, {"-listw", "-EXIF:All"}, {});
  // Cut short by its job's end, the reading says nothing of ExifTool.
  if (!capture.ok() && tache_annulee(tache)) return aucune;
  // A failure without cancellation is stored as an empty list and not retried. The reference
  // returned outlives the lock because tags is not changed again.
  tags.emplace(capture.ok() ? mots(utf8_avec_remplacement(capture.valeur().sortie_standard))
                            : std::vector<std::string>{});
  return *tags;
}

}  // namespace vireol
