/*
 * Checks how a dragged URI list becomes paths, how drop events are written as text, and how a
 * CalqueDepot answers scripted drag sessions. In a session, an accepted list opens it, moves are
 * answered while it lasts, and a leave or a drop ends it. Each step has two results, the effect
 * returned to the drag source and the event sent through the channel, and both are compared before
 * the next step. The journal written along the way is compared at the end.
 */
#include "glisser/depot.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "commun/fixtures.hpp"

namespace vireol {
namespace {

using L = std::vector<std::string>;
using E = EvenementDepot;

TEST(Depot, ListeUri) {
  struct Cas {
    std::string texte;
    // No value means the list is refused, which differs from L{}, a valid list naming no file, as
    // given by an empty text or comments alone.
    std::optional<L> attendu;
  };
  // Lines may end in CR LF or LF, and the last needs no ending. Escapes are decoded byte by byte:
  // %C3%A9 gives the two bytes of one letter, and %2F an ordinary slash. %00 is refused, as are
  // cut or malformed escapes.
  const std::vector<Cas> cas = {
      {"file:///tmp/a.wav\r\nfile:///tmp/b.png\r\n", L{"/tmp/a.wav", "/tmp/b.png"}},
      {"file:///tmp/a.wav\nfile:///tmp/b.png", L{"/tmp/a.wav", "/tmp/b.png"}},
      {"# copié depuis un gestionnaire\r\n\r\nfile:///tmp/x\r\n", L{"/tmp/x"}},
      {"file:///tmp/mon%20son.wav", L{"/tmp/mon son.wav"}},
      {"file:///tmp/%C3%A9t%C3%A9.txt", L{"/tmp/\xC3\xA9t\xC3\xA9.txt"}},
      // A name that is not UTF-8 stays exact.
      {"file:///tmp/%FFx", L{std::string("/tmp/\xFFx")}},
      {"file://localhost/tmp/l%2Fm", L{"/tmp/l/m"}},
      {"FILE:///tmp/A", L{"/tmp/A"}},
      {"", L{}},
      {"\r\n# rien\r\n", L{}},
      // Anything else refuses the whole list.
      {"file:///tmp/a\r\nfile://serveur/tmp/b\r\n", std::nullopt},
      {"http://exemple.org/a.png", std::nullopt},
      {"file:///tmp/a\r\nsftp://h/b", std::nullopt},
      {"tmp/relatif.txt", std::nullopt},
      {"/tmp/absolu.txt", std::nullopt},
      {"file:///tmp/a%00b", std::nullopt},
      {"file:///tmp/a%2", std::nullopt},
      {"file:///tmp/a%zz", std::nullopt},
      {"file:///tmp/a?b=1", std::nullopt},
  };
  for (const auto& c : cas) EXPECT_EQ(lire_liste_uri(c.texte), c.attendu) << c.texte;
}

TEST(Depot, TexteDebug) {
  // Quotes inside a path are escaped, and a whole coordinate is written without decimals: 12
  // beside 34.5.
  EXPECT_EQ(texte_debug({E::Enter{{"/a b", "/c\"d"}, {12, 34.5}}}),
            "Enter(paths: [\"/a b\", \"/c\\\"d\"], position: (12, 34.5))");
  EXPECT_EQ(texte_debug({E::Drop{{}, {-1, 0}}}), "Drop(paths: [], position: (-1, 0))");
  EXPECT_EQ(texte_debug({E::Over{{3, 4}}}), "Over(position: (3, 4))");
  EXPECT_EQ(texte_debug({E::Leave{}}), "Leave");
}

// One drag session after another, as the native layer reports them.
TEST(Depot, SessionsScriptees) {
  tests::DossierTemporaire dossier;
  auto journal = (dossier.chemin() / "journal.txt").string();
  // Set before the first step so that the journal holds the whole script.
  setenv("VIREOL_JOURNAL", journal.c_str(), 1);

  auto canal = creer_canal_roue();
  CalqueDepot calque(canal.expediteur);
  const L trois{"/t/a.wav", "/t/b.wav", "/t/c.png"};
  enum Pas { Entrer, Survoler, Quitter, Deposer };
  struct Ligne {
    Pas pas;
    // Empty on an enter or a drop stands for data that is not a list of files, or a reading that
    // failed. Moves and leaves do not use it.
    std::optional<L> chemins;  // the list read at that step
    PositionDepot position;
    // For a leave this is the starting value of effet, as quitter() returns nothing.
    EffetDepot effet;
    std::optional<EvenementDepot> evenement;
  };
  const std::vector<Ligne> script = {
      // Files: enter, moves, drop, copy answered.
      {Entrer, trois, {10, 20}, EffetDepot::Copie, E{E::Enter{trois, {10, 20}}}},
      {Survoler, {}, {11, 21}, EffetDepot::Copie, E{E::Over{{11, 21}}}},
      {Survoler, {}, {12, 22}, EffetDepot::Copie, E{E::Over{{12, 22}}}},
      {Deposer, trois, {12, 22}, EffetDepot::Copie, E{E::Drop{trois, {12, 22}}}},
      // Text: nothing at all, none answered, even on the drop.
      {Entrer, std::nullopt, {5, 5}, EffetDepot::Aucun, std::nullopt},
      {Survoler, {}, {6, 6}, EffetDepot::Aucun, std::nullopt},
      {Deposer, std::nullopt, {6, 6}, EffetDepot::Aucun, std::nullopt},
      // Leaving and coming back.
      {Entrer, L{"/t/a.wav"}, {1, 2}, EffetDepot::Copie, E{E::Enter{{"/t/a.wav"}, {1, 2}}}},
      {Quitter, {}, {}, EffetDepot::Aucun, E{E::Leave{}}},
      {Quitter, {}, {}, EffetDepot::Aucun, std::nullopt},
      {Survoler, {}, {3, 3}, EffetDepot::Aucun, std::nullopt},
      {Entrer, L{"/t/a.wav"}, {4, 5}, EffetDepot::Copie, E{E::Enter{{"/t/a.wav"}, {4, 5}}}},
      // The second reading fails: nothing sent, none answered.
      {Deposer, std::nullopt, {4, 5}, EffetDepot::Aucun, std::nullopt},
      // An empty list is a list.
      {Entrer, L{}, {0, 0}, EffetDepot::Copie, E{E::Enter{{}, {0, 0}}}},
  };
  // One layer serves the whole script, so each row starts from the state left by the row before:
  // moving or removing a row changes what the next ones should give.
  for (size_t i = 0; i < script.size(); ++i) {
    const auto& l = script[i];
    EffetDepot effet = EffetDepot::Aucun;
    switch (l.pas) {
      case Entrer: effet = calque.entrer(l.chemins, l.position); break;
      case Survoler: effet = calque.survoler(l.position); break;
      case Quitter: calque.quitter(); break;
      case Deposer:
        // A drop takes two calls, and the list is handed over a second time only if the first
        // agrees. Otherwise effet keeps Aucun.
        if (calque.commencer_depot()) effet = calque.finir_depot(l.chemins, l.position);
        // Holds after a refused or failed drop too: a flag left on would have later moves answered
        // as if files were still being dragged.
        EXPECT_FALSE(calque.accepte) << "ligne " << i;
        break;
    }
    EXPECT_EQ(effet, l.effet) << "ligne " << i;
    // Takes one event without blocking. If a step sent two, the second would be met by the next
    // row and fail there.
    auto recu = canal.recepteur.essayer_recevoir();
    if (l.evenement) {
      ASSERT_TRUE(recu) << "ligne " << i;
      EXPECT_EQ(std::get<EvenementDepot>(*recu), *l.evenement) << "ligne " << i;
    } else {
      EXPECT_FALSE(recu) << "ligne " << i;
    }
  }
  unsetenv("VIREOL_JOURNAL");

  std::ifstream f(journal);
  std::string ligne;
  std::vector<std::string> messages;
  while (std::getline(f, ligne)) messages.push_back(ligne.substr(ligne.find(' ') + 1));
  // The count is -1 for data that is not files and 0 for an empty list. Moves leave no line, nor
  // does a second leave. A drop whose second reading fails leaves "Drop" without the line of its
  // paths.
  EXPECT_EQ(messages, (L{"DragEnter, fichiers : 3",
                         "Enter(paths: [\"/t/a.wav\", \"/t/b.wav\", \"/t/c.png\"], position: (10, 20))",
                         "Drop",
                         "Drop(paths: [\"/t/a.wav\", \"/t/b.wav\", \"/t/c.png\"], position: (12, 22))",
                         "DragEnter, fichiers : -1", "Drop", "DragEnter, fichiers : 1",
                         "Enter(paths: [\"/t/a.wav\"], position: (1, 2))", "Leave",
                         "DragEnter, fichiers : 1",
                         "Enter(paths: [\"/t/a.wav\"], position: (4, 5))", "Drop",
                         "DragEnter, fichiers : 0", "Enter(paths: [], position: (0, 0))"}));

  // Without a receiver the events are dropped quietly.
  { auto fin = std::move(canal.recepteur); }
  // The session opened with the empty list is still under way, so the move is answered Copie even
  // though its event has nowhere to go.
  EXPECT_EQ(calque.survoler({1, 1}), EffetDepot::Copie);
}

}  // namespace
}  // namespace vireol
