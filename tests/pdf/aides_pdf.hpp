// Helpers of the PDF engine tests: program outputs, work folders left behind, fixtures.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "binaires/executer.hpp"
#include "commun/fixtures.hpp"
#include "commun/pdf_test.hpp"

namespace vireol::tests {

// Standard output of a program run by its short name (empty when it fails).
inline std::string sortie_de(const std::vector<std::string>& arguments) {
  auto capture = lancer_binaire(arguments[0], {arguments.begin() + 1, arguments.end()});
  return capture.ok() ? capture.valeur().sortie_standard : std::string();
}

inline bool contient(std::string_view texte, std::string_view morceau) {
  return texte.find(morceau) != std::string_view::npos;
}

// The work folders of this process still in the temporary folder.
inline std::vector<std::string> ateliers_restants() {
  std::vector<std::string> noms;
  const std::string prefixes[] = {"vireol-atelier-" + std::to_string(::getpid()) + "-",
                                  "vireol-travail-" + std::to_string(::getpid()) + "-"};
  for (auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
    std::string nom = e.path().filename().string();
    for (const auto& p : prefixes)
      if (nom.starts_with(p)) noms.push_back(nom);
  }
  return noms;
}

// The text of one page (pdftotext), without its form feed and surrounding blanks.
inline std::string texte_page(const std::filesystem::path& pdf, int page) {
  std::string t = sortie_de({"pdftotext", "-f", std::to_string(page), "-l", std::to_string(page),
                             pdf.string(), "-"});
  while (!t.empty() && (t.back() == '\f' || t.back() == '\n' || t.back() == ' ')) t.pop_back();
  while (!t.empty() && (t.front() == '\n' || t.front() == ' ')) t.erase(0, 1);
  return t;
}

inline int nombre_pages_pdf(const std::filesystem::path& pdf) {
  std::string infos = sortie_de({"pdfinfo", pdf.string()});
  auto p = infos.find("Pages:");
  return p == std::string::npos ? -1 : std::stoi(infos.substr(p + 6));
}

}  // namespace vireol::tests
