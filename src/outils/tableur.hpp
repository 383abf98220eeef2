// Spreadsheets converted with LibreOffice: to another spreadsheet format or to PDF;
// a CSV or TSV export writes every sheet.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "binaires/progression.hpp"
#include "commun/erreur.hpp"

namespace vireol {

// One output: a file, or a folder holding one file per sheet.
ResultatV<std::vector<std::filesystem::path>> convertir_tableur(const std::filesystem::path& entree,
                                                                std::string_view cible,
                                                                const RappelProgression& progression);

}  // namespace vireol
