// Helpers of the PDF engine tests: program outputs, work folders left behind, fixtures.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <string>
#include <string_view>
#include <vector>

#include "binaires/executer.hpp"
#include "commun/fixtures.hpp"
#include "commun/pdf_test.hpp"
#include "metadonnees/verification.hpp"
#include "moteurs/pdf/liens_pdf.hpp"

namespace vireol::tests {

// Standard output of a program run by its short name (empty when it fails).
inline std::string sortie_de(const std::vector<std::string>& arguments) {
  return sortie_verification(arguments);
}

inline bool contient(std::string_view texte, std::string_view morceau) {
  return texte.find(morceau) != std::string_view::npos;
}

// When this test process started: a work folder older than that bears its number only because
// process numbers come round again (one left by a killed process of an earlier run).
inline const std::filesystem::file_time_type debut_processus =
    std::filesystem::file_time_type::clock::now();

// The work folders of this process still in the temporary folder.
inline std::vector<std::string> ateliers_restants() {
  std::vector<std::string> noms;
  const std::string prefixes[] = {"vireol-atelier-" + std::to_string(::getpid()) + "-",
                                  "vireol-travail-" + std::to_string(::getpid()) + "-"};
  for (auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
    std::string nom = e.path().filename().string();
    std::error_code ec;
    const auto date = std::filesystem::last_write_time(e.path(), ec);
    if (ec || date < debut_processus - std::chrono::seconds(1)) continue;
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

// Every page's link targets, as page indexes; -1 for a destination that is not a page of
// the document (null, or missing).
inline std::vector<std::vector<int>> cibles_liens(const std::filesystem::path& pdf) {
  auto infos = lire_json_qpdf(hors_tache, pdf);
  EXPECT_TRUE(infos.ok());
  if (!infos.ok()) return {};
  const auto& i = infos.valeur();
  std::vector<std::vector<int>> cibles;
  for (size_t p = 0; p < i.pages.size(); ++p) {
    cibles.emplace_back();
    for (const auto& a : annotations_page(i, p)) {
      auto lien = lien_annotation(i, a);
      if (!lien) continue;
      int k = -1;
      if (!lien->destination.empty() && lien->destination[0].is_string())
        for (size_t j = 0; j < i.pages.size(); ++j)
          if (i.pages[j] == lien->destination[0]) k = static_cast<int>(j);
      cibles.back().push_back(k);
    }
  }
  return cibles;
}

inline std::vector<std::string> textes_pages(const std::filesystem::path& pdf) {
  std::vector<std::string> t;
  for (int p = 1; p <= nombre_pages_pdf(pdf); ++p) t.push_back(texte_page(pdf, p));
  return t;
}

// Three pages "Un", "Deux", "Trois": Un links to Trois (/Dest), Deux to Un (an action in
// the annotation), Trois to Deux (an action of its own).
inline std::filesystem::path trois_pages(const DossierTemporaire& d, const std::string& nom = "trois.pdf") {
  DocumentPdf doc;
  doc.pages = {page_texte("Un"), page_texte("Deux"), page_texte("Trois")};
  doc.pages[0].liens.push_back({72, 600, 300, 630, 2});
  LienPdf vers_un{72, 600, 300, 630, 0};
  vers_un.par_action = true;
  doc.pages[1].liens.push_back(vers_un);
  LienPdf vers_deux{72, 600, 300, 630, 1, "/Fit", {}};
  vers_deux.par_action = vers_deux.action_separee = true;
  doc.pages[2].liens.push_back(vers_deux);
  return ecrire_pdf(doc, d / nom);
}

}  // namespace vireol::tests
