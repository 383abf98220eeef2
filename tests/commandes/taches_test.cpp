/*
 * Runs jobs through executer_tache, with small lambdas as their work or with the real
 * travail_de_requete, and compares the returned result with the events the bench recorded. The
 * work receives the services, the job's context and the request; what it adds to the context, such
 * as left-out items, comes back in the end event. Failure, a thrown exception and cancellation are
 * checked for what they say and for the files they leave. The closing test covers background
 * launches, whose failures are shown on a badge instead of in a reply.
 */
#include <chrono>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "binaires/annulation.hpp"
#include "binaires/ignores.hpp"
#include "binaires/progression.hpp"
#include "commandes/lancement.hpp"
#include "commandes/table.hpp"
#include "commandes/taches.hpp"
#include "commun/fixtures.hpp"
#include "nommage/sortie.hpp"
#include "outils/dispatcher.hpp"
#include "outils/entrees.hpp"
#include "outils_test.hpp"

namespace vireol {
namespace {

using tests::ServicesTest;

// Job numbers depend on the jobs run before in the same process, so expected payloads splice in
// the number seen instead of a fixed one.
std::string numero(NumeroTache n) { return std::to_string(n.valeur()); }

TEST(Taches, ProgressionPuisFinPuisResultat) {
  ServicesTest banc;
  // Starts as hors_tache and is set by the work through a reference; it is read after
  // executer_tache has returned.
  NumeroTache vu = hors_tache;
  auto r = executer_tache(
      banc.services, RequeteOutil{"muteVideo", {"/a/b.mp4"}, nullptr},
      [&vu](const ServicesCommandes& s, ContexteTache& tache, const RequeteTache&) {
        vu = tache.id();
        // The emitter is bound to the job and the file, so the work passes a fraction and the
        // payload still names both.
        EmetteurProgression{s.emetteur, vu, "/a/b.mp4"}(0.5f);
        return ResultatV<Sorties>(Sorties{"/a/b 2.mp4", "/a/c.mp4"});
      });
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.valeur().sorties, (Sorties{"/a/b 2.mp4", "/a/c.mp4"}));
  const auto ev = banc.evenements();
  // A fatal check, because the lines below index both events: progress must come first, then the
  // end.
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].nom, "vireol://progression");
  EXPECT_EQ(ev[0].charge, R"({"tache":)" + numero(vu) + R"(,"fraction":0.5,"fichier":"/a/b.mp4"})");
  EXPECT_EQ(ev[1].nom, "vireol://fin");
  EXPECT_EQ(ev[1].charge, R"({"sorties":["/a/b 2.mp4","/a/c.mp4"],"tache":)" + numero(vu) + "}");
}

