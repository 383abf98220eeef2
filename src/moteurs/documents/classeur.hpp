// What a workbook holds as LibreOffice writes it out as text, one file a sheet, read here without
// LibreOffice: its sheets, and for each the records its text must hold (one per row, from the
// first to the last row holding a value). The counts are lower bounds: a cell whose value cannot
// be told here counts as empty (a blank text, a note), and so does what lies past the columns and
// rows LibreOffice holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "commun/erreur.hpp"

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
// be read so.
std::optional<std::vector<uint64_t>> lignes_des_feuilles(const std::filesystem::path& classeur,
                                                         std::string_view cle);

}  // namespace vireol
