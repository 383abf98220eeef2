/*
 * Checks how the command line becomes requests and what the command then does with them. Arguments
 * are parsed into a list of requests plus a normalised argument list, which can be handed to a
 * running instance and parsed back to the same requests. The command itself runs over fake ports
 * that record output and follow-up actions, so exit status, stream and action can be compared
 * without starting another program. The last tests cover the usage error text, the case of an
 * unknown working folder and the help shown in the README.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "application_config/reglages_construction.hpp"
#include "lancement/lanceur.hpp"
#include "lancement/ligne_commande.hpp"

namespace vireol {
namespace {

using V = std::vector<std::string>;
using G = GenreDemande;

TEST(LigneCommande, DemandesEtCheminsAbsolus) {
  // The working folder is passed in, so the expected paths do not depend on where the test runs.
  const std::string ici = "/home/u/B";
  // remise is the argument list to hand over: the same request with its paths made absolute and
  // "--" dropped. For example, "son.wav" becomes "/home/u/B/son.wav". A file named "--roue"
  // becomes "/home/u/B/--roue", which no longer looks like an option, so the separator is not
  // needed.
  struct Cas {
    V arguments;
    std::vector<Demande> demandes;
    V remise;
  } cas[] = {
      {{}, {}, {}},
      {{"--roue"}, {Demande::roue()}, {"--roue"}},
      {{"--menu", "convertir", "mp3", "son.wav"},
       {Demande::menu(G::Convertir, "mp3", ici + "/son.wav")},
       {"--menu", "convertir", "mp3", ici + "/son.wav"}},
      // Links and ".." stay as named; "./" goes; a leading "-" is a name.
      {{"--roue", "./lien/../x", "-x.wav", "/abs/y", "."},
       {Demande::roue(ici + "/lien/../x"), Demande::roue(ici + "/-x.wav"), Demande::roue("/abs/y"),
        Demande::roue(ici)},
       {"--roue", ici + "/lien/../x", ici + "/-x.wav", "/abs/y", ici}},
      // After "--" every argument is a path, even one that looks like an option.
      {{"--menu", "outil", "trimAudio", "--", "--roue", "a\tb\n\xE9"},
       {Demande::menu(G::Outil, "trimAudio", ici + "/--roue"),
        Demande::menu(G::Outil, "trimAudio", ici + "/a\tb\n\xE9")},
       {"--menu", "outil", "trimAudio", ici + "/--roue", ici + "/a\tb\n\xE9"}},
  };
  for (const auto& c : cas) {
    auto l = analyser_ligne_commande(c.arguments, ici);
    ASSERT_TRUE(l.ok()) << l.erreur();
    EXPECT_EQ(l.valeur().genre, LigneCommande::Genre::Demarrage);
    EXPECT_EQ(l.valeur().demandes, c.demandes) << c.arguments.size();
    EXPECT_EQ(l.valeur().arguments, c.remise);
    // What the running instance reads back is the same request.
    EXPECT_EQ(lire_demandes(l.valeur().arguments), c.demandes);
  }
  // Working folder unknown: relative paths stay relative.
  EXPECT_EQ(analyser_ligne_commande(V{"--roue", "a"}, "").valeur().demandes, std::vector{Demande::roue("a")});
  // With the root as working folder, the join must not produce "//x".
  EXPECT_EQ(chemin_absolu("x", "/"), "/x");
}

// The command as a process sees it: arguments -> exit status, stream written, its first line.
TEST(LigneCommande, CommandeCodesFluxEtPremiereLigne) {
  // One row is one run of the command. Rows with status 2 are usage errors and go on with nothing.
  // Status 101 goes with a full program that could not be started. --help wins even after a valid
  // --roue, and --inscrire-menu is acted on before the unknown --bavard can be refused.
  struct Cas {
    V arguments;
    int code;
    const char* flux;  // "sortie", "erreurs", or "" (nothing written)
    std::string premiere;
    const char* suite;  // what the command went on with: "remise", "complet", "menu" or ""
    // This matters for a launch without arguments: false goes on to the full program, true gives
    // the "déjà lancé" message and status 0. A --roue request is handed over in both cases.
    bool lancee = false;  // an instance runs
  } cas[] = {
      {{"--help"}, 0, "sortie", "Utilisation : vireol [--roue [CHEMIN…] | --menu GENRE ID [CHEMIN…]]", ""},
      {{"--roue", "x", "--help"}, 0, "sortie", "Utilisation : vireol [--roue [CHEMIN…] | --menu GENRE ID [CHEMIN…]]", ""},
      {{"--version"}, 0, "sortie", std::string("vireol ") + construction::VERSION, ""},
      {{"--menu", "convertir"}, 2, "erreurs", "vireol : --menu convertir : identifiant attendu", ""},
      {{"--menu"}, 2, "erreurs", "vireol : --menu : genre attendu (convertir, outil ou action)", ""},
      {{"--menu", "ouvrir", "x"}, 2, "erreurs",
       "vireol : --menu : genre inconnu « ouvrir » (convertir, outil ou action attendu)", ""},
      {{"--menu", "action", "--roue"}, 2, "erreurs", "vireol : --menu action : identifiant attendu", ""},
      {{"--menu", "convertir", ""}, 2, "erreurs", "vireol : --menu convertir : identifiant attendu", ""},
      // Ids the catalogue does not know, named (letter case counts).
      {{"--menu", "outil", "nexistepas", "f"}, 2, "erreurs",
       "vireol : --menu outil : outil inconnu « nexistepas »", ""},
      {{"--menu", "outil", "trimaudio"}, 2, "erreurs",
       "vireol : --menu outil : outil inconnu « trimaudio »", ""},
      {{"--menu", "convertir", "MP3", "/a.wav"}, 2, "erreurs",
       "vireol : --menu convertir : format cible inconnu « MP3 »", ""},
      {{"--menu", "convertir", "rar", "/a.zip"}, 2, "erreurs",
       "vireol : --menu convertir : format cible inconnu « rar »", ""},
      {{"--menu", "action", "supprimer"}, 2, "erreurs",
       "vireol : --menu action : action inconnue « supprimer »", ""},
      {{"--bavard"}, 2, "erreurs", "vireol : option inconnue : --bavard", ""},
      {{"--ROUE"}, 2, "erreurs", "vireol : option inconnue : --ROUE", ""},
      {{"--roue", "a", "--x"}, 2, "erreurs", "vireol : option inconnue : --x", ""},
      {{"--roue", "a", "--menu", "outil", "x"}, 2, "erreurs",
       "vireol : une seule demande par lancement : --menu en trop", ""},
      {{"--roue", ""}, 2, "erreurs", "vireol : chemin vide", ""},
      {{"son.wav"}, 2, "erreurs",
       "vireol : argument inattendu : « son.wav » (un chemin suit --roue ou --menu)", ""},
      {{"--inscrire-menu", "--bavard"}, 0, "", "", "menu"},
      {{"--roue", "a"}, 0, "", "", "remise"},
      {{}, 101, "erreurs", "Vireol n'a pas pu démarrer: exec refusé", "complet"},
      // A plain launch while an instance runs is answered here, without the full program.
      {{}, 0, "erreurs", "Vireol est déjà lancé.", "", true},
      {{"--roue"}, 0, "", "", "remise", true},
  };
  for (const auto& c : cas) {
    std::string sortie, erreurs, suite;
    // Each action port appends its word to suite, so an unexpected, missing or repeated call
    // changes the string compared below. Two hand-overs would give "remiseremise".
    PortsLanceur p;
    p.dossier_courant = [] { return std::string("/ici"); };
    p.ecrire_sortie = [&](const std::string& t) { sortie += t; };
    p.ecrire_erreurs = [&](const std::string& t) { erreurs += t; };
    p.maintenir_menu = [&](bool) { suite += "menu"; return true; };
    p.remettre = [&](const V&) { suite += "remise"; return true; };
    p.instance_lancee = [&] { return c.lancee; };
    // The returned string is the reason for the failure. It ends up after "Vireol n'a pas pu
    // démarrer: " on the error stream, with status 101.
    p.executer_programme_complet = [&](std::span<const std::string>) {
      suite += "complet";
      return std::string("exec refusé");
    };
    // The program path comes first, as in a real process. The messages still begin with "vireol",
    // not with this path.
    V tous{"/usr/bin/vireol"};
    tous.insert(tous.end(), c.arguments.begin(), c.arguments.end());
    const std::string nom = c.arguments.empty() ? "(rien)" : c.arguments[0];
    EXPECT_EQ(executer_commande(tous, p), c.code) << nom;
    // An empty flux also selects erreurs here. Its expected first line is empty too, so the
    // comparison still holds when nothing was written.
    const std::string& ecrit = std::string(c.flux) == "sortie" ? sortie : erreurs;
    const std::string& autre = std::string(c.flux) == "sortie" ? erreurs : sortie;
    // Without a newline, find returns npos and substr keeps the whole text, so one-line messages
    // need no special case.
    EXPECT_EQ(ecrit.substr(0, ecrit.find('\n')), c.premiere) << nom;
    // When a stream is named, the other must stay empty. When none is named, both must.
    if (*c.flux) EXPECT_EQ(autre, "") << nom;
    else EXPECT_EQ(sortie + erreurs, "") << nom;
    EXPECT_EQ(suite, c.suite) << nom;
  }
}

TEST(LigneCommande, ErreurDUsageSurDeuxLignes) {
  EXPECT_EQ(texte_erreur_usage("option inconnue : --x"),
            "vireol : option inconnue : --x\nEssayez « vireol --help » pour l'aide.\n");
}

// A request whose path could not be made absolute is never handed to an instance elsewhere.
TEST(LigneCommande, SansDossierCourantPasDeRemise) {
  // remettre would succeed if it were called, so remis staying false shows that the command chose
  // not to call it.
  PortsLanceur p;
  bool remis = false;
  p.dossier_courant = [] { return std::string(); };
  p.ecrire_sortie = p.ecrire_erreurs = [](const std::string&) {};
  p.maintenir_menu = [](bool) { return true; };
  // The assignment both records the call and gives the true that reports a successful hand-over.
  p.remettre = [&](const V&) { return remis = true; };
  p.instance_lancee = [] { return false; };
  p.executer_programme_complet = [](std::span<const std::string>) { return std::string("non"); };
  // With no working folder "relatif" stays relative, and another process could resolve it against
  // its own folder. The command turns to the full program instead, whose failure "non" gives 101.
  EXPECT_EQ(executer_commande(V{"vireol", "--roue", "relatif"}, p), 101);
  EXPECT_FALSE(remis);
  // An absolute path does not depend on the working folder, so the same ports now lead to a
  // hand-over and status 0. This call must come after the check that remis is still false.
  EXPECT_EQ(executer_commande(V{"vireol", "--roue", "/absolu"}, p), 0);
  EXPECT_TRUE(remis);
}

// The README's "Using it" shows the usage text as the program prints it.
TEST(LigneCommande, LeReadmeMontreLAide) {
  // The test needs the source tree and is skipped when the variable does not say where it is.
  const char* sources = std::getenv("VIREOL_SOURCES");
  if (!sources) GTEST_SKIP() << "VIREOL_SOURCES absent";
  // If the README cannot be opened, the text read is empty and the search below fails, so a
  // missing file is not passed over.
  std::ifstream f(std::string(sources) + "/README.md");
  std::stringstream readme;
  readme << f.rdbuf();
  // The fences are part of the text searched for, so the help must fill a whole code block
  // exactly. A line added to the help alone breaks the test.
  EXPECT_NE(readme.str().find("```\n" + texte_aide() + "```\n"), std::string::npos);
}

}  // namespace
}  // namespace vireol
