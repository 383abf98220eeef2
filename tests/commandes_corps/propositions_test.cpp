/*
 * Checks what a list of files is offered and how a chosen action is carried out. The first group
 * passes paths to propositions_pour and compares targets, tools, actions and labels in exact
 * order, from files with something in common to inputs that leave nothing but the six actions. The
 * second gives executer_action a table of recording callbacks, so that each id can be matched to
 * the callback it reached and the paths it was handed.
 */
#include "commandes/propositions.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "commun/fixtures.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using Liste = std::vector<std::string>;
const Liste kSixActions = {"airDrop", "float", "copy", "move", "copyPath", "openTerminal"};

Liste ids_libelles(const Propositions& p) {
  Liste ids;
  for (const auto& [id, l] : p.libelles) ids.push_back(id);
  return ids;
}

TEST(Propositions, ImagesCommunes) {
  Propositions p = propositions_pour({"/photos/a.JPEG", "/photos/b.png"});
  EXPECT_EQ(p.cibles, (Liste{"webp", "heic", "tiff", "avif", "bmp", "pdf"}));
  EXPECT_EQ(p.outils, (Liste{"compress", "removeMetadata", "cropImage", "createPDF", "createCollage"}));
  EXPECT_EQ(p.actions, kSixActions);
  // Five tools and six actions make 11, which leaves no label for the six targets.
  EXPECT_EQ(p.libelles.size(), 11u);

  auto j = encoder_propositions(p);
  // Position is checked, not just presence: the encoded object has to keep its key order, with
  // "libelles" fourth.
  EXPECT_EQ(j.begin().key(), "cibles");
  EXPECT_EQ(std::next(j.begin(), 3).key(), "libelles");
  EXPECT_EQ(j["libelles"]["cropImage"], encoder_libelle(libelle_de("cropImage")));
  EXPECT_EQ(j["libelles"]["copy"], encoder_libelle(libelle_de("copy")));
}

TEST(Propositions, DeuxVideos) {
  Propositions p = propositions_pour({"/v/a.mp4", "/v/b.mp4"});
  EXPECT_EQ(p.outils, (Liste{"compress", "removeMetadata", "muteVideo", "joinVideos"}));
  EXPECT_FALSE(p.cibles.empty());
}

TEST(Propositions, RienDeCommunQuandUnCheminNeComptePas) {
  tests::DossierTemporaire d;
  fs::create_directory(d / "Livre.rtfd");
  fs::create_directory(d / "dossier");
  fs::create_directory(d / "album.jpg");  // a folder, whatever its name says
  // Stops the test on failure: without the FIFO the path would be a missing .png, which counts by
  // its name and does get targets.
  ASSERT_EQ(::mkfifo((d / "tube.png").c_str(), 0600), 0);  // a FIFO: nothing to convert
  const std::vector<Liste> cas = {
      {},
      {(d / "LISEZMOI").string(), "/x/doc.pdf"},
      {(d / "dossier").string()},
      {(d / "album.jpg").string()},
      {(d / "tube.png").string()},
      {"/dev/null"},
  };
  for (const auto& fichiers : cas) {
    // The test for an empty list comes first because fichiers[0] does not exist there.
    SCOPED_TRACE(fichiers.empty() ? "<vide>" : fichiers[0]);
    Propositions p = propositions_pour(fichiers);
    EXPECT_TRUE(p.cibles.empty());
    EXPECT_TRUE(p.outils.empty());
    EXPECT_EQ(p.actions, kSixActions);
    EXPECT_EQ(ids_libelles(p), kSixActions);
  }
  // An RTFD document is a folder; a missing file counts by its name alone.
  auto rtfd = cibles_de("rtfd");
  // Without this, two empty lists would make the comparison below pass.
  ASSERT_FALSE(rtfd.empty());
  EXPECT_EQ(propositions_pour({(d / "Livre.rtfd").string()}).cibles, Liste(rtfd.begin(), rtfd.end()));
  EXPECT_FALSE(propositions_pour({(d / "absent.png").string()}).cibles.empty());
}

TEST(Actions, RoutageParIdExact) {
  std::vector<std::pair<std::string, std::vector<fs::path>>> appels;
  // The callback copies `nom`, which is gone once noter returns, but shares `appels` by reference.
  auto noter = [&](std::string nom) {
    return [&appels, nom](const std::vector<fs::path>& chemins) -> ResultatVide {
      appels.emplace_back(nom, chemins);
      return {};
    };
  };
  TableActions table{noter("copier_fichiers"), noter("deplacer_fichiers"),
                     noter("etagere_ouvrir"),  noter("partager_fichiers"),
                     noter("copier_chemins"),  noter("ouvrir_terminal")};
  const std::pair<std::string, std::string> routes[] = {
      {"copy", "copier_fichiers"},       {"move", "deplacer_fichiers"},
      {"float", "etagere_ouvrir"},       {"airDrop", "partager_fichiers"},
      {"copyPath", "copier_chemins"},    {"openTerminal", "ouvrir_terminal"},
  };
  for (const auto& [id, corps] : routes) {
    appels.clear();
    // The paths are out of alphabetical order, so a callback handed a sorted list would be
    // noticed.
    ASSERT_TRUE(executer_action(table, id, {"/b", "/a"}).ok()) << id;
    ASSERT_EQ(appels.size(), 1u);
    EXPECT_EQ(appels[0].first, corps);
    EXPECT_EQ(appels[0].second, (std::vector<fs::path>{"/b", "/a"}));
  }
  appels.clear();
  // Ids are case-sensitive: "Copy" reaches no callback and comes back in the error text.
  auto r = executer_action(table, "Copy", {"/a"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()), "non pris en charge : Copy");
  EXPECT_TRUE(appels.empty());

  // The action's own refusal passes through unchanged.
  table.copier_fichiers = [](const std::vector<fs::path>&) -> ResultatVide {
    return echec(Erreur::non_pris_en_charge("aucun fichier à copier"));
  };
  // Even an empty list of paths reaches the callback; the refusal is its own.
  EXPECT_EQ(executer_action(table, "copy", {}).erreur(),
            Erreur::non_pris_en_charge("aucun fichier à copier"));
}

TEST(Actions, EntreeAbsente) {
  // With nothing filled in, a known id gives an error carrying that id.
  auto r = executer_action(TableActions{}, "openTerminal", {"/tmp"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), Erreur::non_pris_en_charge("openTerminal"));
}

}  // namespace
}  // namespace vireol
