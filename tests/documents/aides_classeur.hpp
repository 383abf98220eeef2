// Workbooks written by hand for the spreadsheet tests: zips of chosen members, xlsx files of
// chosen sheets.
#pragma once

#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vireol::tests {

// Builds small workbooks in memory and packs them into zip files on disk. xlsx turns sheet bodies
// and shared strings into an ordered list of name and content pairs; ecrire_zip writes such a
// list, in its order, to a newly created archive. The list is plain data, so a test can drop a
// member between the two calls. A failed ASSERT leaves only ecrire_zip, which must return void for
// it: the caller carries on with the failure recorded.
inline void ecrire_zip(const std::filesystem::path& chemin, const std::vector<std::pair<std::string, std::string>>& membres) {
  zipFile z = zipOpen64(chemin.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(z, nullptr);
  for (const auto& [nom, contenu] : membres) {
    // The last 0 leaves out the zip64 fields, so a member must stay under 4 GiB, as the cast to
    // unsigned below also requires.
    ASSERT_EQ(zipOpenNewFileInZip64(z, nom.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                                    Z_DEFLATED, 6, 0),
              ZIP_OK);
    zipWriteInFileInZip(z, contenu.data(), static_cast<unsigned>(contenu.size()));
    zipCloseFileInZip(z);
  }
  // The central directory is written here; without it a reader cannot find the members.
  zipClose(z, nullptr);
}

inline constexpr const char* ns_feuille =
    R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";

// An xlsx of these worksheets (their sheetData), with these shared strings.
inline std::vector<std::pair<std::string, std::string>> xlsx(const std::vector<std::string>& feuilles,
                                                      const std::vector<std::string>& chaines) {
  std::string liste, relations, sst, types;
  std::vector<std::pair<std::string, std::string>> membres;
  // Sheet parts go in first, so the first member is the first sheet's part, which a test erases to
  // get a workbook with a missing part.
  for (size_t i = 0; i < feuilles.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    // Listed in the workbook in the reverse order of their parts.
    const std::string id = "rId" + std::to_string(feuilles.size() - i);
    // Ids count down while names count up: of three sheets, F1 gets rId3 and F3 gets rId1. Sorting
    // by id would swap them.
    liste += "<sheet name=\"F" + n + "\" sheetId=\"" + n + "\" r:id=\"" + id + "\"/>";
    relations += "<Relationship Id=\"" + id +
                 "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                 "worksheet\" Target=\"worksheets/f" + n + ".xml\"/>";
    types += "<Override PartName=\"/xl/worksheets/f" + n +
             ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml."
             "worksheet+xml\"/>";
    // The body is inserted as raw XML, unescaped; an empty string gives a sheet without rows.
    membres.emplace_back("xl/worksheets/f" + n + ".xml", std::string("<worksheet ") + ns_feuille +
                                                             "><sheetData>" + feuilles[i] +
                                                             "</sheetData></worksheet>");
  }
  // A cell of type s refers to a string by its position here, from 0.
  for (const auto& c : chaines) sst += "<si>" + c + "</si>";
  membres.emplace_back("xl/workbook.xml", std::string("<workbook ") + ns_feuille + "><sheets>" +
                                              liste + "</sheets></workbook>");
  // rIdS cannot clash with the numbered sheet ids. Its target is absolute, while the sheets'
  // targets are relative to xl/.
  membres.emplace_back("xl/_rels/workbook.xml.rels",
                       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
                           relations +
                           R"(<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="/xl/chaines.xml"/></Relationships>)");
  // Written even without strings, since the relationship and content type always name it.
  membres.emplace_back("xl/chaines.xml", std::string("<sst ") + ns_feuille + ">" + sst + "</sst>");
  membres.emplace_back(
      "[Content_Types].xml",
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
      R"(<Override PartName="/xl/chaines.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)" +
          types + "</Types>");
  membres.emplace_back(
      "_rels/.rels",
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)");
  return membres;
}

}  // namespace vireol::tests
