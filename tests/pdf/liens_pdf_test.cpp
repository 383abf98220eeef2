// The link functions on qpdf's JSON: reading, the links an annotation holds, and the
// repair of a document built by page selection.
#include <gtest/gtest.h>

#include <map>

#include "moteurs/pdf/liens_pdf.hpp"
#include "moteurs/pdf/structure_pdf.hpp"
#include "pdf/aides_pdf.hpp"

namespace vireol::tests {
namespace {

using nlohmann::json;

// qpdf's JSON of a two-page document: page 1 has a /Dest link, an inline /GoTo action, a
// separate /GoTo action, a URI action, a text annotation and a named destination; page 2
// holds its annotations through a separate array.
const char* json_exemple = R"({
  "pages": [{"object": "3 0 R"}, {"object": "4 0 R"}, {"nothing": 1}],
  "qpdf": [{"jsonversion": 2, "maxobjectid": 20},
    {"obj:3 0 R": {"value": {"/Type": "/Page", "/Annots": ["10 0 R", "11 0 R", "12 0 R", "14 0 R", "15 0 R", "16 0 R", {"/Subtype": "/Link"}]}},
     "obj:4 0 R": {"value": {"/Type": "/Page", "/Annots": "17 0 R"}},
     "obj:10 0 R": {"value": {"/Subtype": "/Link", "/Dest": ["4 0 R", "/XYZ", 100, 700, 0]}},
     "obj:11 0 R": {"value": {"/Subtype": "/Link", "/A": {"/S": "/GoTo", "/D": ["3 0 R", "/Fit"]}}},
     "obj:12 0 R": {"value": {"/Subtype": "/Link", "/A": "13 0 R"}},
     "obj:13 0 R": {"value": {"/S": "/GoTo", "/D": ["4 0 R", "/FitH", 500]}},
     "obj:14 0 R": {"value": {"/Subtype": "/Link", "/A": {"/S": "/URI", "/URI": "u:https://x"}}},
     "obj:15 0 R": {"value": {"/Subtype": "/Text", "/Dest": ["4 0 R", "/Fit"]}},
     "obj:16 0 R": {"value": {"/Subtype": "/Link", "/Dest": "/Chapitre"}},
     "obj:17 0 R": {"value": ["10 0 R"]},
     "obj:18 0 R": {"stream": {"dict": {}}}}]})";

TEST(LiensPdf, LectureDuJsonDeQpdf) {
  auto infos = analyser_json_qpdf(json_exemple);
  ASSERT_TRUE(infos.ok());
  const auto& i = infos.valeur();
  EXPECT_EQ(i.pages, (std::vector<std::string>{"3 0 R", "4 0 R"}));
  EXPECT_EQ(i.entete["maxobjectid"], 20);
  EXPECT_EQ(valeur_objet(i.objets, "18 0 R"), std::nullopt);
  EXPECT_EQ(valeur_objet(i.objets, "99 0 R"), std::nullopt);
  EXPECT_EQ(annotations_page(i, 0),
            (std::vector<std::string>{"10 0 R", "11 0 R", "12 0 R", "14 0 R", "15 0 R", "16 0 R"}));
  EXPECT_EQ(annotations_page(i, 1), std::vector<std::string>{"10 0 R"});
  EXPECT_TRUE(annotations_page(i, 2).empty());

  struct Cas {
    std::string annotation;
    std::optional<std::string> reference;
    json destination;
  };
  const std::vector<Cas> cas = {
      {"10 0 R", "10 0 R", json::array({"4 0 R", "/XYZ", 100, 700, 0})},
      {"11 0 R", "11 0 R", json::array({"3 0 R", "/Fit"})},
      {"12 0 R", "13 0 R", json::array({"4 0 R", "/FitH", 500})},
      {"14 0 R", std::nullopt, nullptr},
      {"15 0 R", std::nullopt, nullptr},
      {"16 0 R", std::nullopt, nullptr},
      {"99 0 R", std::nullopt, nullptr},
  };
  for (const auto& k : cas) {
    auto lien = lien_annotation(i, k.annotation);
    ASSERT_EQ(lien.has_value(), k.reference.has_value()) << k.annotation;
    if (!lien) continue;
    EXPECT_EQ(lien->reference, *k.reference);
    EXPECT_EQ(lien->destination, k.destination);
    EXPECT_EQ(lien->objet, *valeur_objet(i.objets, *k.reference));
  }

  auto illisible = analyser_json_qpdf("{\"pages\": [");
  ASSERT_FALSE(illisible.ok());
  EXPECT_TRUE(afficher_erreur(illisible.erreur())
                  .starts_with("non pris en charge : structure du PDF illisible : "));
}

