// The bodies reached through the command table.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <utility>

#include <gtest/gtest.h>

#include "binaires/outils_test.hpp"
#include "commandes/outils_test.hpp"
#include "commandes/propositions.hpp"
#include "commandes/table.hpp"
#include "commun/descripteur.hpp"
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
  // The test holds both ends of the pipe, so the probe's open never waits and the line written to
  // let it go is kept until the probe reads it, whenever it gets there.
  Descripteur feu(::open(fifo.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(feu.ouvert());
  bool lache = false;
  const auto lacher = [&] {
    if (!std::exchange(lache, true)) {
      ASSERT_EQ(::write(feu.get(), "va\n", 3), 3);
    }
  };
  // A probe that hangs until the test lets it go; then (a file that stores no duration is
  // measured by a second run) it answers at once.
  const auto lache_fichier = d / "lache";
  tests::script(d, "ffprobe",
                "if [ ! -e '" + lache_fichier.string() + "' ]; then read x < '" + fifo.string() +
                    "'; : > '" + lache_fichier.string() +
                    "'; fi\necho '{\"streams\":[{\"codec_type\":\"audio\"}]}'");
  tests::VariableTemporaire path("PATH", d.chemin().string());
  tests::VariableTemporaire bin("VIREOL_BIN", std::nullopt);
  tests::VariableTemporaire libre("VIREOL_CONFINEMENT", "aucun");  // the stand-in keeps a mark
  const auto son = d.ecrire("son.mp3", "123");

  ServicesTest banc;
  // Whatever way the test ends, the probe is let go before the pool waits for it.
  struct Lacher {
    std::function<void()> f;
    ~Lacher() { f(); }
  } lacher_a_la_fin{lacher};
  auto infos = ServicesTest::appel("infos", {{"fichier", son.string()}});
  // A handler that held the loop would not return before the probe ends: wait for it a bounded
  // time, then let the probe go so the failure reads as one.
  auto traite = std::async(std::launch::async,
                           [&] { return traiter_commande(banc.services, infos.invocation); });
  if (traite.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    lacher();
    traite.wait();
    FAIL() << "infos held the loop until its probe ended";
  }
  ASSERT_TRUE(traite.get());
  // The handler has returned while the probe still runs: the loop is free for other calls.
  EXPECT_EQ(infos.enveloppe.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  auto propositions = ServicesTest::appel("propositions", {{"fichiers", {son.string()}}});
  ASSERT_TRUE(traiter_commande(banc.services, propositions.invocation));
  ASSERT_EQ(propositions.enveloppe.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_TRUE(propositions.enveloppe.get().contains("ok"));
  EXPECT_EQ(infos.enveloppe.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  lacher();
  ASSERT_EQ(infos.enveloppe.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(infos.enveloppe.get().dump(),
            R"({"ok":{"taille":3,"duree":null,"largeur":null,"hauteur":null,"pages":null,"audio":true,"ips":null,"canaux":null}})");
}

TEST(Cablage, ActionsDeLaTable) {
  ServicesTest banc;
  std::vector<std::filesystem::path> copies;
  banc.tables.actions.copier_fichiers = [&](const std::vector<std::filesystem::path>& c) {
    copies = c;
    return ResultatVide();
  };
  auto appel = ServicesTest::appel("executer_action", {{"id", "copy"}, {"fichiers", {"/b", "/a"}}});
  ASSERT_TRUE(traiter_commande(banc.services, appel.invocation));
  EXPECT_EQ(appel.enveloppe.get().dump(), R"({"ok":null})");
  EXPECT_EQ(copies, (std::vector<std::filesystem::path>{"/b", "/a"}));
}

}  // namespace
}  // namespace vireol
