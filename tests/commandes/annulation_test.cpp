// Cancelling jobs: by job id in-process, and by the end of the process that runs them
// (vireol-banc quitting on SIGTERM, or killed outright and cleaned at the next start).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "binaires/annulation.hpp"
#include "binaires/executer.hpp"
#include "binaires/outils_test.hpp"
#include "commandes/bloquantes.hpp"
#include "commandes/corps.hpp"
#include "commandes/mesures.hpp"
#include "commandes/table.hpp"
#include "commandes/taches.hpp"
#include "commun/pdf_test.hpp"
#include "nommage/reservations.hpp"
#include "outils_test.hpp"

extern char** environ;

namespace vireol {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tests::DossierTemporaire;
using tests::lire_fichier;
using tests::ServicesTest;
using tests::VariableTemporaire;

using tests::attendre;

std::string stat_de(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string tout;
  std::getline(f, tout);
  return tout;
}

// Alive and not a zombie.
bool vivant(pid_t pid) {
  const auto t = stat_de(pid);
  const auto fin = t.rfind(')');
  return fin != std::string::npos && t.size() > fin + 2 && t[fin + 2] != 'Z';
}

// The living children of a process that run the named program.
// The live processes named `nom` below `parent`, at any depth: the programs a job runs sit
// below a guard process of their own.
std::vector<pid_t> enfants(pid_t parent, const std::string& nom) {
  struct Processus {
    pid_t ppid;
    std::string nom;
    char etat;
  };
  std::map<pid_t, Processus> table;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string n = e.path().filename();
    if (n.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(n);
    const auto t = stat_de(pid);
    const auto debut = t.find('('), fin = t.rfind(')');
    if (debut == std::string::npos || fin == std::string::npos) continue;
    std::istringstream reste(t.substr(fin + 2));
    char etat = 0;
    long ppid = 0;
    reste >> etat >> ppid;
    table[pid] = {pid_t(ppid), t.substr(debut + 1, fin - debut - 1), etat};
  }
  std::vector<pid_t> liste;
  for (const auto& [pid, p] : table) {
    if (p.etat == 'Z' || p.nom != nom) continue;
    for (pid_t a = p.ppid; a > 1; ) {
      if (a == parent) {
        liste.push_back(pid);
        break;
      }
      const auto it = table.find(a);
      if (it == table.end()) break;
      a = it->second.ppid;
    }
  }
  return liste;
}

// Jobs whose program is a stand-in that writes its pid, then sleeps.
class AnnulerTache : public ::testing::Test {
 protected:
  void SetUp() override { tests::script(outils, "qpdf/qpdf", "echo $$ > \"$1\"; exec sleep 30"); }

  DossierTemporaire outils, d;
  VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
  VariableTemporaire libre{"VIREOL_CONFINEMENT", "aucun"};  // the stand-in writes its pid here
  ServicesTest banc;
  const fs::path fichier_pid = d / "pid";

