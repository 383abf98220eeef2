// The drop layer over the wheel: what a drag of files does there. The native layer reports the
// drag's entry (with the list of files it carries, when it carries one), its moves, its leaving
// and its drop; each becomes a drag event on the wheel channel, positions in physical pixels of
// the `roue` window's client area.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "glisser/canal.hpp"

namespace vireol {

// What the drag source is answered.
enum class EffetDepot { Aucun = 0, Copie = 1 };

// The local files of a `text/uri-list`, in order: LF or CRLF lines, "#" comments and blank lines
// skipped, `file:///…` and `file://localhost/…` percent-decoded to bytes. Any other item (another
// scheme or host, a relative reference, an encoded NUL, a bad escape) makes the whole list
// unreadable: none. An empty list is a list.
std::optional<std::vector<std::string>> lire_liste_uri(std::string_view texte);

// The event as the journal writes it: `Enter(paths: ["/a", "/b"], position: (12, 34.5))`,
// `Over(position: (…))`, `Drop(…)` like `Enter`, `Leave`.
std::string texte_debug(const EvenementDepot& evenement);

// Journals the event and sends it on the wheel channel; a failed send drops it.
void envoyer_evenement_depot(const ExpediteurRoue& emetteur, EvenementDepot evenement);

// The layer's state during one drag. Main thread only.
struct CalqueDepot {
  explicit CalqueDepot(ExpediteurRoue e) : emetteur(std::move(e)) {}

  ExpediteurRoue emetteur;
  // The current drag carries a file list.
  bool accepte = false;

  // The drag entered; `chemins` is its file list, none when it carries none.
  EffetDepot entrer(std::optional<std::vector<std::string>> chemins, PositionDepot position);
  EffetDepot survoler(PositionDepot position);
  void quitter();
  // The drag was dropped: true when its file list is to be read again, then handed to
  // `finir_depot`.
  bool commencer_depot();
  EffetDepot finir_depot(std::optional<std::vector<std::string>> chemins, PositionDepot position);
};

}  // namespace vireol
