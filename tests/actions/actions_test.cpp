// What the clipboard actions put on the clipboard, and the terminal action with fake terminals.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "actions/partage.hpp"
#include "actions/presse_papiers.hpp"
#include "actions/terminal.hpp"
#include "commun/fixtures.hpp"
#include "nommage/droits.hpp"
#include "plateforme/environnement.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;
using tests::lire_fichier;

TEST(PressePapiers, ContenusDesCopies) {
  DossierTemporaire d;
  const fs::path racine = d.chemin();
  d.ecrire("a b%#é.txt", "x");
  d.ecrire("reel/z.png", "x");
  // A Linux file name is a string of bytes: 0xFF is allowed in it but cannot occur in UTF-8, so
  // the URI can carry it and the text form cannot.
  d.ecrire(std::string("nom\xff.bin"), "x");
  // lien/z.png and reel/z.png are one file; the expected results name the second.
  fs::create_symlink(racine / "reel", racine / "lien");
  // Taken from the function under test because the temporary folder varies; a fixed path checks
  // uri_fichier itself at the end of the test.
  const std::string r = uri_fichier(racine);
  struct Cas {
    std::vector<fs::path> fichiers;
    std::string uri_list, gnome, texte;
  };
  // The URI list ends each entry with CR LF, the last included. The GNOME form starts with "copy"
  // and puts a line feed before each URI, with none at the end. Escapes work byte by byte: é is C3
  // A9 in UTF-8 and becomes %C3%A9, while a space, % and # become %20, %25 and %23.
  const std::vector<Cas> cas{
      {{racine / "a b%#é.txt"},
       r + "/a%20b%25%23%C3%A9.txt\r\n",
       "copy\n" + r + "/a%20b%25%23%C3%A9.txt",
       racine.string() + "/a b%#é.txt"},
      // A link resolved; a name that is not UTF-8 survives in the URI; a vanished path as given.
      {{racine / "lien" / "z.png", racine / "nom\xff.bin", "/nulle/part/x y"},
       r + "/reel/z.png\r\n" + r + "/nom%FF.bin\r\nfile:///nulle/part/x%20y\r\n",
       "copy\n" + r + "/reel/z.png\n" + r + "/nom%FF.bin\nfile:///nulle/part/x%20y",
       racine.string() + "/reel/z.png\n" + racine.string() + "/nom\uFFFD.bin\n/nulle/part/x y"},
      {{racine / "reel" / "." / "z.png"}, r + "/reel/z.png\r\n", "copy\n" + r + "/reel/z.png",
       racine.string() + "/reel/z.png"},
  };
  for (const auto& c : cas) {
    const ContenuFichiers contenu = contenu_copie(c.fichiers);
    EXPECT_EQ(contenu.uri_list, c.uri_list);
    EXPECT_EQ(contenu.copie_gnome, c.gnome);
    EXPECT_EQ(contenu.texte, c.texte);
    // Copying the paths alone must give the same text as the one offered beside the copied files.
    EXPECT_EQ(texte_chemins(c.fichiers), c.texte);
  }
  EXPECT_EQ(uri_fichier("/a/B-c_d.e~f"), "file:///a/B-c_d.e~f");
  EXPECT_EQ(texte_chemins({}), "");
}

TEST(PressePapiers, ActionsSurLePort) {
  std::vector<std::string> poses;
  // The fake port accepts files and refuses text, so one port shows both outcomes. It logs before
  // it answers, which is why refused texts appear in poses too.
  PressePapiers port{[&](const ContenuFichiers& c) {
                       poses.push_back("fichiers " + c.texte);
                       return ResultatVide();
                     },
                     [&](const std::string& t) {
                       poses.push_back("texte " + t);
                       return ResultatVide(echec(Erreur::io("pris")));
                     }};
  // An empty list of files is refused before the port is reached, whereas copier_chemins below
  // passes an empty text on to it.
  auto r = copier_fichiers(port, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), Erreur::non_pris_en_charge("aucun fichier à copier"));
  EXPECT_TRUE(poses.empty());
  EXPECT_TRUE(copier_fichiers(port, {"/x/a", "/x/b"}).ok());
  EXPECT_EQ(copier_chemins(port, {}).erreur(), Erreur::io("pris"));
  EXPECT_FALSE(copier_chemins(port, {"/x/a", "/x/b", "/y/c"}).ok());
  EXPECT_EQ(poses, (std::vector<std::string>{"fichiers /x/a\n/x/b", "texte ", "texte /x/a\n/x/b\n/y/c"}));
}

