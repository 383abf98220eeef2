// Values read once per process, at their first use, and kept until it ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vireol {

// True when VIREOL_JOURNAL is set, whatever its value (empty included).
bool journal_actif();

// True only when VIREOL_ACCEPTER_INJECTE is exactly "1".
bool accepter_touches_injectees();

// The EXIF tags ExifTool can write ("exiftool -listw -EXIF:All"), empty when ExifTool is
// missing or fails; the probe runs once per process.
const std::vector<std::string>& balises_exif_ecrivables();

// How the values are read from their sources (null = variable not set).
bool lire_journal(const char* valeur);
bool lire_accepter_injecte(const char* valeur);
std::vector<std::string> mots(std::string_view texte);

}  // namespace vireol
