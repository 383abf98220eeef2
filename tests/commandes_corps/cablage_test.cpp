// The bodies reached through the command table.
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "binaires/outils_test.hpp"
#include "commandes/outils_test.hpp"
#include "commandes/propositions.hpp"
#include "commandes/table.hpp"
#include "commun/fixtures.hpp"

namespace vireol {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using tests::ServicesTest;

TEST(Cablage, InfosNeRetientPasLaBoucle) {
  tests::DossierTemporaire d;
  const auto fifo = d / "feu";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A probe that hangs until the test lets it go.
  tests::script(d, "ffprobe", "read x < '" + fifo.string() + "'\necho '{\"streams\":[{\"codec_type\":\"audio\"}]}'");
  tests::VariableTemporaire path("PATH", d.chemin().string());
  tests::VariableTemporaire bin("VIREOL_BIN", std::nullopt);
  const auto son = d.ecrire("son.mp3", "123");

  ServicesTest banc;
  auto infos = ServicesTest::appel("infos", {{"fichier", son.string()}});
  ASSERT_TRUE(traiter_commande(banc.services, infos.invocation));
  // The handler has returned while the probe still runs: the loop is free for other calls.
  EXPECT_EQ(infos.enveloppe.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  auto propositions = ServicesTest::appel("propositions", {{"fichiers", {son.string()}}});
  ASSERT_TRUE(traiter_commande(banc.services, propositions.invocation));
  ASSERT_EQ(propositions.enveloppe.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_TRUE(propositions.enveloppe.get().contains("ok"));
  EXPECT_EQ(infos.enveloppe.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  std::ofstream(fifo) << "va\n";
  ASSERT_EQ(infos.enveloppe.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(infos.enveloppe.get().dump(),
            R"({"ok":{"taille":3,"duree":null,"largeur":null,"hauteur":null,"pages":null,"audio":true,"ips":null}})");
}

TEST(Cablage, ActionsDeLaTable) {
  ServicesTest banc;
  std::vector<std::filesystem::path> copies;
  actions_fichiers().copier_fichiers = [&](const std::vector<std::filesystem::path>& c) {
    copies = c;
    return ResultatVide();
  };
  auto appel = ServicesTest::appel("executer_action", {{"id", "copy"}, {"fichiers", {"/b", "/a"}}});
  ASSERT_TRUE(traiter_commande(banc.services, appel.invocation));
  EXPECT_EQ(appel.enveloppe.get().dump(), R"({"ok":null})");
  EXPECT_EQ(copies, (std::vector<std::filesystem::path>{"/b", "/a"}));
  actions_fichiers() = TableActions{};
}

}  // namespace
}  // namespace vireol