// A fake terminal: records its name, arguments, working folder, standard input, whether a
// leaked descriptor or its own session are there, and its environment in $MARQUE.
void faux_terminal(const fs::path& dossier, const std::string& nom) {
  fs::create_directories(dossier);
  const fs::path p = dossier / nom;
  // The report is written under a temporary name and then renamed, so that attendre_marque cannot
  // read half of it. PATH is set again because the test's own PATH lacks the folders of cut, env
  // and mv. Field 6 of /proc/PID/stat is the session number, equal to the process number when the
  // script leads its own session.
  std::ofstream(p) << "#!/bin/sh\n"
                      "PATH=/usr/bin:/bin\n"
                      "{ echo \"" << nom << "\"; echo \"$#:$*\"; pwd; readlink /proc/$$/fd/0;\n"
                      "  [ -e /proc/$$/fd/$FUITE ] && echo fuite || echo propre;\n"
                      "  [ \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ] && echo session;\n"
                      "  env | sort; } > \"$MARQUE.tmp\"\n"
                      "mv \"$MARQUE.tmp\" \"$MARQUE\"\n";
  fs::permissions(p, fs::perms(0755));
}

// Gives an empty text when the wait ends without the file, which makes the caller's comparisons
// fail.
std::string attendre_marque(const fs::path& marque) {
  return tests::attendre([&] { return fs::exists(marque); }) ? lire_fichier(marque) : std::string();
}

// True once the process is gone, reaped (no zombie left).
bool disparu(pid_t pid) {
  // Signal 0 delivers nothing and only checks that the process exists. A zombie still exists, so
  // ESRCH shows that it was reaped.
  return tests::attendre([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; });
}

TEST(Terminal, DossierProgrammeEtEnvironnement) {
  // What the program was started with; variables set later by the shell stay out.
  noter_environnement_origine();
  ::setenv("GST_PLUGIN_PATH", "/vireol/gstreamer", 1);
  // Searching backwards from position 0 tests for a prefix: the result is 0 only when the entry
  // starts with that text.
  for (const auto& e : environnement_origine()) EXPECT_NE(e.rfind("GST_PLUGIN_PATH=/vireol", 0), 0u);

  DossierTemporaire d;
  // This folder offers three terminals and the other two one each, so the cases show both which
  // one is preferred and which ones serve when alone.
  const fs::path bureau = d / "bureau";
  const fs::path seul_xterm = d / "seul_xterm";
  for (const char* nom : {"x-terminal-emulator", "konsole", "xterm"}) faux_terminal(bureau, nom);
  faux_terminal(seul_xterm, "xterm");
  faux_terminal(d / "konsole_seul", "konsole");
  d.ecrire("travail/dossier a;b $(x) -x/f.txt", "x");
  // Spaces, a semicolon, $(x) and -x would be split, run or taken for an option if the folder went
  // through a shell or an argument.
  const fs::path bizarre = d / "travail" / "dossier a;b $(x) -x";
  const fs::path marque = d / "marque";
  // A descriptor left open without close-on-exec must not reach the terminal.
  const int ouvert = ::open("/dev/null", O_RDONLY);
  // F_DUPFD picks the lowest free number from 20 up, away from the low ones the script's shell
  // uses, and leaves close-on-exec off. FUITE gives that number to the script.
  const int fuite = ::fcntl(ouvert, F_DUPFD, 20);
  ::close(ouvert);

  struct Cas {
    std::vector<fs::path> fichiers;
    Terminal reglage;
    fs::path path;
    std::string programme;
    fs::path dossier;
  };
  // The first path decides: a folder is opened itself, a file or a missing name gives its parent.
  // In the second case f.txt leads to its folder and d.chemin() plays no part.
  const std::vector<Cas> cas{
      {{bizarre}, Terminal::wt, bureau, "x-terminal-emulator", bizarre},
      {{bizarre / "f.txt", d.chemin()}, Terminal::wt, bureau, "x-terminal-emulator", bizarre},
      {{d.chemin(), bizarre}, Terminal::powershell, bureau, "xterm", d.chemin()},
      {{bizarre / "absent.txt"}, Terminal::wt, d / "konsole_seul", "konsole", bizarre},
      {{bizarre}, Terminal::wt, seul_xterm, "xterm", bizarre},
  };
  for (const auto& c : cas) {
    // Without this, attendre_marque would return at once with the report of the previous case.
    fs::remove(marque);
    // The search has to get past a missing folder and a relative one before it reaches the folder
    // of the case.
    const std::vector<std::string> env{"PATH=/nulle-part:relatif:" + c.path.string(),
                                       "MARQUE=" + marque.string(), "LANG=C.UTF-8",
                                       "FUITE=" + std::to_string(fuite)};
    auto pid = ouvrir_terminal(c.fichiers, c.reglage, env);
    ASSERT_TRUE(pid.ok()) << afficher_erreur(pid.erreur());
    const std::string lu = attendre_marque(marque);
    std::istringstream lignes(lu);
    std::string programme, arguments, dossier, entree, descripteur, session;
    // Same order as the script's output; the sorted environment that follows is searched in the
    // whole text.
    for (auto* l : {&programme, &arguments, &dossier, &entree, &descripteur, &session})
      std::getline(lignes, *l);
    EXPECT_EQ(programme, c.programme);
    EXPECT_EQ(arguments, "0:");  // the folder is never an argument
    EXPECT_EQ(dossier, c.dossier.string());
    EXPECT_EQ(entree, "/dev/null");
    EXPECT_EQ(descripteur, "propre");
    EXPECT_EQ(session, "session");
    EXPECT_EQ(lu.find("GST_PLUGIN_PATH"), std::string::npos);
    EXPECT_NE(lu.find("\nLANG=C.UTF-8\n"), std::string::npos);
    EXPECT_TRUE(disparu(pid.valeur()));
  }
  ::close(fuite);
}

