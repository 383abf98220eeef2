// The SVG renderer over librsvg, built as a program of its own (vireol-svg, beside the modules)
// that the core runs confined, under a memory and a time limit, for every SVG it converts or
// reads as a picture: a document that needs gigabytes, or that hangs the renderer, ends that
// program alone. It reads the SVG on its standard input, with no file name, so that the document
// reaches no resource outside itself (no linked picture, no included file), and writes a one-page
// PDF on its standard output, or, given the argument ARGUMENT_PNG, a PNG of the document's size
// at 96 pixels to the inch (the size a browser shows it at). Its exit status tells the outcome;
// its standard error, the library's words.
#pragma once

namespace vireol::module_svg {

inline constexpr const char* NOM_PROGRAMME = "vireol-svg";
inline constexpr const char* ARGUMENT_PNG = "png";

// Exit statuses.
inline constexpr int RENDU = 0;       // the standard output holds the PDF
inline constexpr int ILLISIBLE = 2;   // the SVG does not parse
inline constexpr int CONVERSION = 3;  // it cannot be rendered
inline constexpr int MEMOIRE = 4;     // the renderer ran out of memory

}  // namespace vireol::module_svg
