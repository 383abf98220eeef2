// A PDF as an EPUB 3 book of fixed layout: every page rendered as a JPEG picture and shown
// full size on a page of its own. The whole container is written here.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "commun/erreur.hpp"
#include "moteurs/pdf/outils_pdf.hpp"
#include "nommage/numero_tache.hpp"

namespace vireol {

// "&", "<", ">" and the double quote as XML entities (the apostrophe stays).
std::string echapper_xml(std::string_view texte);

// SipHash-1-3 with both keys zero.
uint64_t siphash13(std::string_view octets);

// The book's identifier: 32 lower-case hexadecimal digits cut 8-4-4-4-12, from the output
// path and the time.
std::string identifiant_epub(const std::filesystem::path& sortie, std::chrono::system_clock::time_point t);

using HorlogeEpub = std::function<std::chrono::system_clock::time_point()>;

// Renders the pages of `pdf` (in the work folder `atelier`) at 150 dpi and writes the book
// titled `titre` at `sortie`. A picture count other than the page count, or a picture smaller
// than its page (a page too large for the renderer), fails.
ResultatVide pdf_en_epub_pages(NumeroTache tache, const std::filesystem::path& atelier,
                               const std::string& pdf, const std::string& titre,
                               const std::filesystem::path& sortie,
                               const ProgrammesPdf& programmes = programmes_pdf_systeme(),
                               const HorlogeEpub& horloge = std::chrono::system_clock::now);

}  // namespace vireol