  // The stand-in writes its pid in the test's folder.
  Portee dossier_pid() const {
    Portee portee;
    portee.ecritures = {d.chemin()};
    return portee;
  }
};

TEST_F(AnnulerTache, ParSonNumeroLaTacheEchoueSansProduit) {
  EXPECT_FALSE(annuler_groupes_tache(NumeroTache(987654321)));

  std::atomic<uint64_t> numero{0};
  std::promise<void> annulee;
  auto fin_travail = annulee.get_future().share();
  // A program killed mid-run, and an in-process work that still gets to its end.
  auto avec_programme = std::async(std::launch::async, [&] {
    return executer_tache(banc.services, RequeteOutil{"compress", {}, nullptr},
                          [&](const ServicesCommandes&, ContexteTache& tache, const RequeteTache&) {
                            numero = tache.id().valeur();
                            auto r = lancer_binaire(tache.id(), "qpdf", {fichier_pid.string()},
                                                    dossier_pid());
                            if (!r.ok()) return ResultatV<Sorties>(echec(r.erreur()));
                            return ResultatV<Sorties>(Sorties{"/produit"});
                          });
  });
  ASSERT_TRUE(attendre([&] { return lire_fichier(fichier_pid).ends_with("\n"); }));
  const pid_t pid = std::stoi(lire_fichier(fichier_pid));
  EXPECT_TRUE(annuler_groupes_tache(NumeroTache(numero)));
  ASSERT_EQ(avec_programme.wait_for(10s), std::future_status::ready);
  auto r = avec_programme.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), Erreur::io("tâche annulée"));
  EXPECT_FALSE(vivant(pid));

  // Taken before the second job starts: on a loaded machine it may take its number at once.
  const uint64_t premier = numero;
  auto en_memoire = std::async(std::launch::async, [&] {
    return executer_tache(banc.services, RequeteOutil{"compress", {}, nullptr},
                          [&](const ServicesCommandes&, ContexteTache& tache, const RequeteTache&) {
                            numero = tache.id().valeur();
                            fin_travail.wait();
                            return ResultatV<Sorties>(Sorties{"/produit"});
                          });
  });
  // Whatever fails below, the work is let go, so that the test ends instead of waiting for it.
  struct Liberer {
    std::promise<void>& p;
    ~Liberer() {
      try {
        p.set_value();
      } catch (const std::future_error&) {
      }
    }
  } liberer{annulee};
  ASSERT_TRUE(attendre([&] { return numero != premier; }));
  EXPECT_TRUE(annuler_groupes_tache(NumeroTache(numero)));
  annulee.set_value();
  auto r2 = en_memoire.get();
  ASSERT_FALSE(r2.ok());
  EXPECT_EQ(r2.erreur(), Erreur::io("tâche annulée"));

  const auto ev = banc.evenements();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].charge, R"({"erreur":{"type":"io","message":"tâche annulée"},"tache":)" +
                              std::to_string(premier) + "}");
  EXPECT_EQ(ev[1].nom, "vireol://fin");
}

// An engine that hands part of its work to a thread of its own hands it the job's context: the
// programs that thread starts belong to the job, and cancelling the job stops them.
TEST_F(AnnulerTache, LesProgrammesDUnFilAuxiliaireAppartiennentALaTache) {
  std::atomic<uint64_t> numero{0};
  auto tache = std::async(std::launch::async, [&] {
    return executer_tache(
        banc.services, RequeteOutil{"compress", {}, nullptr},
        [&](const ServicesCommandes&, ContexteTache& contexte, const RequeteTache&) {
          numero = contexte.id().valeur();
          std::optional<ResultatV<Capture>> r;
          std::thread auxiliaire([this, &r, &contexte] {
            r.emplace(lancer_binaire(contexte.id(), "qpdf", {fichier_pid.string()}, dossier_pid()));
          });
          auxiliaire.join();
          if (!r->ok()) return ResultatV<Sorties>(echec(r->erreur()));
          return ResultatV<Sorties>(Sorties{"/produit"});
        });
  });
  ASSERT_TRUE(attendre([&] { return lire_fichier(fichier_pid).ends_with("\n"); }));
  const pid_t pid = std::stoi(lire_fichier(fichier_pid));
  ASSERT_TRUE(attendre([&] { return groupes_inscrits(NumeroTache(numero)) == 1; }));
  EXPECT_TRUE(annuler_groupes_tache(NumeroTache(numero)));
  ASSERT_EQ(tache.wait_for(10s), std::future_status::ready);
  auto r = tache.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), Erreur::io("tâche annulée"));
  EXPECT_TRUE(attendre([&] { return !vivant(pid); }, 5s));
}

// The stand-ins of every program the engines run, each a script that waits for a child "sleep":
// a running stand-in shows under its program's name. Its folder is VIREOL_BIN for the object's
// life.
struct ProgrammesEndormis {
  static constexpr const char* places[] = {"ffmpeg/ffmpeg",
                                           "ffmpeg/ffprobe",
                                           "imagemagick/magick",
                                           "pandoc/pandoc",
                                           "qpdf/qpdf",
                                           "exiftool/exiftool",
                                           "7zip/7z",
                                           "poppler/pdfinfo",
                                           "poppler/pdftoppm",
                                           "poppler/pdftotext",
                                           "poppler/pdfimages",
                                           "poppler/pdftocairo",
                                           "libreoffice/program/soffice"};
  DossierTemporaire outils;
  VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
  ProgrammesEndormis() {
    for (const char* place : places) tests::script(outils, place, "sleep 30 & wait");
  }
};