// Vireol keeps its own creations private (umask 077); the terminal and the mail composer it
// starts for the user get the user's umask back, as found at the start.
TEST(Terminal, ProgrammesLancesAvecLeMasqueDeLUtilisateur) {
  // Gives the user's mask a known value before rendre_creations_privees notes it; the value
  // returned is put back at the end.
  const mode_t avant = ::umask(022);
  rendre_creations_privees();
  ASSERT_EQ(masque_utilisateur(), 022u);
  // The mask can only be read by setting it: passing 077 again returns the current value and
  // changes nothing.
  ASSERT_EQ(::umask(077), 077u);
  DossierTemporaire d;
  const fs::path marque = d / "marque";
  for (const char* nom : {"x-terminal-emulator", "xdg-email"}) {
    d.ecrire(std::string("bin/") + nom,
             "#!/bin/sh\numask > \"$MARQUE.tmp\"\nmv \"$MARQUE.tmp\" \"$MARQUE\"\n");
    fs::permissions(d / "bin" / nom, fs::perms(0755));
  }
  // The fake programs come first in PATH; the system folders follow because the scripts need mv.
  const std::vector<std::string> env{"PATH=" + (d / "bin").string() + ":/usr/bin:/bin",
                                     "MARQUE=" + marque.string()};
  auto pid = ouvrir_terminal({d.chemin()}, Terminal::wt, env);
  ASSERT_TRUE(pid.ok()) << afficher_erreur(pid.erreur());
  EXPECT_EQ(attendre_marque(marque), "0022\n");
  EXPECT_TRUE(disparu(pid.valeur()));
  // Clears the terminal's report so that the next wait is for the one from xdg-email.
  fs::remove(marque);
  ASSERT_TRUE(lancer_xdg_email({"--utf8"}, env).ok());
  EXPECT_EQ(attendre_marque(marque), "0022\n");
  ::umask(avant);
}

TEST(Terminal, Refus) {
  DossierTemporaire d;
  const std::vector<std::string> env{"PATH=" + (d / "vide").string()};
  // PATH leads to no terminal, yet this call and the next report the lack of a folder: the paths
  // are checked before a program is looked for. A relative path does not count as a folder to
  // open.
  auto r = ouvrir_terminal({}, Terminal::wt, env);
  EXPECT_EQ(r.erreur(), Erreur::non_pris_en_charge("aucun dossier à ouvrir"));
  r = ouvrir_terminal({"relatif.txt"}, Terminal::wt, env);
  EXPECT_EQ(r.erreur(), Erreur::non_pris_en_charge("aucun dossier à ouvrir"));
  r = ouvrir_terminal({d.chemin()}, Terminal::wt, env);
  EXPECT_EQ(r.erreur(), Erreur::io("aucun terminal trouvé"));
  // powershell looks for xterm only.
  faux_terminal(d / "bureau", "x-terminal-emulator");
  r = ouvrir_terminal({d.chemin()}, Terminal::powershell, {"PATH=" + (d / "bureau").string()});
  EXPECT_EQ(r.erreur(), Erreur::io("aucun terminal trouvé"));
  // A folder that is gone: the system's text.
  faux_terminal(d / "bureau", "xterm");
  // xterm can now be found, so the error comes from "parti", the missing parent of f.txt.
  r = ouvrir_terminal({d / "parti" / "f.txt"}, Terminal::powershell, {"PATH=" + (d / "bureau").string()});
  EXPECT_EQ(r.erreur(), Erreur::io_errno(ENOENT));
}

}  // namespace
}  // namespace vireol
