// Values read once per process, at their first use, and kept until it ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nommage/numero_tache.hpp"

namespace vireol {

// True when VIREOL_JOURNAL is set, whatever its value (empty included).
bool journal_actif();

// True only when VIREOL_ACCEPTER_INJECTE is exactly "1".
bool accepter_touches_injectees();

// The EXIF tags ExifTool can write ("exiftool -listw -EXIF:All"), empty when ExifTool is
// missing or fails. The probe runs once per process, for the job `tache` that asks first and
// under its number; when that job is cancelled meanwhile, it answers none and the next asks again.
const std::vector<std::string>& balises_exif_ecrivables(NumeroTache tache);

// How the values are read from their sources (null = variable not set).
bool lire_journal(const char* valeur);
bool lire_accepter_injecte(const char* valeur);
std::vector<std::string> mots(std::string_view texte);

}  // namespace vireol
