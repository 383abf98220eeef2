// Helpers of the PDF engine tests: program outputs, work folders left behind, fixtures.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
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
#include "moteurs/pdf/structure_pdf.hpp"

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
// the document (null, or missing, or a name it does not hold).
inline std::vector<std::vector<int>> cibles_liens(const std::filesystem::path& pdf) {
  auto infos = lire_json_qpdf(hors_tache, pdf);
  EXPECT_TRUE(infos.ok());
  if (!infos.ok()) return {};
  const auto& i = infos.valeur();
  std::vector<std::vector<int>> cibles;
  const auto noms = destinations_nommees(i);
  for (size_t p = 0; p < i.pages.size(); ++p) {
    cibles.emplace_back();
    for (const auto& a : annotations_page(i, p)) {
      const auto annotation = valeur_objet(i.objets, a);
      if (!annotation || annotation->value("/Subtype", nlohmann::json()) != "/Link") continue;
      // Named destinations as the document names them.
      const auto ecrite = destination_de(i, *annotation);
      if (!ecrite) continue;
      const auto destination = destination_explicite(i, *ecrite, noms);
      int k = -1;
      if (destination && (*destination)[0].is_string())
        for (size_t j = 0; j < i.pages.size(); ++j)
          if (i.pages[j] == (*destination)[0]) k = static_cast<int>(j);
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

// A bookmark: its title, where it leads ("" nowhere, "page:<n>" page n from 0 through /Dest,
// "nom:<text>" the named destination of that string through a GoTo action, "/<name>" the one of
// that name through /Dest) and its children (shown open).
struct SignetPdf {
  std::string titre;
  std::string cible;
  std::vector<SignetPdf> enfants{};
};

// A document of one-line pages with what belongs to it as a whole: bookmarks, named
// destinations (strings, in the name tree; names, in the catalogue's /Dests dictionary), links to
// named destinations and a title.
struct StructurePdf {
  std::vector<std::string> pages;
  std::vector<SignetPdf> signets{};
  std::vector<std::pair<std::string, size_t>> noms{};       // string → page
  std::vector<std::pair<std::string, size_t>> noms_dests{}; // name (without "/") → page
  std::vector<std::pair<size_t, std::string>> liens{};      // on page i, to a destination as
                                                            // SignetPdf::cible writes it
  std::string titre{};
};

inline std::filesystem::path ecrire_structure(const StructurePdf& s,
                                              const std::filesystem::path& chemin) {
  std::vector<std::string> objets(3);
  const auto ajouter = [&](std::string objet) {
    objets.push_back(std::move(objet));
    return std::to_string(objets.size()) + " 0 R";
  };
  const auto reference = [](size_t n) { return std::to_string(n) + " 0 R"; };
  const size_t premiere_page = 4;  // pages at 4, 6, 8…, their contents after each
  const auto page = [&](size_t i) { return reference(premiere_page + 2 * i); };
  const auto destination = [&](const std::string& cible) -> std::string {
    if (cible.starts_with("page:")) return "/Dest [" + page(std::stoul(cible.substr(5))) + " /Fit]";
    if (cible.starts_with("nom:")) return "/A << /S /GoTo /D (" + cible.substr(4) + ") >>";
    if (cible.starts_with("/")) return "/Dest " + cible;
    return "";
  };
  std::string enfants_pages;
  for (size_t i = 0; i < s.pages.size(); ++i) {
    enfants_pages += page(i) + " ";
    objets.push_back("");  // the page, written once its annotations are known
    const std::string flux = "BT /F1 24 Tf 20 100 Td (" + s.pages[i] + ") Tj ET";
    ajouter("<< /Length " + std::to_string(flux.size()) + " >>\nstream\n" + flux + "\nendstream");
  }
  for (size_t i = 0; i < s.pages.size(); ++i) {
    std::string annots;
    for (const auto& [p, cible] : s.liens)
      if (p == i)
        annots += ajouter("<< /Type /Annot /Subtype /Link /Rect [10 10 190 190] /Border [0 0 0] " +
                          destination(cible) + " >>") + " ";
    objets[premiere_page + 2 * i - 1] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " +
        reference(premiere_page + 2 * i + 1) + " /Resources << /Font << /F1 3 0 R >> >>" +
        (annots.empty() ? "" : " /Annots [" + annots + "]") + " >>";
  }
  std::string catalogue = "<< /Type /Catalog /Pages 2 0 R";
  if (!s.signets.empty()) {
    const std::string racine = ajouter("");
    // Writes a level under `parent`; its references, and its count of visible items.
    std::function<std::pair<std::vector<std::string>, size_t>(const std::vector<SignetPdf>&,
                                                              const std::string&)>
        niveau = [&](const std::vector<SignetPdf>& signets, const std::string& parent) {
          std::vector<std::string> refs;
          for (size_t i = 0; i < signets.size(); ++i) refs.push_back(ajouter(""));
          size_t visibles = 0;
          for (size_t i = 0; i < signets.size(); ++i) {
            const auto [enfants, dessous] = niveau(signets[i].enfants, refs[i]);
            std::string o = "<< /Title (" + signets[i].titre + ") /Parent " + parent + " " +
                            destination(signets[i].cible);
            if (i > 0) o += " /Prev " + refs[i - 1];
            if (i + 1 < refs.size()) o += " /Next " + refs[i + 1];
            if (!enfants.empty())
              o += " /First " + enfants.front() + " /Last " + enfants.back() + " /Count " +
                   std::to_string(dessous);
            objets[std::stoul(refs[i]) - 1] = o + " >>";
            visibles += 1 + dessous;
          }
          return std::pair{refs, visibles};
        };
    const auto [hauts, compte] = niveau(s.signets, racine);
    objets[std::stoul(racine) - 1] = "<< /Type /Outlines /First " + hauts.front() + " /Last " +
                                     hauts.back() + " /Count " + std::to_string(compte) + " >>";
    catalogue += " /Outlines " + racine;
  }
  if (!s.noms.empty()) {
    std::vector<std::pair<std::string, size_t>> tries = s.noms;
    std::sort(tries.begin(), tries.end());
    std::string noms;
    for (const auto& [nom, p] : tries) noms += "(" + nom + ") [" + page(p) + " /Fit] ";
    catalogue += " /Names << /Dests " + ajouter("<< /Names [" + noms + "] >>") + " >>";
  }
  if (!s.noms_dests.empty()) {
    std::string dests;
    for (const auto& [nom, p] : s.noms_dests) dests += "/" + nom + " [" + page(p) + " /Fit] ";
    catalogue += " /Dests << " + dests + ">>";
  }
  objets[0] = catalogue + " >>";
  objets[1] = "<< /Type /Pages /Kids [" + enfants_pages + "] /Count " +
              std::to_string(s.pages.size()) + " >>";
  objets[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  const std::string info = s.titre.empty() ? "" : " /Info " + ajouter("<< /Title (" + s.titre + ") >>");
  std::string pdf = "%PDF-1.7\n";
  std::string xref = "xref\n0 " + std::to_string(objets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t i = 0; i < objets.size(); ++i) {
    const std::string position = std::to_string(pdf.size());
    xref += std::string(10 - position.size(), '0') + position + " 00000 n \n";
    pdf += std::to_string(i + 1) + " 0 obj\n" + objets[i] + "\nendobj\n";
  }
  const std::string debut_xref = std::to_string(pdf.size());
  pdf += xref + "trailer\n<< /Size " + std::to_string(objets.size() + 1) + " /Root 1 0 R" + info +
         " >>\nstartxref\n" + debut_xref + "\n%%EOF\n";
  std::ofstream(chemin, std::ios::binary) << pdf;
  return chemin;
}

// The bookmarks of a document as qpdf reads them: "<title>→<page from 1, 0 for none>", a
// child's title after its parent's and a "/".
inline std::vector<std::string> signets_pdf(const std::filesystem::path& pdf) {
  const auto j = nlohmann::json::parse(
      sortie_de({"qpdf", "--json=2", "--json-key=outlines", pdf.string()}), nullptr, false);
  std::vector<std::string> lignes;
  std::function<void(const nlohmann::json&, const std::string&)> parcourir =
      [&](const nlohmann::json& niveau, const std::string& avant) {
        if (!niveau.is_array()) return;
        for (const auto& s : niveau) {
          const std::string titre = avant + s.value("title", "");
          const auto page = s.value("destpageposfrom1", nlohmann::json());
          lignes.push_back(titre + "→" + (page.is_number() ? page.dump() : "0"));
          parcourir(s.value("kids", nlohmann::json()), titre + "/");
        }
      };
  if (j.is_object()) parcourir(j.value("outlines", nlohmann::json()), "");
  return lignes;
}

}  // namespace vireol::tests
