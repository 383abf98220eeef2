// The user's settings: the record, its defaults and validation, the file
// "$XDG_CONFIG_HOME/Vireol/reglages.json", the process-wide cache and the save.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "catalogue/catalogue.hpp"
#include "commun/erreur.hpp"
#include "commun/evenements.hpp"
#include "options/decodage.hpp"
#include "reglages/demarrage.hpp"

namespace vireol {

enum class Touche : uint8_t { espace, maj, alt, ctrl };
// `wt` is the desktop's terminal, `powershell` XTerm (the names of the file stay).
enum class Terminal : uint8_t { wt, powershell };
enum class Compression : uint8_t { equilibre, fort };
// EpubPdf (texte, pages) is the catalogue's.

struct Reglages {
  std::string touche_roue;
  bool touches_directes = false;
  Touche touche_conversions = Touche::maj;
  Touche touche_outils = Touche::alt;
  Touche touche_actions = Touche::ctrl;
  std::string raccourci_clavier;
  bool son = true;
  bool demarrage = false;
  Terminal terminal = Terminal::wt;
  Compression compression = Compression::equilibre;
  EpubPdf epub_pdf = EpubPdf::Texte;

  bool operator==(const Reglages&) const = default;
};

inline constexpr std::string_view EVENEMENT_REGLAGES = "vireol://reglages";
// The name of the start-at-login value.
inline constexpr std::string_view VALEUR_DEMARRAGE = "Vireol";

// The defaults ("alt" opens the wheel: on Linux the space bar belongs to the drag sources).
Reglages reglages_par_defaut();

// "$XDG_CONFIG_HOME/Vireol/reglages.json" (~/.config without that variable).
std::filesystem::path chemin_reglages();

// The record as a JSON object, fields in order, enumerations by name.
nlohmann::ordered_json encoder_reglages(const Reglages& r);

// The record read from a JSON object: a missing field takes its default, an unknown one is
// skipped, a value of the wrong type or an unknown name fails with the decoder's message.
options::Lecture<Reglages> decoder_reglages(const nlohmann::json& v);

// The record read from the bytes of a file: strict JSON (UTF-8, no key given twice, nothing
// after the object) decoded as above, then validated. Nothing when any step fails.
std::optional<Reglages> analyser_fichier_reglages(std::string_view octets);

// Success or "chaque roue demande une touche différente", "cette touche ne peut pas ouvrir la
// roue", "le raccourci du mode clavier est vide".
Resultat<void, std::string> valider_reglages(const Reglages& r);

// The file's record, or the defaults when it is missing, unreadable or invalid.
Reglages lire_fichier_reglages(const std::filesystem::path& chemin);

// The file's exact text: two-space indent, fields in order, no line break at the end.
std::string texte_fichier_reglages(const Reglages& r);

// Validates, then writes the file through "reglages.json.vireol-tmp" (0600, synced, renamed
// over it, folder synced). A file there that does not load is first kept as
// "reglages.json.illisible". A failure leaves the former file; `Io` with the message.
ResultatVide ecrire_fichier_reglages(const std::filesystem::path& chemin, const Reglages& r);

// Where the settings live; tests point it at a temporary folder.
struct LieuReglages {
  std::filesystem::path fichier;
  LieuDemarrage demarrage;
  // The running executable's path (/proc/self/exe).
  std::function<ResultatV<std::filesystem::path>()> executable;
  // Called by a first load between reading the file and storing it (tests only).
  std::function<void()> avant_stockage;
};

// The user's places.
LieuReglages lieu_reglages();

// One cache of the settings in force, empty until the first load.
class CacheReglages {
 public:
  // The settings in force: the cached copy, or the file read once with `demarrage` from the
  // start-at-login value. A save that lands during that first read wins over it.
  Reglages charger(const LieuReglages& lieu);
  // Writes the file, brings the start-at-login value in line with `demarrage`, then puts the
  // record in force and sends "vireol://reglages" to every page. An error leaves the settings
  // in force unchanged.
  ResultatV<Reglages> ecrire(const LieuReglages& lieu, const Reglages& r, const Emetteur& emetteur);

 private:
  std::shared_mutex verrou_;
  std::optional<Reglages> en_vigueur_;
  uint64_t generation_ = 0;  // saves so far
};

// The process-wide cache over the user's places.
Reglages charger_reglages();
// Gives the catalogue its reader of the EPUB mode (the settings in force): called where the
// command table is wired, before any conversion can run.
void brancher_reglages_catalogue();
ResultatV<Reglages> ecrire_reglages(const Reglages& r, const Emetteur& emetteur);

}  // namespace vireol
