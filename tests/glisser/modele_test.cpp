/*
 * Checks the wheel's model without a window: the sector under the pointer, the sectors a selection
 * gets in each mode, the JSON describing the state, and the launch a sector stands for. Tests fill
 * an EtatRoue by hand; where recalculer is called, it derives the sectors, size, count and message
 * from the files and the mode, and must run again after either changes. The last two tests cover
 * the journal, first the format of a line for a given time, then the environment variable that
 * turns writing on.
 */
#include "glisser/modele.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "commun/fixtures.hpp"
#include "commun/journal.hpp"

namespace vireol {
namespace {

const PresenceBinaire tout_present = [](std::string_view) { return true; };

// Builds a ready wheel of n sectors whose texts are empty, as the hit test is checked here on
// their number alone.
EtatRoue roue_de(size_t n) {
  EtatRoue e;
  e.pret = true;
  for (size_t i = 0; i < n; ++i) e.secteurs.push_back({std::to_string(i), "", "", std::nullopt});
  return e;
}

// The hit-test table shared with the wheel page's tests.
TEST(ModeleRoue, SecteurSousSuitLaTableCommune) {
  // VIREOL_SOURCES must be set to the root of the sources before the test runs, as its value goes
  // straight into a string.
  std::ifstream f(std::string(std::getenv("VIREOL_SOURCES")) + "/tests/donnees/secteurs_roue.json");
  ASSERT_TRUE(f) << "table missing";
  auto table = nlohmann::json::parse(f);
  // With an empty table the loop would check nothing and the test would still pass.
  ASSERT_FALSE(table.empty());
  for (const auto& cas : table) {
    auto e = roue_de(cas["n"]);
    if (cas.contains("echelle")) e.echelle = cas["echelle"];
    // A null sector in the table means that the point lies on no sector.
    auto attendu = cas["secteur"].is_null() ? std::nullopt
                                            : std::optional<size_t>(cas["secteur"].get<size_t>());
    EXPECT_EQ(secteur_sous(e, cas["x"], cas["y"]), attendu) << cas.dump();
  }
}

TEST(ModeleRoue, SecteurSousHorsRoueOuNonPret) {
  auto e = roue_de(4);
  e.pret = false;
  // The point is 80 above the centre (150, 150), where the ready home wheel further down does find
  // a sector.
  EXPECT_EQ(secteur_sous(e, 150, 70), std::nullopt);
  EXPECT_EQ(secteur_sous(roue_de(0), 150, 70), std::nullopt);
}

TEST(ModeleRoue, SecteursDUneSelection) {
  tests::DossierTemporaire d;
  auto png = d.ecrire("a.png", "x").string();
  // The capitals are deliberate: the extension must be recognised whatever its case.
  auto pdf = d.ecrire("b.PDF", "x").string();
  auto dossier = (d / "Plain").string();
  auto rtfd = (d / "Note.rtfd").string();
  std::filesystem::create_directory(dossier);
  std::filesystem::create_directory(rtfd);

  auto ids = [](const std::vector<Secteur>& s) {
    std::vector<std::string> r;
    for (auto& x : s) r.push_back(x.id);
    return r;
  };
  using L = std::vector<std::string>;
  // A mixed selection gets only what suits each of its files, hence a single format for a PNG and
  // a PDF.
  EXPECT_EQ(ids(secteurs_du_mode(ModeRoue::Conversions, {png, pdf}, tout_present)),
            (L{"jpg"}));
  EXPECT_EQ(ids(secteurs_du_mode(ModeRoue::Outils, {png, pdf}, tout_present)),
            (L{"compress", "removeMetadata"}));
  EXPECT_EQ(ids(secteurs_du_mode(ModeRoue::Conversions, {rtfd}, tout_present)).front(), "docx");
  // One plain folder is enough to empty the list for the whole selection, and so is the pipe
  // below, despite its .png name.
  EXPECT_TRUE(secteurs_du_mode(ModeRoue::Conversions, {png, dossier}, tout_present).empty());
  auto tube = (d / "tube.png").string();
  ASSERT_EQ(::mkfifo(tube.c_str(), 0600), 0);
  EXPECT_TRUE(secteurs_du_mode(ModeRoue::Conversions, {tube}, tout_present).empty());
  EXPECT_TRUE(secteurs_du_mode(ModeRoue::Outils, {png, tube}, tout_present).empty());
  // Actions do not depend on the kind of file, so even an empty selection gets all six.
  EXPECT_EQ(secteurs_du_mode(ModeRoue::Actions, {}, tout_present).size(), 6u);

  auto accueil = secteurs_du_mode(ModeRoue::Accueil, {png, dossier}, tout_present);
  // The home sectors stay in place when they lead nowhere, and carry the reason in manque.
  EXPECT_EQ(accueil[0].manque, "Aucune conversion pour ce format");
  EXPECT_EQ(accueil[1].manque, "Aucun outil pour ce format");
  EXPECT_EQ(accueil[2].manque, std::nullopt);

  // x.tar is never created: a path that does not exist is still judged by its extension.
  auto gz = secteurs_du_mode(ModeRoue::Conversions, {(d / "x.tar").string()}, tout_present);
  EXPECT_EQ(gz.back(), (Secteur{"gz", "GZIP", "Convertir en GZIP", std::nullopt}));

  // The first missing program in selection then catalogue order; Poppler capitalised.
  auto sans_poppler = [](std::string_view n) { return n.substr(0, 3) != "pdf"; };
  // Denies each program whose name starts with "pdf". The JPG sector is still listed, with the
  // missing program as its reason.
  auto s = secteurs_du_mode(ModeRoue::Conversions, {pdf}, sans_poppler);
  EXPECT_EQ(s[3], (Secteur{"jpg", "JPG", "Convertir en JPG", "Poppler manquant"}));
  auto sans_pandoc = [](std::string_view n) { return n != "pandoc"; };
  EXPECT_EQ(binaire_manquant({"md"}, "docx", sans_pandoc), "pandoc manquant");
}

TEST(ModeleRoue, RecalculerEtEncoder) {
  tests::DossierTemporaire d;
  EtatRoue e;
  e.fichiers = {d.ecrire("a.png", "12345").string(), d.ecrire("b.png", "678").string()};
  e.pret = true;
  e.mode = ModeRoue::Outils;
  // A hovered index beyond the new sectors, which recalculer must clear.
  e.survol = 9;
  recalculer(e, tout_present);
  // The sizes of the two files added up: 5 + 3 bytes.
  EXPECT_EQ(e.taille, 8u);
  EXPECT_EQ(e.elements, 2u);
  EXPECT_EQ(e.survol, std::nullopt);
  EXPECT_EQ(e.message, std::nullopt);
  // Comparing the text rather than parsed values also fixes the order of the keys.
  EXPECT_EQ(encoder_etat_roue(e).dump().substr(0, 95),
            R"({"ouverte":false,"ouverture":0,"mode":"outils","pret":true,"clavier":false,"secteurs":[{"id":"c)");

  // With a folder in the selection the total size is unknown, and no tool suits every item.
  e.fichiers.push_back(d.chemin().string());
  recalculer(e, tout_present);
  EXPECT_EQ(e.taille, std::nullopt);
  EXPECT_EQ(e.message, std::string(texte_aucun_outil));
  e.pret = false;
  recalculer(e, tout_present);
  auto j = encoder_etat_roue(e);
  EXPECT_EQ(j["secteurs"].size(), 0u);
  EXPECT_TRUE(j["message"].is_null());
  // A null value keeps its key, so the object has the same eleven keys in this state too.
  EXPECT_EQ(j.size(), 11u);
}

TEST(ModeleRoue, BasculerAccueilDemandeLeCentre) {
  tests::DossierTemporaire d;
  EtatRoue e;
  e.fichiers = {d.ecrire("a.png", "x").string()};
  e.pret = true;
  e.mode = ModeRoue::Accueil;
  recalculer(e, tout_present);
  // Home wheel: three sectors, "outils" straight above the centre.
  const double x = 150, y = 150 - 80;
  e.survol = secteur_sous(e, x, y);
  ASSERT_EQ(e.survol, 1u);
  EXPECT_FALSE(basculer_accueil(e, x, y, tout_present));  // centre not seen yet
  // Still refused, but this call records that the pointer went through the centre, which lets the
  // same point as before succeed next.
  EXPECT_FALSE(basculer_accueil(e, 150, 150, tout_present));
  EXPECT_TRUE(e.centre_vu);
  EXPECT_TRUE(basculer_accueil(e, x, y, tout_present));
  EXPECT_EQ(e.mode, ModeRoue::Outils);
  // The pointer has not moved, but the sectors under it have changed, so the hovered one is worked
  // out again.
  EXPECT_EQ(e.survol, secteur_sous(e, x, y));
}

TEST(ModeleRoue, Lancements) {
  EtatRoue e;
  e.fichiers = {"/a.pdf"};
  e.secteurs = {{"splitPDF", "", "", std::nullopt},
                {"organizePDF", "", "", std::nullopt},
                {"x", "", "", "manque"}};
  e.mode = ModeRoue::Outils;
  // The id decides between the two: splitPDF runs directly, while organizePDF opens a window
  // first.
  EXPECT_EQ(lancement_du_secteur(e, 0), Lancement(lancement::Outil{"splitPDF", {"/a.pdf"}}));
  EXPECT_EQ(lancement_du_secteur(e, 1), Lancement(lancement::Fenetre{"organizePDF", {"/a.pdf"}}));
  EXPECT_EQ(lancement_du_secteur(e, 2), std::nullopt);
  // Index 3 is just past the last of the three sectors and gives no launch, like the sector with a
  // missing program before it.
  EXPECT_EQ(lancement_du_secteur(e, 3), std::nullopt);
  e.mode = ModeRoue::Conversions;
  // The mode alone decides how an id is read: here the same "splitPDF" is taken as a target
  // format.
  EXPECT_EQ(lancement_du_secteur(e, 0), Lancement(lancement::Convertir{{"/a.pdf"}, "splitPDF"}));
  e.mode = ModeRoue::Actions;
  EXPECT_EQ(lancement_du_secteur(e, 1), Lancement(lancement::Action{"organizePDF", {"/a.pdf"}}));
  e.mode = ModeRoue::Accueil;
  // Home sectors launch nothing; mode_du_secteur turns their id into the mode to show.
  EXPECT_EQ(lancement_du_secteur(e, 0), std::nullopt);
  EXPECT_EQ(mode_du_secteur("actions"), ModeRoue::Actions);
  EXPECT_EQ(mode_du_secteur("copy"), std::nullopt);
}

TEST(JournalRoue, FormatDesLignes) {
  using namespace std::chrono;
  // A whole number of days since the epoch is midnight UTC, so the line shows just what is added:
  // 3725500 ms gives 3725.500.
  auto minuit = system_clock::time_point(days(20000));
  EXPECT_EQ(ligne_journal(minuit + milliseconds(3725500), "roue affichée"),
            "3725.500 roue affichée\n");
  EXPECT_EQ(ligne_journal(minuit + milliseconds(7), "x"), "0.007 x\n");
  // A time before the epoch gives zero, not a negative number.
  EXPECT_EQ(ligne_journal(system_clock::time_point(-seconds(5)), "x"), "0.000 x\n");
}

TEST(JournalRoue, AjouteSeulementQuandActive) {
  tests::DossierTemporaire d;
  auto chemin = d / "journal.txt";
  // The variable may come from the environment the tests run in, so it is removed first.
  unsetenv("VIREOL_JOURNAL");
  journal("rien");
  EXPECT_FALSE(std::filesystem::exists(chemin));
  // Setting it after a first call still takes effect, so journal must not remember an earlier
  // answer.
  setenv("VIREOL_JOURNAL", chemin.c_str(), 1);
  journal("un");
  journal("deux");
  unsetenv("VIREOL_JOURNAL");
  auto texte = tests::lire_fichier(chemin);
  // The first line must survive the second call, which adds to the file instead of replacing it.
  EXPECT_NE(texte.find(" un\n"), std::string::npos);
  EXPECT_EQ(texte.substr(texte.size() - 5), "deux\n");
}

}  // namespace
}  // namespace vireol