// What the work left out on purpose, on its own thread or on a thread it started, is said after
// its outputs in the job's end, and comes back with the job's result (for the badge).
TEST(Taches, ElementsIgnoresDitsALaFin) {
  ServicesTest banc;
  NumeroTache vu = hors_tache;
  auto r = executer_tache(
      banc.services, RequeteOutil{"extractArchive", {"/a/b.zip"}, nullptr},
      [&vu](const ServicesCommandes&, ContexteTache& tache, const RequeteTache&) {
        vu = tache.id();
        // The braces matter: counting has to start from zero for every kind.
        CompteIgnores liens{};
        noter_ignore(liens, GenreIgnore::Lien);
        noter_ignore(liens, GenreIgnore::Lien);
        // Counts given to the context add up: two links here and one device from the thread below
        // make the 3 in the summary.
        tache.ajouter_ignores(liens);
        // The thread uses tache by reference, so it is joined before the work returns and the job
        // ends.
        std::thread([&tache] {
          CompteIgnores peripherique{};
          noter_ignore(peripherique, GenreIgnore::Peripherique);
          tache.ajouter_ignores(peripherique);
        }).join();
        return ResultatV<Sorties>(Sorties{"/a/b Extrait"});
      });
  ASSERT_TRUE(r.ok());
  const auto ev = banc.evenements();
  ASSERT_EQ(ev.size(), 1u);
  // Three items but two kinds: a kind is named once however often it was counted, and takes the
  // plural when its count is above one. The summary sits between the outputs and the job number.
  EXPECT_EQ(ev[0].charge, R"({"sorties":["/a/b Extrait"],"resume":"3 éléments ignorés : liens, )"
                          R"(périphérique","tache":)" + numero(vu) + "}");
  EXPECT_EQ(texte_ignores(r.valeur().ignores), "3 éléments ignorés : liens, périphérique");
  // Each job counts its own: the next one, which leaves nothing out, says nothing.
  auto suivante = executer_tache(banc.services, RequeteOutil{"extractArchive", {"/a/c.zip"}, nullptr},
                                 [](const ServicesCommandes&, ContexteTache&, const RequeteTache&) {
                                   return ResultatV<Sorties>(Sorties{"/a/c Extrait"});
                                 });
  ASSERT_TRUE(suivante.ok());
  EXPECT_EQ(suivante.valeur().ignores, CompteIgnores{});
  // The key itself must be absent, not null or empty.
  EXPECT_FALSE(nlohmann::json::parse(banc.evenements().back().charge).contains("resume"));

  CompteIgnores un{};
  // Set by index, with the kind's value as the position. A count of 1 takes the singular, "1
  // élément ignoré".
  un[static_cast<size_t>(GenreIgnore::NomDangereux)] = 1;
  EXPECT_EQ(texte_ignores(un), "1 élément ignoré : nom dangereux");
  // Nothing left out gives no text at all, rather than a sentence with a zero.
  EXPECT_EQ(texte_ignores({}), std::nullopt);
}

// The pictures a document's conversion leaves out are named after the entries left out, each
// once, whichever thread of the job tells them.
TEST(Taches, ImagesLaisseesNommeesDansLeResume) {
  ServicesTest banc;
  auto r = executer_tache(
      banc.services, RequeteConversion{{"/a/notes.md"}, "docx"},
      [](const ServicesCommandes&, ContexteTache& tache, const RequeteTache&) {
        tache.ajouter_images_laissees({"logo.svg", "carte.png"});
        // "logo.svg" is told a second time from another thread, joined before the work returns.
        // The summary must still count 2 images, in the order first told: logo.svg before
        // carte.png, which is not alphabetical.
        std::thread([&tache] { tache.ajouter_images_laissees({"logo.svg"}); }).join();
        return ResultatV<Sorties>(Sorties{"/a/notes.docx"});
      });
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(nlohmann::json::parse(banc.evenements().back().charge)["resume"],
            "2 images laissées de côté : logo.svg, carte.png");

  CompteIgnores lien{};
  noter_ignore(lien, GenreIgnore::Lien);
  struct Cas {
    CompteIgnores ignores;
    std::vector<std::string> images;
    std::optional<std::string> resume;
  };
  // The four combinations of ignored items and images: neither, one alone, the other alone, then
  // both joined by " ; " with the items first. The name "100%.png" checks that a percent sign
  // passes through unchanged.
  const Cas cas[] = {
      {{}, {}, std::nullopt},
      {{}, {"100%.png"}, "1 image laissée de côté : 100%.png"},
      {lien, {}, "1 élément ignoré : lien"},
      {lien, {"a.svg", "b.svg"}, "1 élément ignoré : lien ; 2 images laissées de côté : a.svg, b.svg"},
  };
  for (const auto& c : cas) EXPECT_EQ(texte_laisses(c.ignores, c.images), c.resume);
}

