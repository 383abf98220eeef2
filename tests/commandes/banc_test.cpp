// vireol-banc run as a program: JSON lines in, replies and events out, a real conversion.
#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "binaires/outils_test.hpp"
#include "commun/fixtures.hpp"
#include "reglages/reglages.hpp"

// Spawns the bench program as a real child process and checks what it prints. Requests are written
// as JSON lines to a file that becomes the child's standard input, and its standard output goes to
// another file that is read back once the child has ended. Replies are found by their `n`, while
// events and window notices carry none. The child is given this process's `environ`, so a variable
// set before the spawn, such as PATH or XDG_CONFIG_HOME, reaches it too. The last test feeds the
// child through a pipe instead, because it has to act while the program is still running.
extern char** environ;

namespace vireol {
namespace {

using nlohmann::json;

// Runs the program with `entree` as its standard input; its exit status and output lines.
int lancer_banc(const std::filesystem::path& entree, const std::filesystem::path& sortie) {
  // The file actions run in the child between the fork and the exec, so the test's own standard
  // input and output stay untouched.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, entree.c_str(), O_RDONLY, 0);
  // O_TRUNC drops the lines of an earlier run in the same folder, which would otherwise be parsed
  // along with the new ones.
  posix_spawn_file_actions_addopen(&actions, 1, sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string programme = VIREOL_BANC;
  // argv must end with a null pointer, and its entries are non-const, hence the mutable local
  // string whose buffer it points into.
  std::vector<char*> argv{programme.data(), nullptr};
  pid_t pid = 0;
  // posix_spawn takes the path as it is and does not search PATH. It returns the error number
  // instead of setting errno, and `pid` means something only when that number is 0.
  const int err = posix_spawn(&pid, programme.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return -1;
  int statut = 0;
  waitpid(pid, &statut, 0);
  // A child ended by a signal gives -1, like a failed spawn. Exit codes run from 0 to 255, so -1
  // cannot be mistaken for one, and a comparison with 0 fails in both cases.
  return WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
}

// The shelf's commands without a window: the events to `etagere` and the closings are printed.
TEST(Banc, Etagere) {
  tests::DossierTemporaire dossier;
  const auto a = dossier.ecrire("a.txt", "abc");
  std::string texte;
  for (const json& l : {json{{"n", 1}, {"commande", "etagere_contenu"}},
                        json{{"n", 2}, {"commande", "etagere_ajouter"},
                             {"args", {{"fichiers", {a.string(), a.string(), (dossier / "x").string()}}}}},
                        json{{"n", 3}, {"commande", "etagere_retirer"}, {"args", {{"chemin", a.string()}}}},
                        json{{"n", 4}, {"commande", "etagere_vider"}}})
    texte += l.dump() + "\n";
  const auto sortie = dossier / "sortie.jsonl";
  ASSERT_EQ(lancer_banc(dossier.ecrire("entree.jsonl", texte), sortie), 0);
  std::vector<json> lignes;
  std::istringstream flux(tests::lire_fichier(sortie));
  for (std::string l; std::getline(flux, l);) lignes.push_back(json::parse(l));
  const json element{{"chemin", a.string()}, {"nom", "a.txt"}, {"dossier", false}, {"ext", "txt"}, {"taille", 3}};
  const auto evenement = [](json liste) {
    return json{{"evenement", "vireol://etagere"}, {"charge", std::move(liste)}, {"fenetre", "etagere"}};
  };
  // The shelf's lists are spelt as arrays: a json parameter initialised from `{element}` is a copy
  // of `element` for one compiler and a list holding it for another.
  const json un_element = json::array({element});
  // Replies come back through the loop; the events and closings in the commands' order.
  std::vector<json> reponses, autres;
  // Splitting on `n` makes the test blind to how replies and events interleave, yet the order
  // inside each of the two lists is still compared.
  for (const auto& l : lignes) (l.contains("n") ? reponses : autres).push_back(l);
  EXPECT_EQ(reponses, (std::vector<json>{{{"n", 1}, {"ok", json::array()}},
                                         {{"n", 2}, {"ok", un_element}},
                                         {{"n", 3}, {"ok", json::array()}},
                                         {{"n", 4}, {"ok", nullptr}}}));
  // Five lines are expected from four commands: the add sends the list of one, then the removal
  // and the emptying each send an empty list followed by a closing. Reading the contents sends
  // nothing. The duplicate and the missing `x` of the add leave no trace in the list.
  EXPECT_EQ(autres, (std::vector<json>{evenement(un_element), evenement(json::array()),
                                       {{"fenetre_fermee", "etagere"}}, evenement(json::array()),
                                       {{"fenetre_fermee", "etagere"}}}));
}

// The share is wired as a whole: it composes through xdg-email (a fake one on PATH here)
// instead of stopping the bench on a port left out.
TEST(Banc, PartageParXdgEmail) {
  tests::DossierTemporaire dossier;
  const auto a = dossier.ecrire("a.txt", "abc");
  const auto trace = dossier / "xdg-email.args";
  // The fake script writes its arguments one per line to the trace file, since printf reuses its
  // format for each argument. It needs nothing from PATH: /bin/sh is named in full and printf is a
  // shell builtin.
  const auto faux = dossier.ecrire("bin/xdg-email", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + trace.string() + "'\n");
  ::chmod(faux.c_str(), 0755);
  // The value is copied into a string because the pointer from getenv may no longer hold the old
  // text after setenv.
  const std::string ancien = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (dossier / "bin").c_str(), 1);
  const json ligne{{"n", 1}, {"commande", "executer_action"},
                   {"args", {{"id", "airDrop"}, {"fichiers", {a.string()}}}}};
  const auto sortie = dossier / "sortie.jsonl";
  // The status is stored and asserted later: a failing ASSERT_EQ leaves the test at once, and PATH
  // must be restored before that for the tests that follow.
  const int statut = lancer_banc(dossier.ecrire("entree.jsonl", ligne.dump() + "\n"), sortie);
  ::setenv("PATH", ancien.c_str(), 1);
  ASSERT_EQ(statut, 0) << tests::lire_fichier(sortie);
  EXPECT_NE(tests::lire_fichier(sortie).find(R"({"n":1,"ok":null})"), std::string::npos)
      << tests::lire_fichier(sortie);
  EXPECT_EQ(tests::lire_fichier(trace), "--utf8\n--subject\na.txt\n--attach\n" + a.string() + "\n");
}

TEST(Banc, ConversionCsvEnXlsxDeBoutEnBout) {
  if (!tests::programme_present("soffice")) GTEST_SKIP() << "LibreOffice absent";
  tests::DossierTemporaire dossier;
  const auto csv = dossier.ecrire("notes.csv", "nom,note\nAda,19\nAlan,18\n");
  json conversion{{"n", 4},
                  {"fenetre", "outil-3"},
                  {"commande", "convertir"},
                  {"args", {{"fichiers", {csv.string()}}, {"cible", "xlsx"}}}};
  // The input mixes a valid command, an unknown one, a line that is not JSON, an empty line, a
  // command lacking a required argument and a real conversion. The conversion comes last, so its
  // reply also shows that the bad lines did not stop the program.
  const auto entree = dossier.ecrire(
      "entree.jsonl", std::string(R"({"n": 1, "commande": "lire_reglages", "args": {}})") + "\n" +
                          R"({"n": 2, "commande": "Infos"})" + "\n" + "pas du json\n\n" +
                          R"({"n": 3, "commande": "executer_outil", "args": {"id": "x"}})" + "\n" +
                          conversion.dump() + "\n");
  const auto sortie = dossier / "sortie.jsonl";
  ASSERT_EQ(lancer_banc(entree, sortie), 0);

  std::vector<json> lignes;
  std::istringstream flux(tests::lire_fichier(sortie));
  for (std::string l; std::getline(flux, l);) lignes.push_back(json::parse(l));

  // Gives the index of the reply and not the reply itself, because the conversion's checks look at
  // the lines before it. -1 means no line carries that number.
  auto reponse = [&lignes](int n) -> std::ptrdiff_t {
    for (std::size_t i = 0; i < lignes.size(); ++i)
      if (lignes[i].contains("n") && lignes[i]["n"] == n) return static_cast<std::ptrdiff_t>(i);
    return -1;
  };
  ASSERT_GE(reponse(1), 0);
  EXPECT_EQ(lignes[reponse(1)]["ok"]["defaut"]["compression"], "equilibre");
  // Command names are case-sensitive: `infos` is a known command, `Infos` is rejected.
  EXPECT_EQ(lignes[reponse(2)], json({{"n", 2}, {"rejet", "Command Infos not found"}}));
  EXPECT_EQ(lignes[reponse(3)]["rejet"],
            "invalid args `fichiers` for command `executer_outil`: command executer_outil missing "
            "required key fichiers");
  // No number can be read from a line that is not JSON, so its rejection carries a null `n`.
  EXPECT_NE(std::find(lignes.begin(), lignes.end(),
                      json({{"n", nullptr}, {"rejet", "message de la page mal formé"}})),
            lignes.end());

  // The job: progress, then its end to every page, then the reply, which the program waited for.
  const auto xlsx = (dossier / "notes.xlsx").string();
  const auto i = reponse(4);
  // At least 1, not 0: the line just before the reply is read next and must exist.
  ASSERT_GE(i, 1) << tests::lire_fichier(sortie);
  EXPECT_EQ(lignes[i], json({{"n", 4}, {"ok", {xlsx}}}));
  const json& fin = lignes[i - 1];
  EXPECT_EQ(fin["evenement"], "vireol://fin");
  EXPECT_EQ(fin["fenetre"], nullptr);
  EXPECT_EQ(fin["charge"]["sorties"], json({xlsx}));
  // The job's identifier is taken from its end event, then used to tie the progress events to the
  // same job.
  const auto tache = fin["charge"]["tache"];
  bool progression = false;
  // Stops before the end event at i - 1. The name is tested first, with "" as the default for
  // lines that have no event, and && then keeps `charge` from being looked up on replies, where
  // operator[] would insert a null.
  for (std::ptrdiff_t k = 0; k < i - 1; ++k)
    progression |= lignes[k].value("evenement", "") == "vireol://progression" &&
                   lignes[k]["charge"]["tache"] == tache && lignes[k]["charge"]["fichier"] == csv.string();
  EXPECT_TRUE(progression);
  // A real workbook (a zip package), and nothing else left beside the input.
  EXPECT_EQ(tests::lire_fichier(xlsx).substr(0, 2), "PK");
  EXPECT_EQ(dossier.entrees(),
            (std::vector<std::string>{"entree.jsonl", "notes.csv", "notes.xlsx", "sortie.jsonl"}));
}

// The lines of the program's output for the given input lines.
std::vector<json> dialogue_banc(const tests::DossierTemporaire& dossier,
                                const std::vector<json>& demandes) {
  std::string texte;
  for (const auto& d : demandes) texte += d.dump() + "\n";
  const auto sortie = dossier / "sortie.jsonl";
  // EXPECT and not ASSERT, because GoogleTest's ASSERT macros need a function returning void.
  // After a bad exit status the lines are still returned, so the caller's checks also run.
  EXPECT_EQ(lancer_banc(dossier.ecrire("entree.jsonl", texte), sortie), 0);
  std::vector<json> lignes;
  std::istringstream flux(tests::lire_fichier(sortie));
  for (std::string l; std::getline(flux, l);) lignes.push_back(json::parse(l));
  return lignes;
}

TEST(Banc, PropositionsInfosEtFenetreOutil) {
  if (!tests::programme_present("ffmpeg") || !tests::programme_present("ffprobe"))
    GTEST_SKIP() << "ffmpeg ou ffprobe absent";
  tests::DossierTemporaire dossier;
  const auto video = (dossier / "clip.mp4").string();
  // One second of generated picture at 25 frames per second, without sound: this is where the
  // expected duration 1.0, rate 25.0, size 64 by 48, `audio` false and null `canaux` come from.
  ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                             "testsrc=size=64x48:rate=25:duration=1", "-pix_fmt", "yuv420p", video}),
            0);
  // The order matters: request 3 opens the tool window, and request 4 then speaks as that window,
  // under the label `outil-1` that the opening is expected to return.
  auto lignes = dialogue_banc(
      dossier, {{{"n", 1}, {"commande", "propositions"}, {"args", {{"fichiers", {video, video}}}}},
                {{"n", 2}, {"commande", "infos"}, {"args", {{"fichier", video}}}},
                {{"n", 3},
                 {"commande", "ouvrir_outil"},
                 {"args", {{"id", "trimVideo"}, {"fichiers", {video}}}}},
                {{"n", 4}, {"fenetre", "outil-1"}, {"commande", "etat_outil"}, {"args", json::object()}}});
  // A line without `n` yields a null default, which equals no number. If no reply matches, the
  // result is null and its `ok` is null too, so the comparisons below fail instead of throwing.
  auto reponse = [&lignes](int n) {
    for (const auto& l : lignes)
      if (l.value("n", json()) == n) return l;
    return json();
  };
  EXPECT_EQ(reponse(1)["ok"]["outils"],
            json({"compress", "removeMetadata", "muteVideo", "joinVideos"}));
  EXPECT_EQ(reponse(1)["ok"]["libelles"].size(), 10u);
  EXPECT_EQ(reponse(2)["ok"],
            json({{"taille", std::filesystem::file_size(video)}, {"duree", 1.0}, {"largeur", 64},
                  {"hauteur", 48}, {"pages", nullptr}, {"audio", false}, {"ips", 25.0}, {"canaux", nullptr}}));
  EXPECT_EQ(reponse(3)["ok"], "outil-1");
  EXPECT_EQ(reponse(4)["ok"], json({{"id", "trimVideo"}, {"fichiers", {video}}, {"mica", false}}));
  bool fenetre = false;
  // `contains` has to come first: operator[] on a const json requires the key to exist.
  for (const auto& l : lignes)
    fenetre |= l.contains("fenetre_ouverte") && l["fenetre_ouverte"]["label"] == "outil-1" &&
               l["fenetre_ouverte"]["largeur"] == 400 && l["fenetre_ouverte"]["hauteur"] == 682;
  EXPECT_TRUE(fenetre);
}