TEST(LiensPdf, EcritureDeLaDestination) {
  const json d = json::array({"7 0 R", "/Fit"});
  json dest{{"/Dest", json::array({nullptr, "/Fit"})}};
  ecrire_destination(dest, d);
  EXPECT_EQ(dest["/Dest"], d);
  json action{{"/S", "/GoTo"}, {"/D", json::array({nullptr})}};
  ecrire_destination(action, d);
  EXPECT_EQ(action["/D"], d);
  json annotation{{"/A", {{"/S", "/GoTo"}, {"/D", nullptr}}}};
  ecrire_destination(annotation, d);
  EXPECT_EQ(annotation["/A"]["/D"], d);
}

// A source of three pages whose page i links to page `cibles[i]`, and its selection.
InfosQpdf document_lie(const std::vector<std::string>& pages, const std::vector<json>& cibles,
                       int premier_objet) {
  InfosQpdf d;
  d.pages = pages;
  d.entete = json{{"jsonversion", 2}};
  d.objets = json::object();
  for (size_t i = 0; i < pages.size(); ++i) {
    const std::string annotation = std::to_string(premier_objet + i) + " 0 R";
    d.objets["obj:" + pages[i]] = {{"value", {{"/Annots", json::array({annotation})}}}};
    d.objets["obj:" + annotation] = {
        {"value", {{"/Subtype", "/Link"}, {"/Dest", json::array({cibles[i], "/XYZ", 0, 10, 0})}}}};
  }
  return d;
}

TEST(LiensPdf, SelectionDePages) {
  // Source pages 3 4 5 R link to 5, 3, 4; the selection 3,1,1,2 as qpdf leaves it: links
  // whose target comes later are null, the others point at the first copy.
  const auto source = document_lie({"3 0 R", "4 0 R", "5 0 R"}, {"5 0 R", "3 0 R", "4 0 R"}, 10);
  const auto sortie = document_lie({"20 0 R", "21 0 R", "22 0 R", "23 0 R"},
                                   {nullptr, "20 0 R", "20 0 R", "21 0 R"}, 30);
  const auto maj = liens_selection({source}, sortie, {{0, 2}, {0, 0}, {0, 0}, {0, 1}});
  EXPECT_EQ(maj, (json{{"obj:30 0 R",
                        {{"value", {{"/Subtype", "/Link"},
                                    {"/Dest", json::array({"23 0 R", "/XYZ", 0, 10, 0})}}}}}}));
  // Page 3 of the source left out: its link stays as qpdf wrote it.
  const auto sans = document_lie({"20 0 R", "21 0 R"}, {nullptr, "20 0 R"}, 30);
  EXPECT_EQ(liens_selection({source}, sans, {{0, 0}, {0, 1}}), json::object());
  // Two copies of the same document merged: each link stays within its copy.
  const auto fusion = document_lie({"20 0 R", "21 0 R", "22 0 R", "23 0 R", "24 0 R", "25 0 R"},
                                   {nullptr, "20 0 R", nullptr, nullptr, nullptr, nullptr}, 30);
  const auto maj2 = liens_selection({source, source}, fusion,
                                    {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}});
  std::map<std::string, std::string> cibles;
  for (auto& [nom, v] : maj2.items()) cibles[nom] = v["value"]["/Dest"][0];
  EXPECT_EQ(cibles, (std::map<std::string, std::string>{{"obj:30 0 R", "22 0 R"},
                                                        {"obj:32 0 R", "21 0 R"},
                                                        {"obj:33 0 R", "25 0 R"},
                                                        {"obj:34 0 R", "23 0 R"},
                                                        {"obj:35 0 R", "24 0 R"}}));
}

// qpdf's JSON of a document from its objects: pages 3 and 4, the catalogue 1.
InfosQpdf document_objets(json objets, std::vector<std::string> pages = {"3 0 R", "4 0 R"}) {
  objets["trailer"] = {{"value", {{"/Root", "1 0 R"}}}};
  for (const auto& p : pages)
    if (!objets.contains("obj:" + p)) objets["obj:" + p] = {{"value", {{"/Type", "/Page"}}}};
  return InfosQpdf{std::move(pages), json{{"jsonversion", 2}, {"maxobjectid", 40}}, std::move(objets)};
}

