// What a workbook holds as LibreOffice writes it out as text, one file a sheet, read without
// LibreOffice: its sheets, and for each the records its text must hold (one per row, from the
// first to the last row holding a value), the workbook's zip and XML read by the program
// vireol-analyse. The counts are lower bounds: a cell whose value cannot
// be told here counts as empty (a blank text, a note), and so does what lies past the columns and
// rows LibreOffice holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "commun/erreur.hpp"
#include "nommage/numero_tache.hpp"

namespace vireol {

// The columns and rows of a LibreOffice sheet.
inline constexpr uint64_t colonnes_max_tableur = 1024;
inline constexpr uint64_t lignes_max_tableur = 1'048'576;

// The records of a CSV text, as LibreOffice reads and writes them: a field opened by a double
// quote runs to its closing quote ("" inside it is a quote), line ends included; a record ends
// at a line end outside quotes (LF, CR LF or CR).
struct CompteCsv {
  uint64_t enregistrements = 0;  // records ended by a line end
  uint64_t utilises = 0;         // up to the last one with a value (a non-blank field)
  bool fin_de_ligne = false;     // the text ends with a record's line end (an empty one does not)
};

// Counts a text given piece by piece.
class LecteurCsv {
 public:
  explicit LecteurCsv(char separateur) : separateur_(separateur) {}
  void lire(std::string_view morceau);
  // The counts once the text has ended (a last record without its line end counts as used).
  CompteCsv finir() const;

 private:
  enum class Etat { DebutChamp, Champ, Guillemets, GuillemetVu };
  void fin_enregistrement();
  char separateur_;
  Etat etat_ = Etat::DebutChamp;
  bool cr_ = false;            // the last byte was a CR ending a record
  bool vide_ = true;           // nothing read since the last record's end
  bool valeur_ = false;        // the current record holds a value in a column LibreOffice keeps
  uint64_t colonne_ = 0;
  CompteCsv compte_;
};

CompteCsv compter_csv(std::string_view texte, char separateur);
ResultatV<CompteCsv> compter_fichier_csv(const std::filesystem::path& fichier, char separateur);

// For each sheet of the workbook, in order, the records its text export must hold at least: an
// xlsx (a zip of Office Open XML) or an ods (a zip of OpenDocument). None when the file cannot
// be read so. Run inside the program vireol-analyse (moteurs/analyse/module_analyse.hpp).
using FeuillesClasseur = std::optional<std::vector<uint64_t>>;
FeuillesClasseur lignes_des_feuilles(const std::filesystem::path& classeur, std::string_view cle);

// lignes_des_feuilles of `classeur` (the work copy of the user's file `fichier`, or a copy made
// of it), in the program vireol-analyse, confined (the workbook read-only), under a limit of
// memory and of processor time. Past them it is refused as "<nom> est trop grand pour être
// converti"; when it crashes or answers anything but its sheets' counts, as "<nom> : le tableur
// produit est incomplet" (the export cannot be checked). None, without a run, for a key other
// than xlsx and ods. Cancelling the job `tache` stops it.
ResultatV<FeuillesClasseur> lignes_des_feuilles_a_part(NumeroTache tache,
                                                       const std::filesystem::path& classeur,
                                                       std::string_view cle,
                                                       const std::filesystem::path& fichier);

// The limits of that run. The workbook's XML is read as it streams: a sheet of 300 000 rows
// (44 MB of XML) takes it 6 MB and half a second.
inline constexpr uint64_t limite_memoire_feuilles = 256ULL << 20;
inline constexpr uint32_t limite_temps_feuilles = 120;

}  // namespace vireol
