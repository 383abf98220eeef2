/*
 * Checks which window may call which command, against one table built on first use and shared by
 * the tests. Most cases go through porte, which flattens the gate's answer to a text, "ok" or the
 * refusal; others call franchir_porte to see where a call is routed, or decider_acces to count the
 * grants behind a decision. The patterns that match window labels are tested on their own at the
 * end.
 */
#include <gtest/gtest.h>

#include "acces/acces.hpp"

namespace vireol {
namespace {

const TableAcces& table() {
  static const TableAcces t = construire_table_acces();
  return t;
}

// "ok" when the gate lets the call through, else the rejection text.
std::string porte(std::string_view cle, std::string_view fenetre, Origine origine = {}) {
  // The window name fills both label parameters. A default Origine is accepted as local, while
  // CommandesDuProgramme passes a remote one.
  auto r = franchir_porte(table(), cle, fenetre, fenetre, origine);
  return r ? "ok" : r.erreur();
}

TEST(Acces, TailleDeLaTable) {
  EXPECT_EQ(table().autorisees.size(), 10u);
  // Grants outnumber commands because one command may be granted more than once, as
  // plugin:window|close is for "reglages".
  std::size_t octrois = 0;
  for (const auto& [cle, liste] : table().autorisees) octrois += liste.size();
  EXPECT_EQ(octrois, 13u);
  EXPECT_TRUE(table().refusees.empty());
  EXPECT_FALSE(table().table_application);
  // Commands allowed per window.
  auto compte = [](std::string_view fenetre) {
    std::size_t n = 0;
    // A command counts once however many grants match: the test gives a bool, added as 0 or 1.
    for (const auto& [cle, liste] : table().autorisees)
      n += !decider_acces(table(), cle, fenetre, fenetre, {}).empty();
    return n;
  };
  EXPECT_EQ(compte("roue"), 7u);
  EXPECT_EQ(compte("pastille"), 8u);
  EXPECT_EQ(compte("outil-12"), 8u);
  EXPECT_EQ(compte("etagere"), 9u);
  EXPECT_EQ(compte("reglages"), 9u);
  // Labels are case-sensitive: the capital keeps this one from matching the tool windows' pattern.
  EXPECT_EQ(compte("Outil-1"), 0u);
}

TEST(Acces, Porte) {
  const std::string ACL = " not allowed by ACL";
  struct Cas {
    std::string cle;
    std::vector<std::string> permises, refusees;
  };
  const std::vector<std::string> tous{"roue", "pastille", "reglages", "etagere", "outil-12"};
  // "outil-" passes because the star may match nothing, while "outil" lacks the hyphen. The rows
  // with an empty first list must fail for each listed window, including near misses of a granted
  // command: a capital in the group, a trailing space, an extra bar.
  const std::vector<Cas> cas{
      {"plugin:dialog|open", {"outil-12", "outil-1", "outil-"}, {"roue", "pastille", "reglages", "etagere", "outil", "Outil-1", "xoutil-1"}},
      {"plugin:drag|start_drag", {"etagere", "reglages"}, {"roue", "pastille", "outil-3"}},
      {"plugin:window|set_size", {"etagere", "reglages", "pastille"}, {"roue", "outil-3"}},
      {"plugin:window|close", tous, {"autre", "Roue", "roue2"}},
      {"plugin:window|start_dragging", tous, {}},
      {"plugin:event|emit", tous, {}},
      {"plugin:window|inner_size", tous, {}},
      {"plugin:webview|webview_size", tous, {}},
      {"plugin:app|shell_version", {}, tous},
      {"plugin:window|is_visible", {}, tous},
      {"plugin:window|set_position", {}, tous},
      {"plugin:window|show", {}, tous},
      {"plugin:window|create", {}, tous},
      {"plugin:app|exit", {}, tous},
      {"plugin:dialog|save", {}, tous},
      {"plugin:dialog|message", {}, tous},
      {"plugin:updater|check", {}, tous},
      {"plugin:updater|download_and_install", {}, tous},
      {"plugin:Window|close", {}, tous},
      {"plugin:window|close ", {}, tous},
      {"plugin:window|close|x", {}, tous},
      {"plugin:", {}, tous},
  };
  for (const auto& c : cas) {
    for (const auto& f : c.permises) EXPECT_EQ(porte(c.cle, f), "ok") << c.cle << " " << f;
    // The refusal repeats the key exactly as received, so the one with a trailing space gives two
    // spaces before "not".
    for (const auto& f : c.refusees)
      EXPECT_EQ(porte(c.cle, f), "Command " + c.cle + ACL) << c.cle << " " << f;
  }
}

TEST(Acces, DeuxOctroisPourFermerEtDeplacer) {
  for (const char* cle : {"plugin:window|close", "plugin:window|start_dragging"}) {
    // decider_acces returns the matching grants together instead of stopping at the first.
    EXPECT_EQ(decider_acces(table(), cle, "reglages", "reglages", {}).size(), 2u);
    EXPECT_EQ(decider_acces(table(), cle, "etagere", "etagere", {}).size(), 2u);
    EXPECT_EQ(decider_acces(table(), cle, "roue", "roue", {}).size(), 1u);
  }
}

TEST(Acces, CommandesDuProgramme) {
  // Own commands pass the gate from any window without a lookup; a remote page gets nothing.
  for (const char* f : {"roue", "pastille", "reglages", "etagere", "outil-4", "inconnue"}) {
    auto r = franchir_porte(table(), "executer_outil", f, f, {});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.valeur().vers, Passage::Vers::Programme);
  }
  // The origin alone makes the difference here: "roue" may close its window from a local page.
  Origine distante{false, "https://exemple.org/"};
  EXPECT_EQ(porte("executer_outil", "roue", distante), "Command executer_outil not allowed by ACL");
  EXPECT_EQ(porte("plugin:window|close", "roue", distante),
            "Command plugin:window|close not allowed by ACL");
  // The gate does not look up the program's own commands, so an unknown name needs a text distinct
  // from the ACL refusal.
  EXPECT_EQ(texte_commande_introuvable("lire_reglages"), "Command lire_reglages not found");
}

TEST(Acces, GroupeEtCommande) {
  // The key is cut at the colon and the bar: "plugin:window|set_size" gives the group "window" and
  // the command "set_size".
  auto r = franchir_porte(table(), "plugin:window|set_size", "reglages", "reglages", {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.valeur().vers, Passage::Vers::Coquille);
  EXPECT_EQ(r.valeur().groupe, "window");
  EXPECT_EQ(r.valeur().commande, "set_size");
}

TEST(Acces, Motifs) {
  struct Cas {
    const char* motif;
    const char* label;
    bool attendu;
  };
  // A star stands for zero or more characters, and the pattern must cover the whole label. "a*a"
  // refuses "a" because one letter cannot be both the start and the end; "a*b*c" refuses "acb"
  // because nothing after the b is left for the c.
  const Cas cas[] = {
      {"outil-*", "outil-", true},    {"outil-*", "outil-123", true}, {"outil-*", "outil", false},
      {"outil-*", "Outil-1", false},  {"outil-*", "aoutil-1", false}, {"roue", "roue", true},
      {"roue", "rou", false},         {"*", "", true},                {"a*b*c", "abc", true},
      {"a*b*c", "axbyc", true},       {"a*b*c", "acb", false},        {"a*a", "a", false},
      {"*-*", "x-y", true},           {"ab*", "a", false},
  };
  for (const auto& c : cas)
    EXPECT_EQ(MotifLabel(c.motif).correspond(c.label), c.attendu) << c.motif << " " << c.label;
}

}  // namespace
}  // namespace vireol
