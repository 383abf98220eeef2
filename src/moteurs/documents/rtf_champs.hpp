// RTF field instructions that name a file for LibreOffice to read in (INCLUDEPICTURE,
// INCLUDETEXT): its RTF reader loads such a picture straight from the path, whatever its
// settings say about links.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "commun/erreur.hpp"

namespace vireol {

// The RTF text with the instruction of every INCLUDEPICTURE or INCLUDETEXT field emptied
// ("{\*\fldinst }"): the field keeps the result it shows. Letters are read as RTF reads them
// (escapes, nested groups and line breaks inside the instruction included), in any case.
// Another text is returned unchanged.
std::string sans_champs_de_fichiers(std::string_view rtf);

// Rewrites a file that begins as RTF ("{\rtf") with sans_champs_de_fichiers, whatever its
// name; another file is left alone.
ResultatVide neutraliser_champs_rtf(const std::filesystem::path& fichier);

}  // namespace vireol
