// Helpers of the metadata tests: program outputs and byte strings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "binaires/executer.hpp"
#include "commun/hors_tache.hpp"
#include "metadonnees/verification.hpp"

namespace vireol::tests {

using Octets = std::vector<uint8_t>;

// Standard output of a program run by its short name (empty when it fails).
inline std::string sortie_de(const std::vector<std::string>& arguments) {
  return sortie_verification(arguments);
}

inline bool contient(std::string_view texte, std::string_view morceau) {
  return texte.find(morceau) != std::string_view::npos;
}

inline Octets octets(std::string_view s) { return Octets(s.begin(), s.end()); }

inline Octets operator+(Octets a, const Octets& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A PDF of these objects (numbered from 1, generation 0) with a cross-reference table, the
// trailer holding /Size, /Root 1 0 R and `trailer`; `startxref` can be given wrong.
inline std::string pdf_de(const std::vector<std::string>& objets, const std::string& trailer = "",
                          bool startxref_faux = false) {
  std::string pdf = "%PDF-1.7\n";
  std::vector<size_t> positions;
  for (size_t i = 0; i < objets.size(); ++i) {
    positions.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objets[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t p : positions) {
    std::string n = std::to_string(p);
    pdf += std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  pdf += "trailer\n<< /Size " + std::to_string(objets.size() + 1) + " /Root 1 0 R " + trailer +
         " >>\nstartxref\n" + std::to_string(startxref_faux ? xref + 7 : xref) + "\n%%EOF\n";
  return pdf;
}

// A stream object of that dictionary (without its /Length) and those bytes.
inline std::string flux_pdf(const std::string& dictionnaire, const std::string& donnees) {
  return "<< " + dictionnaire + " /Length " + std::to_string(donnees.size()) + " >>\nstream\n" +
         donnees + "\nendstream";
}

// The same objects in a PDF 1.5 whose objects numbered in `dans_le_flux` sit, in that order, in
// one object stream (stored as it is), the others at their own offsets, with a cross-reference
// stream holding /Size, /Root `racine` 0 R and `trailer`.
inline std::string pdf_flux_objets(const std::vector<std::string>& objets,
                                   const std::vector<size_t>& dans_le_flux, size_t racine = 1,
                                   const std::string& trailer = "") {
  const size_t flux = objets.size() + 1, xref = objets.size() + 2;
  std::string pdf = "%PDF-1.5\n";
  std::vector<size_t> positions(xref + 1, 0);
  const auto compresse = [&](size_t n) {
    for (size_t i = 0; i < dans_le_flux.size(); ++i)
      if (dans_le_flux[i] == n) return static_cast<int>(i);
    return -1;
  };
  for (size_t n = 1; n <= objets.size(); ++n) {
    if (compresse(n) >= 0) continue;
    positions[n] = pdf.size();
    pdf += std::to_string(n) + " 0 obj\n" + objets[n - 1] + "\nendobj\n";
  }
  std::string entete, corps;
  for (size_t n : dans_le_flux) {
    entete += std::to_string(n) + " " + std::to_string(corps.size()) + " ";
    corps += objets[n - 1] + "\n";
  }
  positions[flux] = pdf.size();
  pdf += std::to_string(flux) + " 0 obj\n<< /Type /ObjStm /N " +
         std::to_string(dans_le_flux.size()) + " /First " + std::to_string(entete.size()) +
         " /Length " + std::to_string(entete.size() + corps.size()) + " >>\nstream\n" + entete +
         corps + "\nendstream\nendobj\n";
  positions[xref] = pdf.size();
  // Rows of 1 + 2 + 1 bytes: type, offset or object stream, generation or index.
  std::string lignes;
  for (size_t n = 0; n <= xref; ++n) {
    const int i = compresse(n);
    const size_t champ = n == 0 ? 0 : i >= 0 ? flux : positions[n];
    lignes += static_cast<char>(n == 0 ? 0 : i >= 0 ? 2 : 1);
    lignes += static_cast<char>((champ >> 8) & 0xff);
    lignes += static_cast<char>(champ & 0xff);
    lignes += static_cast<char>(n == 0 ? 0xff : i >= 0 ? i : 0);
  }
  pdf += std::to_string(xref) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xref + 1) +
         " /W [1 2 1] /Root " + std::to_string(racine) + " 0 R " + trailer + " /Length " +
         std::to_string(lignes.size()) + " >>\nstream\n" + lignes + "\nendstream\nendobj\n" +
         "startxref\n" + std::to_string(positions[xref]) + "\n%%EOF\n";
  return pdf;
}

// A one-page PDF without an information dictionary nor an XMP stream; `startxref` can be
// given wrong.
inline std::string pdf_nu(bool startxref_faux = false) {
  return pdf_de({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"},
                "", startxref_faux);
}

}  // namespace vireol::tests