TEST(Taches, ErreurEtFauteAnnonceesCommeFin) {
  ServicesTest banc;
  // An error returned by the work comes back unchanged to the caller and is also announced as the
  // job's end.
  auto echoue = executer_tache(banc.services, RequeteConversion{{"a.csv"}, "xlsx"},
                               [](const ServicesCommandes&, ContexteTache&, const RequeteTache&) {
                                 return ResultatV<Sorties>(echec(Erreur::manquant("soffice")));
                               });
  ASSERT_FALSE(echoue.ok());
  EXPECT_EQ(echoue.erreur(), Erreur::manquant("soffice"));

  auto faute = executer_tache(
      banc.services, RequeteConversion{{"a.csv"}, "xlsx"},
      [](const ServicesCommandes&, ContexteTache&, const RequeteTache&) -> ResultatV<Sorties> {
        // The quotes would show up escaped in the payload if this text leaked into it.
        throw std::runtime_error("boum \"x\"");
      });
  // A fault in the work is told for the user's files, never in the library's words.
  ASSERT_FALSE(faute.ok());
  // The exception is caught by executer_tache and becomes an io error that names the request's
  // file.
  ASSERT_TRUE(faute.erreur().est_io());
  EXPECT_EQ(afficher_erreur(faute.erreur()),
            "a.csv : le travail s'est arrêté sur une erreur interne, rien n'a été gardé");

  const auto ev = banc.evenements();
  ASSERT_EQ(ev.size(), 2u);
  const auto fin1 = nlohmann::json::parse(ev[0].charge);
  const auto fin2 = nlohmann::json::parse(ev[1].charge);
  // The number is taken from the payload itself, so this line pins the text around it; the numbers
  // are compared further down, where the later job must have the higher one.
  EXPECT_EQ(ev[0].charge, R"({"erreur":{"type":"manquant","message":"LibreOffice manquant"},"tache":)" +
                              numero(NumeroTache(fin1["tache"].get<uint64_t>())) + "}");
  EXPECT_EQ(fin2["erreur"]["type"], "io");
  EXPECT_EQ(fin2["erreur"]["message"], afficher_erreur(faute.erreur()));
  EXPECT_GT(fin2["tache"].get<uint64_t>(), fin1["tache"].get<uint64_t>());
}

// Two jobs run at once: the first finishes only once the second has started.
TEST(Taches, DeuxTachesEnMemeTemps) {
  ServicesTest banc;
  std::promise<void> second_parti;
  // Shared so that the work lambda can hold it by value and stay copyable, which a lambda holding
  // a plain future is not.
  auto attente = second_parti.get_future().share();
  // The async policy is stated because the default one may defer the job until get(), when the
  // second has already ended and nothing would have overlapped.
  auto premier = std::async(std::launch::async, [&] {
    return executer_tache(banc.services, RequeteOutil{"compress", {}, nullptr},
                          [attente](const ServicesCommandes&, ContexteTache&, const RequeteTache&) {
                            // The bounded wait turns jobs that run one after the other into an
                            // error for the first one, instead of a test that hangs.
                            if (attente.wait_for(std::chrono::seconds(30)) !=
                                std::future_status::ready)
                              return ResultatV<Sorties>(echec(Erreur::io("attendu en vain")));
                            return ResultatV<Sorties>(Sorties{"1"});
                          });
  });
  auto second = executer_tache(banc.services, RequeteOutil{"compress", {}, nullptr},
                               [&](const ServicesCommandes&, ContexteTache&, const RequeteTache&) {
                                 // Signalled from inside the second job's work, which shows it was
                                 // really running. The order of arrival does not matter: the
                                 // future keeps the signal if the first job is not waiting yet.
                                 second_parti.set_value();
                                 return ResultatV<Sorties>(Sorties{});
                               });
  EXPECT_TRUE(second.ok());
  auto r = premier.get();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.valeur().sorties, Sorties{"1"});
}

