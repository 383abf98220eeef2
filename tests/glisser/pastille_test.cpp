/*
 * Checks how jobs and one-shot badges drive the badge, inside MondePastille, where nothing runs in
 * parallel. lancer and montrer_pastille log their events and queue their threads; the test then
 * runs those threads by hand, so the order of its executer_suivant and executer_dernier calls
 * decides which job, timer or reveal comes first. Timers and reveals sleep on the fake clock, so a
 * time such as @1600 is the exact sum of the sleeps run so far. nouveau returns only what was
 * logged since its previous call.
 */
#include "glisser/pastille.hpp"

#include <gtest/gtest.h>

#include <future>

#include "glisser/lancement.hpp"
#include "monde_pastille.hpp"

namespace vireol {
namespace {

using namespace std::chrono_literals;
using L = std::vector<std::string>;
using J = nlohmann::ordered_json;
using tests::MondePastille;

// ordered_json compares objects in key order, so the keys must stand in the order the sender
// writes them. fichiers is an L so that {} at a call gives an empty array; a J made from {} would
// be null, which is what tache holds for a badge without a job.
J debut(uint64_t id, std::string nom, L fichiers, J tache, uint64_t laisses = 0) {
  return J{{"id", id}, {"nom", nom}, {"fichiers", fichiers}, {"tache", tache}, {"laisses", laisses}};
}
// erreur and resume are J so that a call passes either a text or nullptr, expected as an explicit
// null and not as a missing key.
J fin(uint64_t id, L sorties, J erreur, J resume) {
  return J{{"id", id}, {"sorties", sorties}, {"erreur", erreur}, {"resume", resume}};
}

TEST(Pastille, UnTravailDemarreDansLOrdreEtSuitSaTache) {
  MondePastille m;
  auto& c = m.compteurs;
  m.ports.pastille.tirer_tache = [&] {
    // The badge id is taken and the job counted before the job id is drawn.
    m.log.push_back("tache id=" + std::to_string(c.id_pastille) + " n=" +
                    std::to_string(c.taches_pastille));
    return NumeroTache(40);
  };
  lancer(m.ports, lancement::Convertir{{"/d/a.wav", "/d/b.wav"}, "mp3"}, 100, 200, 0);
  // id_pastille already holds the next number, 2, while badge 1 starts. The thread comes last, so
  // the start event and the placement precede anything the job sends.
  EXPECT_EQ(m.nouveau(), (L{"tache id=2 n=1", "pastille pastille://debut", "placer 100,200", "fil"}));
  EXPECT_EQ(m.debuts.at(0), debut(1, "Conversion en MP3", {"/d/a.wav", "/d/b.wav"}, 40));
  EXPECT_EQ(c.taches_pastille, 1u);

  // What the job left out comes with its end.
  m.issue = [] {
    return SortiesTache(ProduitsPastille{L{"/d/a.mp3", "/d/b.mp3"}, "1 élément ignoré : lien"});
  };
  // The job queues its timer first and its reveal second; the two executer_suivant calls further
  // down rely on that order.
  m.executer_suivant();
  EXPECT_EQ(m.nouveau(), (L{R"(convertir 40 ["/d/a.wav","/d/b.wav"] mp3)",
                            "pastille pastille://fin", "fil", "fil"}));
  EXPECT_EQ(m.fins.at(0), fin(1, {"/d/a.mp3", "/d/b.mp3"}, nullptr, "1 élément ignoré : lien"));
  EXPECT_EQ(c.taches_pastille, 0u);

  m.executer_suivant();  // the timer
  EXPECT_EQ(m.nouveau(), L{"cacher @1600"});
  // One window found ends the search at its first try; with 0 it would be tried five times.
  m.fenetres_revelees = 1;
  m.executer_suivant();  // the reveal of the first output, found at once
  EXPECT_EQ(m.revelations, L{"/d/a.mp3 @1600"});
}

TEST(Pastille, UnOutilEchoueRestePlusLongtempsSansRevelation) {
  MondePastille m;
  m.issue = [] { return SortiesTache(echec(Erreur::non_pris_en_charge("fichier abîmé"))); };
  lancer(m.ports, lancement::Outil{"splitPDF", {"/d/a.pdf"}}, 5, 6, 2);
  EXPECT_EQ(m.debuts.at(0), debut(1, "Découper le PDF", {"/d/a.pdf"}, 40, 2));
  m.executer_tout();
  // A failed badge stays 8000 ms where a successful one stays 1600, and the job queues a single
  // thread, the timer, as there is no output to reveal.
  EXPECT_EQ(m.nouveau(), (L{"tache 40", "pastille pastille://debut", "placer 5,6", "fil",
                            R"(outil 40 splitPDF ["/d/a.pdf"] {})", "pastille pastille://fin",
                            "fil", "cacher @8000"}));
  EXPECT_EQ(m.fins.at(0), fin(1, {}, "fichier abîmé", nullptr));
  EXPECT_TRUE(m.revelations.empty());
}

TEST(Pastille, UnTravailLanceDepuisLeMenuDuGestionnaireNeRevelePasSaSortie) {
  MondePastille m;
  m.issue = [] { return SortiesTache(ProduitsPastille{L{"/d/a.pdf"}, std::nullopt}); };
  m.fenetres_revelees = 1;
  lancer(m.ports, lancement::Convertir{{"/d/a.png"}, "pdf", false}, 0, 0, 0);
  lancer(m.ports, lancement::Outil{"splitPDF", {"/d/b.pdf"}, false}, 0, 0, 0);
  m.executer_tout();
  // Both jobs did end, each with an output, so the empty list of reveals comes from the false flag
  // and not from jobs that never ran.
  EXPECT_EQ(m.fins.size(), 2u);
  EXPECT_TRUE(m.revelations.empty());
  // From the wheel, the same job reveals its output.
  lancer(m.ports, lancement::Convertir{{"/d/a.png"}, "pdf"}, 0, 0, 0);
  m.executer_tout();
  EXPECT_EQ(m.revelations.size(), 1u);
}

TEST(Pastille, AucuneMinuterieNeCacheUnTravailEnCoursNiUnePastillePlusRecente) {
  MondePastille m;
  lancer(m.ports, lancement::Convertir{{"/d/a.wav"}, "mp3"}, 0, 0, 0);  // badge 1
  lancer(m.ports, lancement::Outil{"splitPDF", {"/d/b.pdf"}}, 0, 0, 0);  // badge 2
  m.nouveau();
  // Job 1's timer is queued behind job 2, hence executer_dernier to run it early. It moves the
  // clock to 1600 and hides nothing; job 2's timer then hides at 1600 + 1600 = 3200. Neither job
  // has outputs, so no reveal enters the queue.
  m.executer_suivant();  // job 1 ends while job 2 runs
  m.executer_dernier();  // job 1's timer
  m.executer_suivant();  // job 2 ends
  m.executer_suivant();  // job 2's timer
  EXPECT_EQ(m.nouveau(), (L{R"(convertir 40 ["/d/a.wav"] mp3)", "pastille pastille://fin", "fil",
                            R"(outil 41 splitPDF ["/d/b.pdf"] {})", "pastille pastille://fin",
                            "fil", "cacher @3200"}));

  // A job ends, then a one-shot badge is shown before the job's timer fires.
  lancer(m.ports, lancement::Convertir{{"/d/c.wav"}, "mp3"}, 0, 0, 0);  // badge 3
  m.executer_suivant();
  montrer_pastille(m.ports.pastille, 1, 2, ResultatPastille{"Copier", {}, {}, {}});  // badge 4
  EXPECT_EQ(m.debuts.back(), debut(4, "Copier", {}, nullptr));
  m.nouveau();
  m.executer_suivant();  // the job's timer hides nothing
  EXPECT_TRUE(m.nouveau().empty());
  m.executer_suivant();  // the one-shot's own timer
  // The job's timer took the clock from 3200 to 4800, this one to 6400.
  EXPECT_EQ(m.nouveau(), L{"cacher @6400"});
}

TEST(Pastille, UnClicCacheLaDernierePastilleFinieMaisNiUnTravailEnCoursNiUneAncienne) {
  MondePastille m;
  lancer(m.ports, lancement::Convertir{{"/d/a.wav"}, "mp3"}, 0, 0, 0);  // badge 1, running
  m.nouveau();
  EXPECT_FALSE(fermer_pastille(m.ports.pastille, 1));
  m.executer_suivant();  // ends with its timer pending
  m.nouveau();
  montrer_pastille(m.ports.pastille, 0, 0, ResultatPastille{"Copier", {}, "échec", {}});  // 2
  m.nouveau();
  EXPECT_FALSE(fermer_pastille(m.ports.pastille, 1));  // an older badge: the newer one stays
  EXPECT_TRUE(m.nouveau().empty());
  EXPECT_TRUE(fermer_pastille(m.ports.pastille, 2));
  // No timer has run, so the clock is still at 0: the click alone hid the badge.
  EXPECT_EQ(m.nouveau(), L{"cacher @0"});
}

TEST(Pastille, LeDemarrageEtLeMasquageTiennentLeVerrouDeLaPastille) {
  MondePastille m;
  // Probes from another thread, because try_lock by the thread that already owns a std::mutex is
  // undefined. get() waits for the answer while the port's caller is still inside its call. A lock
  // the probe does obtain is given back, or the next taker would block.
  auto verrou_tenu = [&] {
    return !std::async(std::launch::async, [&] {
              bool pris = m.compteurs.verrou.try_lock();
              if (pris) m.compteurs.verrou.unlock();
              return pris;
            }).get();
  };
  std::vector<bool> tenu;
  m.ports.pastille.placer_pastille = [&](int32_t, int32_t) { tenu.push_back(verrou_tenu()); };
  m.ports.pastille.cacher_pastille = [&] { tenu.push_back(verrou_tenu()); };
  lancer(m.ports, lancement::Convertir{{"/d/a.wav"}, "mp3"}, 0, 0, 0);
  m.executer_tout();
  montrer_pastille(m.ports.pastille, 0, 0, ResultatPastille{"Copier", {}, std::nullopt, std::nullopt});
  m.executer_tout();
  EXPECT_EQ(tenu, (std::vector<bool>{true, true, true, true}));
}

TEST(Pastille, LaPastilleImmediatePartageLesNumerosEtNeCompteAucunTravail) {
  MondePastille m;
  montrer_pastille(m.ports.pastille, 7, 8, ResultatPastille{"Déplacer", {}, "disque plein", std::nullopt});
  montrer_pastille(m.ports.pastille, 7, 8,
                   ResultatPastille{"Copier", {"/d/x", "/d/y"}, std::nullopt, "2 éléments"});
  EXPECT_EQ(m.compteurs.taches_pastille, 0u);
  // Outputs travel in the end event only: badge 2 starts with an empty file list although it
  // carries /d/x and /d/y.
  EXPECT_EQ(m.debuts, (std::vector<J>{debut(1, "Déplacer", {}, nullptr), debut(2, "Copier", {}, nullptr)}));
  EXPECT_EQ(m.fins, (std::vector<J>{fin(1, {}, "disque plein", nullptr),
                                    fin(2, {"/d/x", "/d/y"}, nullptr, "2 éléments")}));
  m.executer_tout();
  EXPECT_EQ(m.nouveau(), (L{"pastille pastille://debut", "pastille pastille://fin", "placer 7,8",
                            "fil", "pastille pastille://debut", "pastille pastille://fin",
                            "placer 7,8", "fil", "fil", "cacher @9600"}));
  // The failed badge's timer (8000 ms) found a newer badge; the second one's hid it.
  // Only the second badge had outputs: its first one is sought five times, 250 ms apart.
  EXPECT_EQ(m.revelations, (L{"/d/x @9600", "/d/x @9850", "/d/x @10100", "/d/x @10350", "/d/x @10600"}));
  // A sleep follows the fifth try too: 9600 + 5 × 250 = 10850.
  EXPECT_EQ(m.horloge, 10850ms);
}

TEST(Pastille, ResultatDUneAction) {
  struct Cas {
    const char* charge;
    std::optional<ResultatPastille> attendu;
  };
  // An error wins over sorties: its text is the string itself or an object's message, and "échec"
  // when that is not a string. Otherwise sorties must be an array; entries that are not strings
  // are dropped before counting, so "/a", "/b", 3, "/c" makes 3 files moved. A move of none or of
  // several gets a summary, a move of one or a copy does not.
  const Cas cas[] = {
      {R"({"action":"move","sorties":[]})", ResultatPastille{"Déplacer", {}, {}, "Rien n'a été déplacé"}},
      {R"({"action":"move","sorties":["/a","/b",3,"/c"]})",
       ResultatPastille{"Déplacer", {"/a", "/b", "/c"}, {}, "3 éléments déplacés"}},
      {R"({"action":"move","sorties":["/a"]})", ResultatPastille{"Déplacer", {"/a"}, {}, {}}},
      {R"({"action":"copy","sorties":["/a","/b"]})", ResultatPastille{"Copier", {"/a", "/b"}, {}, {}}},
      {R"({"action":"airDrop","erreur":{"type":"io","message":"refusé"}})",
       ResultatPastille{"Partager", {}, "refusé", {}}},
      {R"({"action":"move","erreur":"plus de place"})",
       ResultatPastille{"Déplacer", {}, "plus de place", {}}},
      {R"({"action":"move","erreur":true,"sorties":["/a"]})", ResultatPastille{"Déplacer", {}, "échec", {}}},
      {R"({"action":"move","erreur":{"message":4}})", ResultatPastille{"Déplacer", {}, "échec", {}}},
      {R"({"action":"move","erreur":null})", std::nullopt},
      {R"({"action":"move","sorties":"/a"})", std::nullopt},
      {R"({"action":"compress","sorties":[]})", std::nullopt},
      {R"({"action":3,"sorties":[]})", std::nullopt},
      {R"({"sorties":[]})", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const auto& c : cas) {
    auto r = lire_resultat_action(nlohmann::json::parse(c.charge));
    EXPECT_EQ(r, c.attendu) << c.charge;
  }
  EXPECT_EQ(resume_deplacement(1), "1 éléments déplacés");
}

}  // namespace
}  // namespace vireol