// The settings are read from the first command on: an EPUB asked for before anything read them
// follows their mode (one picture per page here, not reflowed text).
TEST(Banc, EpubDePdfSelonLesReglagesDesLaPremiereDemande) {
  for (const char* p : {"convert", "pdfinfo", "pdftoppm"})
    if (!tests::programme_present(p)) GTEST_SKIP() << p << " absent";
  tests::DossierTemporaire dossier, config;
  tests::VariableTemporaire xdg{"XDG_CONFIG_HOME", config.chemin().string()};
  std::filesystem::create_directory(config / "Vireol");
  // Starts from the encoded defaults and changes one key, so the file holds a full set of
  // settings. It must be written before the program is started.
  auto reglages = encoder_reglages(reglages_par_defaut());
  reglages["epub_pdf"] = "pages";
  config.ecrire("Vireol/reglages.json", reglages.dump());
  const auto pdf = (dossier / "doc.pdf").string();
  ASSERT_EQ(tests::executer({"convert", "-size", "16x16", "xc:white", pdf}), 0);
  const auto lignes = dialogue_banc(
      dossier,
      {{{"n", 1}, {"commande", "convertir"}, {"args", {{"fichiers", {pdf}}, {"cible", "epub"}}}}});
  const auto epub = (dossier / "doc.epub").string();
  bool repondu = false;
  for (const auto& l : lignes) repondu |= l == json({{"n", 1}, {"ok", {epub}}});
  // Asserted before the EPUB is opened, and the failure message shows the whole dialogue.
  ASSERT_TRUE(repondu) << json(lignes).dump();
  // A zip keeps its entry names uncompressed, so a plain text search finds the page picture
  // without unpacking the archive.
  EXPECT_NE(tests::lire_fichier(epub).find("OEBPS/images/page-1.jpg"), std::string::npos);
}

}  // namespace
}  // namespace vireol