// A small sound: a WAV header and a tenth of a second of silence.
std::string wav_silence() {
  const auto mot = [](uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char(v >> (8 * i) & 0xff);
    return s;
  };
  const uint32_t donnees = 800;
  return "RIFF" + mot(36 + donnees, 4) + "WAVEfmt " + mot(16, 4) + mot(1, 2) + mot(1, 2) +
         mot(8000, 4) + mot(8000, 4) + mot(1, 2) + mot(8, 2) + "data" + mot(donnees, 4) +
         std::string(donnees, '\x80');
}

// A 1x1 PNG.
std::string png_point() {
  return std::string(
      "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89"
      "\0\0\0\nIDATx\x9c"
      "c\0\x01\0\0\x05\0\x01\r\n-\xb4\0\0\0\0IEND\xae\x42`\x82",
      67);
}

// Each engine's entry runs its programs under its job's number: a job whose first program is a
// stand-in that sleeps is cancelled, the stand-in is gone within the grace, and the job ends as
// cancelled with nothing left beside its files.
TEST(AnnulerTacheMoteur, ChaqueMoteurArreteSonProgramme) {
  ProgrammesEndormis endormis;
  DossierTemporaire d;
  ServicesTest banc;
  const auto md = d.ecrire("notes.md", "# Titre\n\nUn paragraphe.\n");
  const auto rtf = d.ecrire("lettre.rtf", "{\\rtf1\\ansi Bonjour.}\n");
  const auto png = d.ecrire("point.png", png_point());
  const auto wav = d.ecrire("son.wav", wav_silence());
  const auto pdf = tests::ecrire_pdf({{tests::page_texte("Un")}, std::nullopt}, d / "un.pdf");
  const auto pdf2 = tests::ecrire_pdf({{tests::page_texte("Deux")}, std::nullopt}, d / "deux.pdf");
  const auto rar = d.ecrire("paquet.rar", std::string("Rar!\x1a\x07\x01\0", 8));
  const auto avant = d.entrees();

  struct Cas {
    const char* moteur;
    RequeteTache requete;
    const char* programme;  // the first program the engine runs
  };
  const Cas cas[] = {
      {"pandoc", RequeteConversion{{md.string()}, "html"}, "pandoc"},
      {"LibreOffice", RequeteConversion{{rtf.string()}, "docx"}, "soffice"},
      {"ImageMagick", RequeteConversion{{png.string()}, "jpg"}, "magick"},
      {"FFmpeg", RequeteConversion{{wav.string()}, "mp3"}, "ffprobe"},
      {"qpdf", RequeteOutil{"mergePDF", {pdf.string(), pdf2.string()}, nlohmann::json::object()},
       "qpdf"},
      {"poppler", RequeteConversion{{pdf.string()}, "txt"}, "pdftotext"},
      {"7-Zip", RequeteOutil{"extractArchive", {rar.string()}, nlohmann::json::object()}, "7z"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.moteur);
    // Where no namespace can be made, LibreOffice is refused before it starts.
    if (std::string_view(c.programme) == "soffice" &&
        mode_confinement() != ModeConfinement::Espace &&
        mode_confinement() != ModeConfinement::Aucun)
      continue;
    const NumeroTache numero = tirer_numero_tache();
    auto tache = std::async(std::launch::async, [&] {
      return executer_tache_numerotee(banc.services, numero, c.requete);
    });
    std::vector<pid_t> lances;
    ASSERT_TRUE(attendre([&] {
      lances = enfants(::getpid(), c.programme);
      return !lances.empty() || tache.wait_for(0s) == std::future_status::ready;
    }));
    if (lances.empty()) {
      const auto r = tache.get();
      FAIL() << c.programme
             << " jamais lancé : " << (r.ok() ? "fini" : afficher_erreur(r.erreur()));
    }
    EXPECT_TRUE(annuler_groupes_tache(numero));
    EXPECT_TRUE(attendre([&] { return std::none_of(lances.begin(), lances.end(), vivant); }, 5s));
    ASSERT_TRUE(attendre([&] { return tache.wait_for(0s) == std::future_status::ready; }, 10s));
    const auto r = tache.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur(), Erreur::io("tâche annulée"));
    EXPECT_EQ(d.entrees(), avant);
  }
}

