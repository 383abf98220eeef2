// The program vireol-analyse: the archive readers (libarchive, minizip), the OpenDocument link
// pass and the workbooks' sheets (libxml2), linked into it and run by Vireol for each extraction,
// each document handed to LibreOffice and each text export of a workbook
// (moteurs/analyse/analyseurs.hpp), never in Vireol's own process. Its subcommands, with the exit
// statuses of moteurs/analyse/reponse.hpp and its own:
//
//   extraire <clé> <archive> <dossier> <libre> <rapport> <minimum> <décalage>
//     Unpacks the archive ("zip", "tar" or "gz") into the folder, an empty one of its own
//     (moteurs/archives/depaquetage.hpp): <libre> the free space in bytes ("-" when unknown),
//     <rapport> and <minimum> the size limits, <décalage> the UTC offset in seconds. Answers
//     {"ignores": [n…]}, the entries left out by kind (GenreIgnore's order); REPLI_7ZIP when the
//     archive is 7-Zip's, the folder left empty.
//   odf <document> <dossier>
//     Writes the document without its outside links as <dossier>/document, an empty folder of
//     its own (moteurs/documents/odf_liens.hpp). Answers {"reecrit": true} when it did, false when
//     there was nothing to take out.
//   feuilles <clé> <classeur>
//     Reads the workbook ("xlsx" or "ods") as moteurs/documents/classeur.hpp says. Answers
//     {"feuilles": [n…]}, the records each sheet's text export must hold, in order, or
//     {"feuilles": null} when it cannot be read so.
#pragma once

namespace vireol::module_analyse {

inline constexpr const char* NOM_PROGRAMME = "vireol-analyse";

// What the odf subcommand names the document it writes in its folder.
inline constexpr const char* NOM_DOCUMENT = "document";

// Exit status of extraire for an archive that 7-Zip must read.
inline constexpr int REPLI_7ZIP = 3;

}  // namespace vireol::module_analyse