// A tool id is read where the request enters: one the registry does not hold is refused there,
// by both tool commands, and no job starts for it.
TEST(Taches, OutilInconnuRefuseAvantToutTravail) {
  // Both commands take the same arguments here, and either one opening a window is recorded as a
  // failure.
  for (const char* commande : {"executer_outil", "ouvrir_outil"}) {
    ServicesTest banc;
    banc.services.ouvrir_fenetre = [](const ConfigFenetre&) -> Resultat<void, std::string> {
      ADD_FAILURE() << "fenêtre ouverte";
      return Rien{};
    };
    auto a = ServicesTest::appel(commande,
                                 {{"id", "inconnu"}, {"fichiers", {"a"}}, {"options", nullptr}});
    // True means the name was handled, even though the reply is a rejection. Checked fatally
    // because get() below would wait for ever if no reply had been sent.
    ASSERT_TRUE(traiter_commande(banc.services, a.invocation));
    EXPECT_EQ(a.enveloppe.get().dump(),
              R"({"rejet":{"type":"non_pris_en_charge","message":"inconnu"}})")
        << commande;
    EXPECT_TRUE(banc.evenements().empty()) << commande;
  }
}

// A job that fails on its second file keeps nothing of the first: it reports no output, so it
// leaves none behind.
TEST(Taches, EchecEnCoursNeGardeRien) {
  tests::DossierTemporaire dossier;
  const auto a = dossier.ecrire("a.srt", "1\n00:00:01,000 --> 00:00:02,000\nBonjour\n");
  // No cue can be read in this text, so the conversion fails on the second file while the first
  // one is valid.
  const auto b = dossier.ecrire("b.srt", "rien de lisible\n");
  ServicesTest banc;
  auto r = executer_tache(banc.services, RequeteConversion{{a.string(), b.string()}, "vtt"},
                          travail_de_requete);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()),
            "non pris en charge : aucun sous-titre lisible dans b.srt");
  // Just the two sources: neither a.vtt nor a working file may remain.
  EXPECT_EQ(dossier.entrees(), (std::vector<std::string>{"a.srt", "b.srt"}));
}

// A tool that succeeded hands its outputs to its job: a job cancelled once its tool has
// finished keeps none of them.
TEST(Taches, AnnuleeApresSonOutilNeGardeRien) {
  tests::DossierTemporaire dossier;
  // A bare header is enough, since the tool registered below does not read its inputs.
  const auto a = dossier.ecrire("a.pdf", "%PDF-1.4\n");
  const auto b = dossier.ecrire("b.pdf", "%PDF-1.4\n");
  EntreesOutils e;
  // Registered in a local EntreesOutils, so appliquer_outil runs this lambda for "mergePDF". It
  // creates its output through the job's context, which is how the job comes to know the file it
  // must remove.
  e.outils["mergePDF"] = [](ContexteTache& tache, const Chemins& f, const nlohmann::json&,
                            const RappelProgression&) {
    return creer_sortie_convertie(tache, f.front(), "fusion.pdf",
                                  [](const std::filesystem::path& p) {
                                    std::ofstream(p) << "%PDF-1.4\n";
                                    return ResultatVide();
                                  });
  };
  ServicesTest banc;
  auto r =
      executer_tache(banc.services, RequeteOutil{"mergePDF", {a.string(), b.string()}, nullptr},
                     [&](const ServicesCommandes&, ContexteTache& tache,
                         const RequeteTache& requete) -> ResultatV<Sorties> {
                       const auto& outil = std::get<RequeteOutil>(requete);
                       auto sorties = ESSAYER(appliquer_outil(
                           tache, outil.id, Chemins(outil.fichiers.begin(), outil.fichiers.end()),
                           outil.options, {}, e));
                       // Two sources and one output, counted before cancelling; without this, the
                       // final listing could pass because nothing had been written.
                       EXPECT_EQ(dossier.entrees().size(), 3u);  // the tool's output is in place
                       // Cancelled after the tool's success and before the work returns. The work
                       // still returns its outputs as a success, so the error checked below comes
                       // from executer_tache itself.
                       EXPECT_TRUE(annuler_groupes_tache(tache.id()));
                       return textes_chemins(sorties);
                     });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()), "tâche annulée");
  EXPECT_EQ(dossier.entrees(), (std::vector<std::string>{"a.pdf", "b.pdf"}));
}