// vireol-banc with a pipe on its standard input, kept open so that it keeps running.
struct Banc {
  pid_t pid = -1;
  int entree = -1;

  Banc(const fs::path& sortie) {
    int tube[2];
    if (::pipe2(tube, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, tube[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::string programme = VIREOL_BANC;
    std::vector<char*> argv{programme.data(), nullptr};
    if (posix_spawn(&pid, programme.c_str(), &actions, nullptr, argv.data(), environ) != 0)
      pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(tube[0]);
    entree = tube[1];
  }
  ~Banc() {
    if (entree >= 0) ::close(entree);
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  void envoyer(const nlohmann::json& ligne) {
    const std::string t = ligne.dump() + "\n";
    ASSERT_EQ(::write(entree, t.data(), t.size()), static_cast<ssize_t>(t.size()));
  }
  // Its exit status once it ended by itself, within the limit (-1 otherwise).
  int attendre_fin(std::chrono::milliseconds limite) {
    int statut = 0;
    const bool fini = attendre(
        [&] { return ::waitpid(pid, &statut, WNOHANG) == pid; }, limite);
    if (!fini) return -1;
    pid = -1;
    return WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
  }
};

nlohmann::json conversion(int n, const fs::path& fichier) {
  return {{"n", n},
          {"commande", "convertir"},
          {"args", {{"fichiers", {fichier.string()}}, {"cible", "webm"}}}};
}

// A clip that takes FFmpeg several seconds to turn into webm.
fs::path clip(const DossierTemporaire& d, const std::string& nom,
              const std::string& taille = "640x360", const std::string& duree = "20") {
  const auto chemin = d / nom;
  EXPECT_EQ(tests::executer({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                             "testsrc2=size=" + taille + ":rate=25", "-t", duree, "-c:v", "libx264",
                             "-preset", "ultrafast", chemin.string()}),
            0);
  return chemin;
}

// The journal entries of the running process (in the state folder), identified ones only.
std::vector<EntreeJournal> entrees_identifiees(const fs::path& etat) {
  std::vector<EntreeJournal> liste;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(etat / "vireol", ec))
    if (e.path().extension() == ".journal")
      for (auto& x : lire_journal(lire_fichier(e.path())))
        if (x.identifiee) liste.push_back(x);
  return liste;
}

std::vector<std::string> journaux(const fs::path& etat) {
  std::vector<std::string> noms;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(etat / "vireol", ec))
    noms.push_back(e.path().filename());
  return noms;
}

std::vector<fs::path> dossiers_travail(pid_t pid) {
  std::vector<fs::path> liste;
  const std::string debut = "vireol-travail-" + std::to_string(pid) + "-";
  for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
    if (e.path().filename().string().starts_with(debut)) liste.push_back(e.path());
  return liste;
}

// A tool window closed while its run goes on (a long re-encode): the run ends as cancelled, its
// FFmpeg is gone and nothing of it is left beside the source; a run that reaches the table after
// its window has closed never starts.
TEST(FermerFenetreOutil, SaTacheEstAnnuleeSansRienLaisser) {
  if (!tests::programme_present("ffmpeg")) GTEST_SKIP() << "FFmpeg absent";
  DossierTemporaire d;
  const auto source = clip(d, "long.mkv", "1280x720", "60");
  ServicesTest banc;
  banc.services.ouvrir_fenetre = [](const ConfigFenetre&) { return Resultat<void, std::string>(); };
  const auto label = ouvrir_outil(banc.services, "trimVideo", {source.string()});
  ASSERT_TRUE(label.ok());
  const auto gestionnaire = gestionnaire_commandes(banc.services);
  const nlohmann::json args{{"id", "trimVideo"},
                            {"fichiers", {source.string()}},
                            {"options", {{"debut", 0}, {"fin", 60}}}};
  const std::string annulee = R"({"rejet":{"type":"io","message":"tâche annulée"}})";

  auto appel = ServicesTest::appel("executer_outil", args, label.valeur());
  gestionnaire(appel.invocation);
  std::vector<pid_t> ffmpeg;
  ASSERT_TRUE(attendre([&] {
    ffmpeg = enfants(::getpid(), "ffmpeg");
    return !ffmpeg.empty() && d.entrees().size() > 1;
  }));
  // What the shell does when the window is destroyed.
  EXPECT_EQ(annuler_taches_fenetre(label.valeur()), 1u);
  ASSERT_EQ(appel.enveloppe.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(appel.enveloppe.get().dump(), annulee);
  // Gone within the grace of the cancel (SIGTERM, then SIGKILL).
  EXPECT_TRUE(attendre([&] { return std::none_of(ffmpeg.begin(), ffmpeg.end(), vivant); }, 5s));
  EXPECT_EQ(d.entrees(), std::vector<std::string>{"long.mkv"});

  auto tardif = ServicesTest::appel("executer_outil", args, label.valeur());
  gestionnaire(tardif.invocation);
  ASSERT_EQ(tardif.enveloppe.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(tardif.enveloppe.get().dump(), annulee);
  EXPECT_TRUE(enfants(::getpid(), "ffmpeg").empty());
  EXPECT_EQ(d.entrees(), std::vector<std::string>{"long.mkv"});

}

// The measurements a tool page asks for (loudness, peaks, sound bounds, proxies, frames, zones,
// thumbnails, metadata) belong to its window too: closing it ends the program measuring, and one
// asked afterwards never starts.
TEST(FermerFenetreOutil, SesMesuresSArretent) {
  ProgrammesEndormis endormis;
  DossierTemporaire d;
  // The proxies go to a cache of the test's own.
  VariableTemporaire cache{"XDG_CACHE_HOME", d.chemin().string()};
  const auto son = d.ecrire("long.wav", "RIFF");
  const auto film = d.ecrire("long.mp4", "ftyp");
  const auto photo = d.ecrire("photo.png", png_point());
  const auto doc = tests::ecrire_pdf({{tests::page_texte("Un")}, std::nullopt}, d / "doc.pdf");
  ServicesTest banc;
  // The engines' measurements.
  remplir_mesures_bloquantes(banc.tables.mesures);
  banc.services.ouvrir_fenetre = [](const ConfigFenetre&) { return Resultat<void, std::string>(); };
  const auto gestionnaire = gestionnaire_commandes(banc.services);
  const std::string annulee = R"({"rejet":{"type":"io","message":"tâche annulée"}})";

  struct Cas {
    IdOutil outil;
    const char* commande;
    fs::path fichier;
    nlohmann::json en_plus = nlohmann::json::object();  // the arguments besides "fichier"
  };
  const Cas cas[] = {
      {"trimAudio", "bornes_son", son},
      {"trimVideo", "proxy_video", film},
      {"normalizeAudio", "sonie_audio", son},
      {"trimAudio", "pics_audio", son, {{"points", 10}}},
      {"trimVideo", "apercu_image", film, {{"temps", 1.0}}},
      {"redactImage", "detecter_zones", photo, {{"genre", "visages"}}},
      {"organizePDF", "vignettes_pdf", doc},
      {"removeMetadata", "lire_metadonnees", photo},
  };
  std::string fermee;  // the last window closed
  for (const auto& c : cas) {
    SCOPED_TRACE(c.commande);
    const auto label = ouvrir_outil(banc.services, c.outil, {c.fichier.string()});
    ASSERT_TRUE(label.ok());
    fermee = label.valeur();
    nlohmann::json args = c.en_plus;
    args["fichier"] = c.fichier.string();
    auto mesure = ServicesTest::appel(c.commande, args, label.valeur());
    gestionnaire(mesure.invocation);
    std::vector<pid_t> mesures;
    ASSERT_TRUE(attendre([&] { return !(mesures = enfants(::getpid(), "sleep")).empty(); }));
    EXPECT_EQ(annuler_taches_fenetre(label.valeur()), 1u);
    ASSERT_EQ(mesure.enveloppe.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(mesure.enveloppe.get().dump(), annulee);
    EXPECT_TRUE(attendre([&] { return std::none_of(mesures.begin(), mesures.end(), vivant); }, 5s));
  }

  auto tardif = ServicesTest::appel("pics_audio", {{"fichier", son.string()}, {"points", 10}},
                                    fermee);
  gestionnaire(tardif.invocation);
  ASSERT_EQ(tardif.enveloppe.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(tardif.enveloppe.get().dump(), annulee);
  EXPECT_TRUE(enfants(::getpid(), "sleep").empty());
}

TEST(QuitterEnPleineTache, SigtermNeLaisseRien) {
  if (!tests::programme_present("ffmpeg")) GTEST_SKIP() << "FFmpeg absent";
  DossierTemporaire d, etat;
  VariableTemporaire xdg{"XDG_STATE_HOME", etat.chemin().string()};
  const auto source = clip(d, "long.mkv");
  Banc banc(d / "sortie.jsonl");
  ASSERT_GT(banc.pid, 0);
  banc.envoyer(conversion(1, source));
  std::vector<pid_t> ffmpeg;
  ASSERT_TRUE(attendre([&] {
    ffmpeg = enfants(banc.pid, "ffmpeg");
    // FFmpeg writes its output in the run's folder beside the temporary name.
    return !ffmpeg.empty() && fs::exists(d / "long.vireol-tmp.webm.vireol-travail");
  }));

  ASSERT_EQ(::kill(banc.pid, SIGTERM), 0);
  const pid_t pid_banc = banc.pid;
  EXPECT_EQ(banc.attendre_fin(10s), 0);
  for (pid_t p : ffmpeg) EXPECT_FALSE(vivant(p)) << p;
  EXPECT_EQ(d.entrees(), (std::vector<std::string>{"long.mkv", "sortie.jsonl"}));
  EXPECT_TRUE(dossiers_travail(pid_banc).empty());
  EXPECT_TRUE(journaux(etat.chemin()).empty());
}

TEST(QuitterEnPleineTache, TueNetLeProchainDemarrageNettoie) {
  if (!tests::programme_present("ffmpeg")) GTEST_SKIP() << "FFmpeg absent";
  DossierTemporaire d, etat;
  VariableTemporaire xdg{"XDG_STATE_HOME", etat.chemin().string()};
  const auto a = clip(d, "a.mkv"), b = clip(d, "b.mkv");
  std::vector<pid_t> ffmpeg;
  {
    Banc banc(d / "sortie.jsonl");
    ASSERT_GT(banc.pid, 0);
    banc.envoyer(conversion(1, a));
    banc.envoyer(conversion(2, b));
    // Both runs' folders beside the outputs, where FFmpeg writes, identified in the journal (what
    // a crash can rely on).
    ASSERT_TRUE(attendre([&] {
      size_t temporaires = 0;
      for (const auto& e : entrees_identifiees(etat.chemin()))
        if (e.genre == GenreReservation::DossierTravail && e.chemin.parent_path() == d.chemin())
          ++temporaires;
      ffmpeg = enfants(banc.pid, "ffmpeg");
      return temporaires == 2 && ffmpeg.size() == 2;
    }));
    ASSERT_EQ(::kill(banc.pid, SIGKILL), 0);
    EXPECT_EQ(banc.attendre_fin(5s), 128 + SIGKILL);
  }
  // The programs die with it.
  EXPECT_TRUE(attendre([&] { return !vivant(ffmpeg[0]) && !vivant(ffmpeg[1]); }, 1s));
  EXPECT_EQ(d.entrees(), (std::vector<std::string>{
                             "a.mkv", "a.vireol-tmp.webm.vireol-travail", "a.webm", "b.mkv",
                             "b.vireol-tmp.webm.vireol-travail", "b.webm", "sortie.jsonl"}));
  // Meanwhile the user writes into one of the reserved names: it is theirs now.
  { std::ofstream(d / "b.webm") << "à moi"; }

  {
    Banc suivant(d / "sortie2.jsonl");
    ASSERT_GT(suivant.pid, 0);
    ::close(suivant.entree);
    suivant.entree = -1;
    EXPECT_EQ(suivant.attendre_fin(10s), 0);
  }
  EXPECT_EQ(d.entrees(), (std::vector<std::string>{"a.mkv", "b.mkv", "b.webm", "sortie.jsonl",
                                                   "sortie2.jsonl"}));
  EXPECT_EQ(lire_fichier(d / "b.webm"), "à moi");
  EXPECT_TRUE(journaux(etat.chemin()).empty());
}

}  // namespace
}  // namespace vireol
