// The document converter: Markdown, text, RTF, RTFD packages, docx, Pages, EPUB and
// presentations to docx, pdf, txt, md, html, epub or page pictures, through pandoc and
// LibreOffice in a private work folder.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "binaires/progression.hpp"
#include "commun/erreur.hpp"
#include "nommage/contexte_tache.hpp"

namespace vireol {

// Renders a PDF made in a work folder as page pictures named after the source.
using RenduPages = std::function<ResultatV<std::vector<std::filesystem::path>>(
    ContexteTache& tache, const std::filesystem::path& source, const std::filesystem::path& pdf,
    std::string_view cible)>;

// Converts one document (a file, or an RTFD folder) and returns the outputs placed beside it.
// Progress: 0.1 once the input is staged, 0.6 once the PDF of a picture target exists, 1.0
// after the last step, whatever its outcome.
ResultatV<std::vector<std::filesystem::path>> convertir_document(
    ContexteTache& tache, const std::filesystem::path& source, std::string_view cible,
    const RappelProgression& progression, const RenduPages& pdf_en_images);

}  // namespace vireol
