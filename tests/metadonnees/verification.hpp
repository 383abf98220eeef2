// What the tests run to look at the files they made: a program given, to read, the files its
// arguments name.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "binaires/executer.hpp"
#include "commun/hors_tache.hpp"

namespace vireol::tests {

// Standard output of a program run by its short name (empty when it fails). It reads each
// absolute path among its arguments that exists (an ImageMagick frame suffix "[…]" left out):
// the test's own files, which it only looks at.
inline std::string sortie_verification(const std::vector<std::string>& arguments) {
  Portee portee;
  for (size_t i = 1; i < arguments.size(); ++i) {
    std::string chemin = arguments[i];
    if (const auto crochet = chemin.rfind('[');
        crochet != std::string::npos && chemin.ends_with(']'))
      chemin.resize(crochet);
    std::error_code ec;
    if (chemin.starts_with('/') && std::filesystem::exists(chemin, ec))
      portee.lectures.emplace_back(chemin);
  }
  auto capture =
      lancer_binaire(hors_tache, arguments[0], {arguments.begin() + 1, arguments.end()}, portee);
  return capture.ok() ? capture.valeur().sortie_standard : std::string();
}

}  // namespace vireol::tests
