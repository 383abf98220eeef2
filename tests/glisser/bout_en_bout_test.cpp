/*
 * Drives menu requests from their command-line words to finished files on disk, with the screen
 * side replaced by recorders. Arguments go through lire_demande, then passe_roue hands the grouped
 * request to the launcher wired in by brancher_lancement, whose badge work runs on threads kept in
 * Fils. Events sent meanwhile land in an Evenements list, which the tests read once those threads
 * are joined. The source files are made on the spot with ffmpeg, so the tests are skipped where it
 * is absent.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "commun/ports_inertes.hpp"
#include "actions/deplacer.hpp"
#include "commandes/propositions.hpp"
#include "commandes/services.hpp"
#include "commun/fixtures.hpp"
#include "commun/utf8.hpp"
#include "glisser/branchement.hpp"
#include "ports_roue_inertes.hpp"

namespace vireol {
namespace {

using J = nlohmann::ordered_json;

// Every event the core sends, in order, with its target window ("*" for every page).
struct Evenements {
  // Taken by noter, which several threads may call. The tests read liste without it, after
  // Fils::attendre has returned.
  std::mutex m;
  std::vector<std::tuple<std::string, std::string, J>> liste;
  void noter(std::string fenetre, std::string nom, J charge) {
    std::lock_guard v(m);
    liste.emplace_back(std::move(fenetre), std::move(nom), std::move(charge));
  }
};

// Threads started by the badge, joined at the end of the test.
struct Fils {
  std::mutex m;
  std::vector<std::thread> fils;
  void demarrer(std::function<void()> f) {
    std::lock_guard v(m);
    fils.emplace_back(std::move(f));
  }
  // Joins one thread at a time and looks at the list again after each, so a thread started by
  // another one while it ran is joined too. Returns at once when nothing was started.
  void attendre() {
    for (;;) {
      std::thread t;
      {
        // The lock ends with this block, before the join: the thread being joined may itself call
        // demarrer, which needs the same mutex, and both would wait forever.
        std::lock_guard v(m);
        if (fils.empty()) return;
        t = std::move(fils.front());
        fils.erase(fils.begin());
      }
      t.join();
    }
  }
};

TEST(LancementBoutEnBout, UneDemandeDuMenuConvertitUnWavEnMp3SousLaPastille) {
  if (!tests::programme_present("ffmpeg")) GTEST_SKIP() << "ffmpeg absent";
  tests::DossierTemporaire d;
  auto wav = (d / "son.wav").string();
  ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=1", wav}), 0);

  // Declared before services and pastille, whose callbacks hold references to these: locals are
  // destroyed in reverse order, so the callbacks go first.
  Evenements ev;
  Fils fils;
  PoolBloquant pool(4);
  ServicesCommandes services;
  services.pool = &pool;
  services.emetteur.tous = [&](const std::string& nom, const J& charge) {
    ev.noter("*", nom, charge);
    return true;
  };
  services.emetteur.fenetre = [&](const std::string& label, const std::string& nom, const J& charge) {
    ev.noter(label, nom, charge);
    return true;
  };
  CompteursPastille compteurs;
  // Written from the badge's timer and reveal threads at once.
  std::mutex m_fenetre;
  std::vector<std::string> fenetre;
  PortsPastille pastille = tests::pastille_inerte();
  pastille.compteurs = &compteurs;
  pastille.placer_pastille = [&](int32_t x, int32_t y) {
    std::lock_guard v(m_fenetre);
    fenetre.push_back("placer " + std::to_string(x) + "," + std::to_string(y));
  };
  pastille.cacher_pastille = [&] {
    std::lock_guard v(m_fenetre);
    fenetre.push_back("cacher");
  };
  pastille.demarrer = [&](std::function<void()> f) { fils.demarrer(std::move(f)); };
  // The badge's delays pass at once, so the test does not wait for them.
  pastille.dormir = [](std::chrono::milliseconds) {};
  // Recorded although no reveal is expected: one would show up as an additional entry in the final
  // comparison of fenetre.
  pastille.selectionner_dans_explorateur = [&](const std::string& chemin) {
    std::lock_guard v(m_fenetre);
    fenetre.push_back("reveler " + chemin);
    return ResultatV<size_t>(size_t{1});
  };

  PortsRoue roue = tests::ports_roue_inertes();
  // A fixed pointer position, found again below as "placer 300,200".
  roue.curseur = [] { return PointEcran{300, 200}; };
  brancher_lancement(roue, ports_lancement(services, pastille));

  // The path is read along with the rest, then taken out by sans_chemin and given back in the
  // group's list, which can hold several files for one request.
  auto demande = lire_demande(std::vector<std::string>{"--menu", "convertir", "mp3", wav});
  ASSERT_TRUE(demande);
  FilRoue fil;
  EtatPartageRoue partage;
  passe_roue(fil, roue, partage, DemandeGroupee{demande->sans_chemin(), {wav}},
             std::chrono::steady_clock::now(), false);
  // Has to come before the checks: the file and the last events are produced on the started
  // threads.
  fils.attendre();

  auto mp3 = (d / "son.mp3").string();
  EXPECT_TRUE(std::filesystem::exists(mp3));
  // The start, the job's end and the badge's end; progress events come on top, in a number that
  // depends on the run. Stops the test here if short, since front() and size() - 2 below rely on
  // it.
  ASSERT_GE(ev.liste.size(), 3u);
  auto& [f0, n0, debut] = ev.liste.front();
  EXPECT_EQ(f0, "pastille");
  EXPECT_EQ(n0, "pastille://debut");
  // The job number is not fixed in advance: it is taken from the start event and then required of
  // the progress and end events.
  uint64_t tache = debut["tache"].get<uint64_t>();
  EXPECT_EQ(debut, (J{{"id", 1}, {"nom", "Conversion en MP3"}, {"fichiers", {wav}}, {"tache", tache}, {"laisses", 0}}));
  std::vector<std::string> noms;
  for (auto& [f, nom, charge] : ev.liste) {
    if (nom == "vireol://progression" || nom == "vireol://fin") {
      EXPECT_EQ(f, "*");
      EXPECT_EQ(charge["tache"], tache) << nom;
    }
    // A run of events with the same name counts once: five progress events in a row leave a single
    // entry.
    if (noms.empty() || noms.back() != nom) noms.push_back(nom);
  }
  EXPECT_EQ(noms.back(), "pastille://fin");
  // The job announces its end before the badge does, so a page already knows the result when the
  // badge closes.
  EXPECT_EQ(noms.at(noms.size() - 2), "vireol://fin");
  EXPECT_EQ(std::get<2>(ev.liste.back()),
            (J{{"id", 1}, {"sorties", {mp3}}, {"erreur", nullptr}, {"resume", nullptr}}));
  EXPECT_EQ(std::get<2>(ev.liste.at(ev.liste.size() - 2)), (J{{"sorties", {mp3}}, {"tache", tache}}));
  // The first entry stays where it is, so the placing must have come first. The rest is sorted
  // because the timer and reveal threads may write in either order.
  std::sort(fenetre.begin() + 1, fenetre.end());
  // A job asked from the file-manager menu reveals nothing: the user is in that folder already.
  EXPECT_EQ(fenetre, (std::vector<std::string>{"placer 300,200", "cacher"}));
  EXPECT_EQ(compteurs.taches_pastille, 0u);
}

// A request of the file manager's menu carried out on the real job commands, the badge's events
// kept: what the tests below need of the world.
struct MondeBoutEnBout {
  Evenements ev;
  Fils fils;
  PoolBloquant pool{4};
  TablesCommandes tables;
  ServicesCommandes services;
  CompteursPastille compteurs;
  PortsRoue roue = tests::ports_roue_inertes();

  // The callbacks capture this, so the object has to stay where it was built; the mutexes in ev
  // and fils already rule out copying it.
  MondeBoutEnBout() {
    services.pool = &pool;
    // Given as a pointer, so a test can still fill in a table entry after construction, as the
    // move below does with deplacer_fichiers.
    services.tables = &tables;
    services.emetteur.tous = [this](const std::string& nom, const J& charge) {
      ev.noter("*", nom, charge);
      return true;
    };
    services.emetteur.fenetre = [this](const std::string& label, const std::string& nom,
                                       const J& charge) {
      ev.noter(label, nom, charge);
      return true;
    };
    PortsPastille pastille = tests::pastille_inerte();
    pastille.compteurs = &compteurs;
    pastille.demarrer = [this](std::function<void()> f) { fils.demarrer(std::move(f)); };
    pastille.dormir = [](std::chrono::milliseconds) {};
    brancher_lancement(roue, ports_lancement(services, pastille));
  }

  // The arguments must include a path, as chemin() is dereferenced. The threads are joined before
  // the return, so the events can be read right after. A failed ASSERT leaves only this function,
  // not the calling test.
  void demander(const std::vector<std::string>& arguments) {
    auto demande = lire_demande(arguments);
    ASSERT_TRUE(demande);
    FilRoue fil;
    EtatPartageRoue partage;
    passe_roue(fil, roue, partage, DemandeGroupee{demande->sans_chemin(), {*demande->chemin()}},
               std::chrono::steady_clock::now(), false);
    fils.attendre();
  }

  // The last payload of an event.
  J dernier(const std::string& nom) {
    // Searched from the end, so the newest of several events with one name wins.
    for (auto it = ev.liste.rbegin(); it != ev.liste.rend(); ++it)
      if (std::get<1>(*it) == nom) return std::get<2>(*it);
    // A null differs from the expected payloads, and a key looked up in it gives null again, so an
    // event never sent fails the comparison instead of throwing.
    return nullptr;
  }
};

// Whatever bytes a name holds, its file is converted, goes through a tool and is moved like any
// other: the extension read after the last dot, the output beside it with the same stem, the
// badge's texts with U+FFFD for each byte that is not UTF-8.
TEST(LancementBoutEnBout, NomsQuelconquesConvertisOutilsEtDeplaces) {
  if (!tests::programme_present("ffmpeg")) GTEST_SKIP() << "ffmpeg absent";
  // Valid UTF-8, a lone byte E9 that is not, a tab and a newline. For the second, the file keeps
  // its exact byte while the texts expected from the badge hold U+FFFD in its place.
  const std::string radicaux[] = {"Entretien \xC3\xA9t\xC3\xA9", "caf\xE9", "a\tb", "a\nb"};
  for (const auto& radical : radicaux) {
    SCOPED_TRACE(testing::PrintToString(radical));
    tests::DossierTemporaire d;
    const auto wav = (d / (radical + ".wav")).string();
    const auto mp4 = (d / (radical + ".mp4")).string();
    // The "file:" prefix makes ffmpeg take the rest as a plain path, whatever characters the name
    // holds.
    ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=0.3",
                               "file:" + wav}),
              0);
    // Holds both a picture and a sound track, so that the muting tool has something to remove.
    ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                               "testsrc=s=64x48:d=0.3", "-f", "lavfi", "-i", "sine=d=0.3",
                               "-shortest", "-pix_fmt", "yuv420p", "file:" + mp4}),
              0);

    {  // conversion
      // Each step gets a world of its own: the badge's id starts at 1 again and dernier cannot
      // find an event of the step before.
      MondeBoutEnBout m;
      m.demander({"--menu", "convertir", "mp3", wav});
      const auto mp3 = (d / (radical + ".mp3")).string();
      EXPECT_TRUE(std::filesystem::exists(mp3));
      EXPECT_EQ(m.dernier("pastille://debut")["fichiers"], J({utf8_avec_remplacement(wav)}));
      EXPECT_EQ(m.dernier("pastille://fin"),
                (J{{"id", 1}, {"sorties", {utf8_avec_remplacement(mp3)}}, {"erreur", nullptr},
                   {"resume", nullptr}}));
    }
    {  // a tool without a window
      MondeBoutEnBout m;
      m.demander({"--menu", "outil", "muteVideo", mp4});
      const auto muet = (d / (radical + " Muet.mp4")).string();
      EXPECT_TRUE(std::filesystem::exists(muet));
      EXPECT_EQ(m.dernier("pastille://fin")["sorties"], J({utf8_avec_remplacement(muet)}));
    }
    {  // an action
      MondeBoutEnBout m;
      const auto dest = d / "destination";
      std::filesystem::create_directory(dest);
      std::vector<J> annonces;
      PortsDeplacement ports;
      ports.choisir_dossier = [&](const auto&) {
        return ResultatV<std::optional<std::filesystem::path>>(std::optional(dest));
      };
      ports.demander = [](const std::string&, const std::string&) { return ChoixConflit::Annuler; };
      ports.annoncer = [&](const nlohmann::ordered_json& c) { annonces.push_back(J(c)); };
      // Runs the work on the caller's thread; as demander joins its threads, the move is over and
      // annonces filled before the checks.
      ports.lancer = [](std::function<void()> f) { f(); };
      m.tables.actions.deplacer_fichiers = [&](const std::vector<std::filesystem::path>& f) {
        return deplacer_fichiers(f, ports);
      };
      m.demander({"--menu", "action", "move", wav});
      EXPECT_TRUE(std::filesystem::exists(dest / (radical + ".wav")));
      // The source must be gone as well: a copy would pass the check above but not this one.
      EXPECT_FALSE(std::filesystem::exists(wav));
      ASSERT_EQ(annonces.size(), 1u);
      EXPECT_EQ(annonces[0]["sorties"],
                J({utf8_avec_remplacement((dest / (radical + ".wav")).string())}));
    }
  }
}

}  // namespace
}  // namespace vireol