namespace vireol {
namespace {

TEST(Banc, LireMetadonnees) {
  for (const char* p : {"convert", "exiftool", "ffmpeg", "ffprobe", "qpdf"})
    if (!tests::programme_present(p)) GTEST_SKIP() << p << " absent";
  tests::DossierTemporaire dossier;
  const auto photo = (dossier / "photo.jpg").string();
  const auto pdf = (dossier / "doc.pdf").string();
  const auto video = (dossier / "clip.mp4").string();
  ASSERT_EQ(tests::executer({"convert", "-size", "16x16", "xc:red", photo}), 0);
  ASSERT_EQ(tests::executer({"convert", "-size", "16x16", "xc:white", pdf}), 0);
  // Both tags are written to both files; the checks below read the artist from the photo and the
  // title from the PDF. Without -overwrite_original, exiftool would leave a backup copy beside
  // each file.
  ASSERT_EQ(tests::executer({"exiftool", "-q", "-overwrite_original", "-Artist=Ada",
                             "-Title=Rapport", photo, pdf}),
            0);
  ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                             "testsrc=size=32x32:rate=5:duration=1", "-metadata", "title=Clip",
                             video}),
            0);
  std::vector<json> demandes;
  for (const auto& [n, f] : {std::pair{1, photo}, {2, pdf}, {3, video}})
    demandes.push_back({{"n", n}, {"commande", "lire_metadonnees"}, {"args", {{"fichier", f}}}});
  const auto lignes = dialogue_banc(dossier, demandes);
  auto reponse = [&lignes](int n) {
    for (const auto& l : lignes)
      if (l.value("n", json()) == n) return l;
    return json();
  };
  // Each reply is the list of groups; look for one field of each.
  auto trouve = [&](int n, const std::string& groupe, const json& champ) {
    // The reply is held in a local: looping directly over `reponse(n)["ok"]` would iterate inside
    // a temporary that is already destroyed. A field matches only if it is equal as a whole, label
    // and `modifiable` included.
    const json r = reponse(n);
    for (const auto& g : r["ok"])
      if (g["id"] == groupe)
        for (const auto& c : g["champs"])
          if (c == champ) return true;
    return false;
  };
  EXPECT_TRUE(trouve(1, "exif",
                     {{"cle", "exif:Artist"}, {"libelle", "Auteur"}, {"valeur", "Ada"},
                      {"modifiable", true}}))
      << reponse(1).dump();
  EXPECT_TRUE(trouve(2, "document",
                     {{"cle", "Title"}, {"libelle", "Titre"}, {"valeur", "Rapport"},
                      {"modifiable", true}}))
      << reponse(2).dump();
  EXPECT_TRUE(trouve(3, "fichier",
                     {{"cle", "title"}, {"libelle", "Titre"}, {"valeur", "Clip"},
                      {"modifiable", true}}))
      << reponse(3).dump();
}

}  // namespace
}  // namespace vireol