// Named destinations as a document names them: strings of its name tree (through its /Kids),
// names of its /Dests dictionary, a dictionary's /D, an object of its own.
TEST(StructurePdf, DestinationsNommees) {
  const auto infos = document_objets({
      {"obj:1 0 R", {{"value", {{"/Names", {{"/Dests", "5 0 R"}}}, {"/Dests", {{"/fin", "7 0 R"}}}}}}},
      {"obj:5 0 R", {{"value", {{"/Kids", {"6 0 R"}}}}}},
      {"obj:6 0 R", {{"value", {{"/Names", {"u:suite", {{"/D", {"4 0 R", "/Fit"}}}, "u:debut", "8 0 R"}}}}}},
      {"obj:7 0 R", {{"value", {"4 0 R", "/XYZ", 0, 100, 0}}}},
      {"obj:8 0 R", {{"value", {"3 0 R", "/Fit"}}}},
  });
  struct Cas {
    json destination;
    json attendue;
  };
  for (const auto& c : std::vector<Cas>{
           {"u:suite", {"4 0 R", "/Fit"}},
           {"/suite", {"4 0 R", "/Fit"}},
           {"u:debut", {"3 0 R", "/Fit"}},
           {"/fin", {"4 0 R", "/XYZ", 0, 100, 0}},
           {"u:fin", {"4 0 R", "/XYZ", 0, 100, 0}},
           {{"3 0 R", "/Fit"}, {"3 0 R", "/Fit"}},
           {"u:absente", nullptr},
           {"9 0 R", nullptr},
       }) {
    const auto e = destination_explicite(infos, c.destination);
    EXPECT_EQ(e.value_or(json()), c.attendue) << c.destination.dump();
  }
  EXPECT_EQ(destination_de(infos, {{"/A", {{"/S", "/GoTo"}, {"/D", "u:suite"}}}}), json("u:suite"));
  EXPECT_EQ(destination_de(infos, {{"/A", {{"/S", "/URI"}, {"/URI", "u:https://x"}}}}), std::nullopt);
}

// A hostile document whose outline and name tree loop: every walk ends, each item met once.
TEST(StructurePdf, ArbresQuiBouclent) {
  const auto source = document_objets({
      {"obj:1 0 R", {{"value", {{"/Outlines", "2 0 R"}, {"/Names", {{"/Dests", "5 0 R"}}}}}}},
      {"obj:2 0 R", {{"value", {{"/First", "10 0 R"}}}}},
      {"obj:10 0 R", {{"value", {{"/Title", "u:Un"}, {"/Next", "11 0 R"}, {"/First", "10 0 R"}, {"/Dest", {"3 0 R", "/Fit"}}}}}},
      {"obj:11 0 R", {{"value", {{"/Title", "u:Deux"}, {"/Next", "10 0 R"}, {"/A", {{"/S", "/GoTo"}, {"/D", "u:x"}}}}}}},
      {"obj:5 0 R", {{"value", {{"/Kids", {"5 0 R", "6 0 R"}}}}}},
      {"obj:6 0 R", {{"value", {{"/Kids", {"5 0 R"}}, {"/Names", {"u:x", {"4 0 R", "/Fit"}}}}}}},
  });
  const auto sortie = document_objets({{"obj:1 0 R", {{"value", json::object()}}}},
                                      {"20 0 R", "21 0 R", "22 0 R", "23 0 R"});
  json maj = json::object();
  ajouter_signets({source, source}, sortie, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}, maj);
  // The catalogue, the new outline and the two bookmarks of the second copy, once each.
  ASSERT_EQ(maj.size(), 4u) << maj.dump();
  const auto& racine = maj["obj:41 0 R"]["value"];
  EXPECT_EQ(maj["obj:1 0 R"]["value"]["/Outlines"], "41 0 R");
  const auto& un = maj[std::string("obj:") + racine["/First"].get<std::string>()]["value"];
  const auto& deux = maj[std::string("obj:") + racine["/Last"].get<std::string>()]["value"];
  EXPECT_EQ(un["/Title"], "u:Un");
  EXPECT_EQ(un["/Dest"], json({"22 0 R", "/Fit"}));
  EXPECT_EQ(deux["/Title"], "u:Deux");
  EXPECT_EQ(deux["/Dest"], json({"23 0 R", "/Fit"}));
  EXPECT_FALSE(deux.contains("/Next"));

  // Page 4 left out: the second bookmark and the name "x" that led to it go, however the trees
  // loop.
  const auto seule = document_objets(source.objets, {"3 0 R"});
  json retraits = json::object();
  retirer_sans_page(seule, retraits);
  EXPECT_EQ(retraits["obj:6 0 R"]["value"]["/Names"], json::array());
  EXPECT_EQ(retraits["obj:10 0 R"]["value"].value("/Next", json()), json());
  EXPECT_EQ(retraits["obj:2 0 R"]["value"]["/Last"], "10 0 R");
}

}  // namespace
}  // namespace vireol::tests
