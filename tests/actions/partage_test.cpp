// The share action: its title, its refusals, and xdg-email (a recording stand-in on PATH).
#include "actions/partage.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "commun/fixtures.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using tests::DossierTemporaire;

// Hands the share action fixed file lists and checks the title and arguments it builds, the route
// it takes, the refusals it returns and the events it announces. PortsPartage holds the outside
// effects as callables, so the tests swap in lambdas for the portal, the mail command, the
// announcements and the launcher. Here lancer calls its function on the spot, so the work is over
// when partager_fichiers returns and the assertions can read the captured locals at once.
TEST(Partage, TitreEtArguments) {
  EXPECT_EQ(titre_partage({"/x/photo.jpg"}), "photo.jpg");
  EXPECT_EQ(titre_partage({"/x/a", "/y/b", "/z/c"}), "3 éléments");
  // Each file adds its own "--attach" pair, and the path with a space stays one argument without
  // quoting.
  EXPECT_EQ(arguments_xdg_email({"/x/a b.pdf", "/y/c"}),
            (std::vector<std::string>{"--utf8", "--subject", "2 éléments", "--attach", "/x/a b.pdf",
                                      "--attach", "/y/c"}));
}

TEST(Partage, RefusAvantToutEtRoutes) {
  DossierTemporaire d;
  const fs::path a = d.ecrire("a.txt", "a");
  const fs::path virgule = d.ecrire("b,c.txt", "b");
  const fs::path apostrophe = d.ecrire("l'été.txt", "e");
  fs::create_directories(d / "dossier");
  struct Cas {
    std::vector<fs::path> fichiers;
    bool portail;
    std::string erreur;  // empty: accepted
  };
  // The vanished file and the folder each come after the valid a.txt, so a single bad entry
  // refuses the whole list. The folder case has the portal present, which shows that this refusal
  // does not depend on the route.
  const std::vector<Cas> cas{
      {{}, false, "non pris en charge : aucun fichier à partager"},
      {{a, d / "disparu.txt"}, false, (d / "disparu.txt").string() + " : "},
      {{a, d / "dossier"}, true,
       "non pris en charge : " + (d / "dossier").string() +
           " est un dossier : seuls des fichiers se joignent à un message"},
      {{virgule}, false,
       "non pris en charge : " + virgule.string() +
           " : un nom qui contient une virgule ou une apostrophe ne se joint pas par xdg-email"},
      {{apostrophe}, false,
       "non pris en charge : " + apostrophe.string() +
           " : un nom qui contient une virgule ou une apostrophe ne se joint pas par xdg-email"},
      {{virgule, apostrophe}, true, ""},  // the portal takes descriptors, not names
      {{a}, false, ""},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.erreur);
    std::vector<std::string> routes;
    PortsPartage p;
    p.portail_present = [&] { return c.portail; };
    p.portail = [&](const std::string& sujet, const std::vector<fs::path>&) -> ResultatVide {
      routes.push_back("portail " + sujet);
      return {};
    };
    p.xdg_email = [&](const std::vector<std::string>& arguments) -> ResultatVide {
      // Index 2 is the subject, after "--utf8" and "--subject".
      routes.push_back("xdg-email " + arguments[2]);
      return {};
    };
    p.annoncer = [](const ordered_json&) {};
    p.lancer = [](std::function<void()> f) { f(); };
    auto r = partager_fichiers(c.fichiers, p);
    if (c.erreur.empty()) {
      EXPECT_TRUE(r.ok()) << afficher_erreur(r.erreur());
      ASSERT_EQ(routes.size(), 1u);
      // With the portal, the comma and apostrophe pair records "portail 2 éléments"; a.txt alone
      // without it records "xdg-email a.txt".
      EXPECT_EQ(routes[0], (c.portail ? "portail " : "xdg-email ") + titre_partage(c.fichiers));
    } else {
      ASSERT_FALSE(r.ok());
      // The system's text depends on the locale: a vanished path is checked up to it.
      const std::string vu = afficher_erreur(r.erreur());
      // An expected text ending in " : " is only a prefix, and the size check demands that some
      // system text follows it.
      if (c.erreur.ends_with(" : "))
        EXPECT_TRUE(vu.starts_with(c.erreur) && vu.size() > c.erreur.size()) << vu;
      else
        EXPECT_EQ(vu, c.erreur);
      // A refusal must come before either route is called.
      EXPECT_TRUE(routes.empty());
    }
  }
}

TEST(Partage, XdgEmailEnregistreSesArgumentsEtSonEchecArrive) {
  DossierTemporaire d;
  const fs::path bin = d / "bin";
  fs::create_directories(bin);
  const fs::path trace = d / "trace.txt";
  {
    // The inner block closes the stream before the script is run; otherwise its text could still
    // be buffered, and Linux refuses to execute a file open for writing.
    std::ofstream s(bin / "xdg-email");
    // The script appends one argument per line to the trace, then exits with the number held in
    // the "code" file, or 0 while that file does not exist.
    s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << trace.string()
      << "'; done\nexit $(cat '" << (d / "code").string() << "' 2>/dev/null || echo 0)\n";
  }
  ::chmod((bin / "xdg-email").c_str(), 0755);
  // The temporary bin comes first so that a search along this PATH meets the script before an
  // installed xdg-email; the system folders stay because the script needs cat.
  const std::vector<std::string> env{"PATH=" + bin.string() + ":/usr/bin:/bin", "LANG=C.UTF-8"};
  const fs::path photo = d.ecrire("photo été.jpg", "p");

  PortsPartage p;
  p.portail_present = [] { return false; };
  p.portail = [](const std::string&, const std::vector<fs::path>&) -> ResultatVide {
    return echec(Erreur::io("portail absent"));
  };
  p.xdg_email = [&env](const std::vector<std::string>& a) { return lancer_xdg_email(a, env); };
  std::vector<ordered_json> annonces;
  p.annoncer = [&](const ordered_json& c) { annonces.push_back(c); };
  p.lancer = [](std::function<void()> f) { f(); };
  ASSERT_TRUE(partager_fichiers({photo}, p).ok());
  EXPECT_EQ(tests::lire_fichier(trace),
            "--utf8\n--subject\nphoto été.jpg\n--attach\n" + photo.string() + "\n");
  EXPECT_TRUE(annonces.empty());

  // A composer failure arrives as "vireol://action".
  d.ecrire("code", "3\n");
  // The call still succeeds when the composer exits with 3: the failure comes only through
  // annoncer.
  ASSERT_TRUE(partager_fichiers({photo}, p).ok());
  ASSERT_EQ(annonces.size(), 1u);
  // Comparing the dumped text also fixes the order of the keys, which ordered_json keeps as
  // inserted.
  EXPECT_EQ(annonces[0].dump(),
            R"j({"action":"airDrop","erreur":{"type":"io","message":"aucun logiciel de messagerie trouvé (xdg-email, code 3)"}})j");
  d.ecrire("code", "4\n");
  ASSERT_TRUE(partager_fichiers({photo}, p).ok());
  // The list is not cleared between runs, so the second failure is entry 1. Code 3 has its own
  // message, while code 4 gives the general one with the number.
  ASSERT_EQ(annonces.size(), 2u);
  EXPECT_EQ(annonces[1]["erreur"]["message"], "xdg-email a échoué (code 4)");
}

}  // namespace
}  // namespace vireol
