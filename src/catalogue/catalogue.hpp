// The catalogue: format keys and families, conversion targets, tools, labels and the
// external programs each conversion needs. Pure functions over constant data.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/registre_outils.hpp"

namespace vireol {

using Famille = std::string_view;  // "images", "audio_video", "documents", "pdf", "tableurs",
                                   // "archives", "sous_titres"

// Format key of a path: its extension, lower-cased, aliases folded (".tar.gz"/".tgz" give "gz").
std::optional<std::string> extension_de(std::string_view chemin);

// Family of a format key (the key is not normalised here).
std::optional<Famille> famille_de(std::string_view cle);

// Whether files of this format are folders (an RTFD package).
bool format_dossier(std::string_view cle);

// Conversion targets of a key, in presentation order.
std::vector<std::string_view> cibles_de(std::string_view cle);

// Tool ids offered for a key when `nombre` files are selected, in presentation order.
std::vector<std::string_view> outils_de(std::string_view cle, size_t nombre);

// Entries of the first list present in every other list, in the first list's order.
std::vector<std::string> elements_communs(const std::vector<std::vector<std::string>>& listes);

// Raw extensions that receive the file-manager context-menu entry.
std::vector<std::string_view> extensions_menu();

// Whether an id is one of the conversion targets of some format (exact, case-sensitive).
bool cible_connue(std::string_view id);
// Whether an id is one of the wheel's actions (exact, case-sensitive).
bool action_connue(std::string_view id);

// Presentation of a tool or action id; three empty texts for an unknown id.
Libelle libelle_de(std::string_view id);

// {"roue":…,"nom":…,"suffixe":…}
nlohmann::ordered_json encoder_libelle(const Libelle& l);

// How a PDF becomes an EPUB (a setting): reflowed text, or one picture per page.
enum class EpubPdf { Texte, Pages };

// Short names of the programs a conversion needs, in the order callers look for them.
std::vector<std::string_view> binaires_requis(std::string_view source, std::string_view cible,
                                              EpubPdf epub_pdf);
std::vector<std::string_view> binaires_requis(std::string_view source, std::string_view cible);
std::vector<std::string_view> binaires_requis_images(std::string_view source,
                                                     std::string_view cible);
std::vector<std::string_view> binaires_requis_documents(std::string_view source,
                                                        std::string_view cible);
std::vector<std::string_view> binaires_requis_pdf(std::string_view cible, EpubPdf epub_pdf);

// The current EPUB mode, read by binaires_requis without an explicit mode. The settings
// install their reader here; until then the default mode (text) applies.
void definir_lecture_epub_pdf(EpubPdf (*lecture)());

// The EPUB mode that reader gives now (text until one is installed): what the conversion
// follows, so that it always agrees with the programs announced for it.
EpubPdf mode_epub_pdf();

}  // namespace vireol
