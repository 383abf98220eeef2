// The SVG module: the renderer over librsvg, built as a shared module of its own
// (libvireol_svg.so) and loaded on the first SVG conversion, so that the program does not load
// librsvg at every start. Built with the program, by the same compiler: the table passes
// standard types.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vireol::module_svg {

// Bumped whenever the table below changes.
inline constexpr uint32_t VERSION = 1;

enum class Issue {
  Rendu,       // `pdf` holds the document
  Illisible,   // the SVG does not parse; `message` says why
  Conversion,  // it cannot be rendered; `message` says why
};

struct Rendu {
  Issue issue = Issue::Rendu;
  std::string message;  // the library's own text, maybe not UTF-8
  std::vector<uint8_t> pdf;
};

struct Table {
  uint32_t version = VERSION;  // first: the loader checks it
  // Renders the SVG bytes as a one-page PDF; relative references resolve from the folder of
  // `chemin` (the SVG file's path, or empty for none).
  Rendu (*rendre_pdf)(const std::vector<uint8_t>& octets, const std::string& chemin) = nullptr;
  // The process's font database, built on the first call; the same address afterwards.
  const void* (*polices)() = nullptr;
};

// The module's only entry.
inline constexpr const char* SYMBOLE = "vireol_module_svg";
inline constexpr const char* NOM_FICHIER = "libvireol_svg.so";

}  // namespace vireol::module_svg

extern "C" const vireol::module_svg::Table* vireol_module_svg();
