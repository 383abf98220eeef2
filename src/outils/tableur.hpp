// Spreadsheets converted with LibreOffice: to another spreadsheet format or to PDF;
// a CSV or TSV export writes every sheet.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "binaires/progression.hpp"
#include "commun/erreur.hpp"
#include "nommage/contexte_tache.hpp"

namespace vireol {

// One output: a file, or a folder holding one file per sheet.
ResultatV<std::vector<std::filesystem::path>> convertir_tableur(
    ContexteTache& tache, const std::filesystem::path& entree, std::string_view cible,
    const RappelProgression& progression);

// The field separator of a CSV file from its beginning: ',', ';' or a tab, the one found as
// many times in each of the first records (outside double quotes); the comma when that does
// not single one out.
char separateur_csv(std::string_view debut);

}  // namespace vireol
