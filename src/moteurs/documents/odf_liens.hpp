// Links of an OpenDocument to files outside its package (xlink:href of pictures, objects,
// linked sections and sheets, fill images...): LibreOffice loads a linked picture, PDF or
// drawing from the disk or the web while it converts, whatever its settings say about links.
// The work copy loses them before LibreOffice reads it; the document still converts, without
// what it linked to.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commun/erreur.hpp"

namespace vireol {

// True for a link that names a part of the package: a relative path with no ".." step, no
// scheme and no leading slash (percent escapes decoded first), a "#" reference inside the
// document, or an empty value.
bool lien_interne_odf(std::string_view lien);

// The XML text without the links it may not keep: every xlink:href (and an SVG element's href)
// naming something outside the package, except on hyperlinks (text:a, draw:a, image map
// areas), which LibreOffice never loads; xml:base attributes, a document type declaration and its
// entity references are dropped too. None when there is nothing to remove or the text is not well-formed XML
// (LibreOffice reads it no better).
std::optional<std::string> xml_sans_liens_externes(std::string_view xml);

// Rewrites a work copy, whatever its name: a zip package has each of its ".xml" members passed
// through xml_sans_liens_externes (the others copied as they are, in the same order); a flat
// XML document is passed whole. Another file, or a document with nothing to remove, is left
// alone.
ResultatVide neutraliser_liens_odf(const std::filesystem::path& fichier);

}  // namespace vireol