// A conversion of two files reports over the whole job: the first file covers [0, 0.5], the
// second [0.5, 1], each event naming the file being converted.
TEST(Taches, ConversionProgresseSurLaTacheEntiere) {
  // Both programs are needed by this test, so it is skipped rather than failed when one is absent.
  if (!tests::programme_present("ffmpeg") || !tests::programme_present("ffprobe"))
    GTEST_SKIP() << "ffmpeg ou ffprobe absent";
  tests::DossierTemporaire dossier;
  const auto a = (dossier / "a.wav").string();
  const auto b = (dossier / "b.wav").string();
  // Three seconds of generated tone per file, so that no sound file has to be kept with the tests.
  for (const auto& f : {a, b})
    ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                               "sine=frequency=440:duration=3", f}),
              0);
  ServicesTest banc;
  auto r = executer_tache(banc.services, RequeteConversion{{a, b}, "flac"}, travail_de_requete);
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  ASSERT_EQ(r.valeur().sorties.size(), 2u);

  // Fraction and file name of the progress events, in the order they were sent; the end event is
  // filtered out.
  std::vector<std::pair<float, std::string>> vues;
  for (const auto& e : banc.evenements())
    if (e.nom == "vireol://progression") {
      auto j = nlohmann::json::parse(e.charge);
      vues.emplace_back(j["fraction"].get<float>(), j["fichier"].get<std::string>());
    }
  ASSERT_GE(vues.size(), 2u);
  // Carried across both files, so a fraction that restarted from 0 on the second file would fail.
  // Half of the first file is 0.25 of the job, half of the second 0.75.
  float avant = 0;
  bool second_vu = false;
  for (const auto& [fraction, fichier] : vues) {
    EXPECT_GE(fraction, avant);
    // The value 0.5 is allowed on both sides: it is the end of the first file and the start of the
    // second.
    if (fichier == a) {
      EXPECT_LE(fraction, 0.5f);
    }
    if (fichier == b) {
      EXPECT_GE(fraction, 0.5f);
      second_vu = true;
    }
    avant = fraction;
  }
  // The lower bound on the second file means nothing unless at least one event named it.
  EXPECT_TRUE(second_vu);
  EXPECT_FLOAT_EQ(vues.back().first, 1.0f);
  EXPECT_EQ(vues.back().second, b);
}

TEST(Lancement, EchecMontreSurLaPastille) {
  // "move" has a display name, kept on the badge although the launch fails; an id that is not
  // known gives an empty name, with the id itself still in the result.
  struct Cas {
    void (*lancer)(LancementFond);
    const char* id;
    const char* nom;
  } cas[] = {{lancer_action_en_fond, "move", "Déplacer"},
             {lancer_action_en_fond, "nimporte", ""},
             // A tool id the registry does not hold opens no window.
             {ouvrir_outil_en_fond, "nimporte", ""}};
  for (const auto& c : cas) {
    std::vector<std::pair<std::pair<int32_t, int32_t>, ResultatPastille>> montres;
    // Left empty, so the action has nothing registered here to carry it out.
    TablesCommandes tables;
    // Just the tables and the window port are set. A launch path that comes to need another port
    // must have it set here as well.
    ServicesCommandes s;
    s.tables = &tables;
    s.ouvrir_fenetre = [](const ConfigFenetre&) -> Resultat<void, std::string> {
      ADD_FAILURE() << "fenêtre ouverte";
      return Rien{};
    };
    const auto montrer = [&montres](int32_t x, int32_t y, const ResultatPastille& r) {
      montres.push_back({{x, y}, r});
    };
    c.lancer(LancementFond{s, c.id, {"/a/b.txt"}, 10, -20, montrer});
    // Exactly one badge, already shown when the launch function returns, since nothing is waited
    // for here.
    ASSERT_EQ(montres.size(), 1u);
    // The position is passed through as given, the negative coordinate included.
    EXPECT_EQ(montres[0].first, std::make_pair(10, -20));
    EXPECT_EQ(montres[0].second, (ResultatPastille{c.nom, {}, c.id, std::nullopt}));
  }
}

}  // namespace
}  // namespace vireol