namespace vireol {
namespace {

// The processes below `racine` (children, grandchildren...), from /proc.
std::vector<pid_t> descendants(pid_t racine) {
  // Takes one snapshot of child to parent, then climbs from each process towards `racine`. With
  // root 100, 101 started by 100 and 102 started by 101, process 102 climbs through 101 to 100 and
  // is kept.
  std::map<pid_t, pid_t> parents;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string nom = e.path().filename().string();
    if (nom.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = tests::lire_fichier(e.path() / "stat");
    // The process name stands in parentheses and may itself contain spaces or a ")", so the last
    // one is searched for. In "102 (a) b) S 101", skipping two characters from it lands on the
    // state S, followed by the parent 101.
    const auto fin = stat.rfind(')');
    if (fin == std::string::npos) continue;
    std::istringstream reste(stat.substr(fin + 2));
    char etat = 0;
    pid_t parent = 0;
    reste >> etat >> parent;
    // Zombies are left out: they have already ended and only wait for their parent to collect
    // them.
    if (etat != 'Z') parents[std::stoi(nom)] = parent;
  }
  std::vector<pid_t> liste;
  for (const auto& [pid, parent] : parents) {
    // The climb ends at process 1, or at a parent absent from the snapshot, which gives 0.
    for (pid_t p = parent; p > 1; p = parents.count(p) ? parents[p] : 0)
      if (p == racine) {
        liste.push_back(pid);
        break;
      }
  }
  return liste;
}

bool vivant(pid_t pid) {
  // A process that is gone leaves no stat text with a ")", and a zombie counts as dead although
  // its /proc entry remains until it is reaped.
  const std::string stat = tests::lire_fichier("/proc/" + std::to_string(pid) + "/stat");
  const auto fin = stat.rfind(')');
  return fin != std::string::npos && stat.size() > fin + 2 && stat[fin + 2] != 'Z';
}

std::string nom_processus(pid_t pid) {
  // The kernel cuts this name to 15 characters; "soffice.bin" has 11 and fits whole.
  std::string nom = tests::lire_fichier("/proc/" + std::to_string(pid) + "/comm");
  while (!nom.empty() && nom.back() == '\n') nom.pop_back();
  return nom;
}

// The headless shell killed with SIGKILL while LibreOffice converts: LibreOffice's launcher
// starts the office in a grandchild, which must not outlive the program.
TEST(Banc, TueEnPleineConversionNeLaissePasLibreOffice) {
  if (!tests::programme_present("soffice")) GTEST_SKIP() << "LibreOffice absent";
  tests::DossierTemporaire dossier;
  std::string lignes_csv = "nom,note\n";
  // 20000 rows make the conversion last longer, which leaves time to see the office running before
  // the kill.
  for (int i = 0; i < 20000; ++i) lignes_csv += "ligne" + std::to_string(i) + "," + std::to_string(i) + "\n";
  const auto csv = dossier.ecrire("notes.csv", lignes_csv);
  int tube[2];
  // With O_CLOEXEC the child does not inherit the pipe's write end. The copy that dup2 makes on
  // descriptor 0 loses the flag, so standard input survives the exec.
  ASSERT_EQ(::pipe2(tube, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, tube[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string programme = VIREOL_BANC;
  std::vector<char*> argv{programme.data(), nullptr};
  pid_t banc = 0;
  ASSERT_EQ(posix_spawn(&banc, programme.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(tube[0]);
  const std::string demande =
      json{{"n", 1}, {"commande", "convertir"}, {"args", {{"fichiers", {csv.string()}}, {"cible", "xlsx"}}}}
          .dump() + "\n";
  // The write end stays open until after the kill, so the program does not meet the end of its
  // input while it converts.
  ASSERT_EQ(::write(tube[1], demande.data(), demande.size()), static_cast<ssize_t>(demande.size()));

  // Waits for the office itself (soffice.bin) below the shell.
  std::vector<pid_t> suivis;
  const bool bureautique = tests::attendre(
      [&] {
        // The list must be taken before the kill: once the shell is dead its orphans get another
        // parent, and climbing from them no longer leads to `banc`.
        suivis = descendants(banc);
        return std::any_of(suivis.begin(), suivis.end(),
                           [](pid_t p) { return nom_processus(p).starts_with("soffice.bin"); });
      },
      std::chrono::seconds(60));
  ASSERT_TRUE(bureautique) << "LibreOffice n'a pas démarré";
  // SIGKILL cannot be caught, so the program gets no chance to stop its children itself.
  ASSERT_EQ(::kill(banc, SIGKILL), 0);
  int statut = 0;
  ::waitpid(banc, &statut, 0);
  ::close(tube[1]);

  // Every process it had started is gone within a few seconds.
  std::vector<pid_t> restants = suivis;
  (void)tests::attendre(
      [&] {
        // Checks the remembered pids one by one, as the tree can no longer be walked from the dead
        // shell.
        std::erase_if(restants, [](pid_t p) { return !vivant(p); });
        return restants.empty();
      },
      std::chrono::seconds(10));
  std::string noms;
  for (pid_t p : restants) noms += nom_processus(p) + " ";
  EXPECT_TRUE(restants.empty()) << noms;
}

}  // namespace
}  // namespace vireol
