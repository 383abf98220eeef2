/*
 * Checks the Windows context-menu registration at two levels: the lists of keys and values
 * computed for the menu, and what registering or removing them does to a file-backed registry in a
 * temporary folder. For the second level, the expected entries and the registry's content are both
 * turned into a map from relative key path to ordered values, so one comparison catches missing,
 * extra and misplaced items. The failure tests replace one operation in a copy of the registry
 * object and then read the real one to see what was left on disk.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "catalogue/catalogue.hpp"
#include "commun/fixtures.hpp"
#include "menu/menu.hpp"
#include "plateforme/linux/registre_fichiers.hpp"

namespace vireol {
namespace {

using tests::DossierTemporaire;
using Arbre = std::map<std::string, std::vector<ValeurMenu>>;

const std::filesystem::path exe = "/opt/Vireol/vireol";

// Every key under `cle` (relative to it) with its values.
void parcourir(const Registre& r, const std::string& cle, const std::string& relatif, Arbre& a) {
  // Indexing creates the entry even for a key without values, so bare parent keys show up in the
  // tree too. The reference stays valid during the recursion because inserting into a std::map
  // moves no element.
  auto& valeurs = a[relatif];
  auto noms = r.noms_valeurs(cle).valeur();
  for (const auto& nom : noms) valeurs.push_back({nom, r.lire_chaine(cle, nom).valeur()});
  auto sous_cles = r.sous_cles(cle).valeur();
  for (const auto& sous : sous_cles)
    parcourir(r, cle + "\\" + sous, relatif.empty() ? sous : relatif + "\\" + sous, a);
}

Arbre arbre(const Registre& r, const std::string& cle) {
  Arbre a;
  // A missing base key gives an empty tree rather than a failure. The entry "" stands for the base
  // itself, which the expected trees do not hold, so it is erased before any comparison.
  if (r.sous_cles(cle).ok()) parcourir(r, cle, "", a);
  a.erase("");
  return a;
}

// The tree that writing `entrees` gives: their keys with their values, and their parents.
Arbre arbre_attendu(const std::vector<EntreeMenu>& entrees) {
  Arbre a;
  for (const auto& e : entrees) {
    // Cuts the path at each backslash: "*\shell\Vireol" adds "*" and "*\shell" without values,
    // then itself with its own. Indexing a parent that already has values leaves them untouched,
    // so parents and children may come in either order.
    for (size_t p = e.cle.find('\\'); p != std::string::npos; p = e.cle.find('\\', p + 1))
      a[e.cle.substr(0, p)];
    a[e.cle] = e.valeurs;
  }
  return a;
}

Arbre sans_casse(const Arbre& a) {
  Arbre b;
  for (const auto& [cle, valeurs] : a) {
    std::string c = cle;
    // Folds the key paths only; value names and data keep their case. The cast to unsigned char is
    // needed because std::tolower is undefined for negative values, which bytes above 127 can be.
    // Two keys differing only by case would become one, with the later one's values.
    for (char& x : c) x = static_cast<char>(std::tolower(static_cast<unsigned char>(x)));
    b[c] = valeurs;
  }
  return b;
}

std::vector<std::string> cles(const std::vector<EntreeMenu>& entrees) {
  std::vector<std::string> c;
  for (const auto& e : entrees) c.push_back(e.cle);
  return c;
}

TEST(Menu, EntreesDUneRacine) {
  const std::string R = "SystemFileAssociations\\.tar\\shell\\Vireol";
  const std::string X = "\"/opt/Vireol/vireol\" ";
  auto entrees = entrees_racine(R, exe, {"zip", "gz", "pdf"}, {"extractArchive", "compress"},
                                std::nullopt);
  // Vectors are compared in order, so this also fixes the sequence: a parent comes before its
  // children, and numbering restarts at 01 inside each cascade. The program path is quoted in the
  // commands but not in the icon value.
  const std::vector<EntreeMenu> attendu{
      {R, {{"MUIVerb", "Vireol"}, {"Icon", "/opt/Vireol/vireol"},
           {"MultiSelectModel", "Player"}, {"SubCommands", ""}}},
      {R + "\\shell\\01roue", {{"MUIVerb", "Ouvrir la roue"}}},
      {R + "\\shell\\01roue\\command", {{"", X + "--roue \"%1\""}}},
      {R + "\\shell\\02convertir", {{"MUIVerb", "Convertir"}, {"SubCommands", ""}}},
      {R + "\\shell\\02convertir\\shell\\01zip", {{"MUIVerb", "ZIP"}}},
      {R + "\\shell\\02convertir\\shell\\01zip\\command",
       {{"", X + "--menu convertir zip \"%1\""}}},
      {R + "\\shell\\02convertir\\shell\\02gz", {{"MUIVerb", "GZIP"}}},
      {R + "\\shell\\02convertir\\shell\\02gz\\command",
       {{"", X + "--menu convertir gz \"%1\""}}},
      {R + "\\shell\\02convertir\\shell\\03pdf", {{"MUIVerb", "PDF"}}},
      {R + "\\shell\\02convertir\\shell\\03pdf\\command",
       {{"", X + "--menu convertir pdf \"%1\""}}},
      {R + "\\shell\\03outils", {{"MUIVerb", "Outils"}, {"SubCommands", ""}}},
      {R + "\\shell\\03outils\\shell\\01extractArchive",
       {{"MUIVerb", std::string(libelle_de("extractArchive").nom)}}},
      {R + "\\shell\\03outils\\shell\\01extractArchive\\command",
       {{"", X + "--menu outil extractArchive \"%1\""}}},
      {R + "\\shell\\03outils\\shell\\02compress",
       {{"MUIVerb", std::string(libelle_de("compress").nom)}}},
      {R + "\\shell\\03outils\\shell\\02compress\\command",
       {{"", X + "--menu outil compress \"%1\""}}},
  };
  EXPECT_EQ(entrees, attendu);
  // The expected tool labels above come from the same lookup as the code under test, so an empty
  // label would match on both sides; this line rules that out for one of them.
  EXPECT_FALSE(libelle_de("compress").nom.empty());

  // Without items, both cascades are left out; the filter is the root's last value.
  auto seule = entrees_racine("*\\shell\\Vireol", exe, {}, {}, std::string("NOT (x)"));
  ASSERT_EQ(seule.size(), 3u);
  EXPECT_EQ(seule[0].valeurs.back(), (ValeurMenu{"AppliesTo", "NOT (x)"}));
  EXPECT_EQ(cles(seule), (std::vector<std::string>{"*\\shell\\Vireol",
                                                   "*\\shell\\Vireol\\shell\\01roue",
                                                   "*\\shell\\Vireol\\shell\\01roue\\command"}));
}

TEST(Menu, RacinesEtFiltre) {
  auto racines = racines_menu();
  auto extensions = extensions_menu();
  // The two extra roots are the one for all files and the one for folders, which come before the
  // extensions.
  ASSERT_EQ(racines.size(), extensions.size() + 2);
  EXPECT_EQ(racines[0], "*\\shell\\Vireol");
  EXPECT_EQ(racines[1], "Directory\\shell\\Vireol");
  EXPECT_EQ(racines[2], "SystemFileAssociations\\.jpg\\shell\\Vireol");
  EXPECT_EQ(racines.back(), "SystemFileAssociations\\.tgz\\shell\\Vireol");
  EXPECT_EQ(std::count(racines.begin(), racines.end(),
                       "SystemFileAssociations\\.htm\\shell\\Vireol"), 0);

  auto entrees = entrees_menu(exe);
  std::string filtre;
  // If the filter value were absent, the string would stay empty and the prefix test below would
  // fail. A search limited to position 0 that returns 0 means "starts with".
  for (const auto& v : entrees[0].valeurs)
    if (v.nom == "AppliesTo") filtre = v.donnee;
  EXPECT_EQ(filtre.rfind("NOT (System.FileExtension:=.jpg OR System.FileExtension:=.png OR ", 0),
            0u);
  EXPECT_TRUE(filtre.ends_with(" OR System.FileExtension:=.tgz)")) << filtre;
  // Each clause, such as "System.FileExtension:=.png", holds one equals sign, so counting them
  // counts the excluded extensions without spelling out the whole list.
  EXPECT_EQ(std::count(filtre.begin(), filtre.end(), '='), std::ptrdiff_t(extensions.size()));
}

// Conversions and tools listed under each extension's root.
struct Cascades {
  std::vector<std::string> cibles, outils;
};
std::map<std::string, Cascades> cascades(const std::vector<EntreeMenu>& entrees) {
  std::map<std::string, Cascades> c;
  for (const auto& e : entrees) {
    if (e.cle.rfind("SystemFileAssociations\\", 0) != 0 || e.cle.ends_with("\\command"))
      continue;
    // 13 is the length of "\shell\Vireol", so the cut falls just after the root. From
    // "SystemFileAssociations\.jpg\shell\Vireol\shell\02convertir\shell\01zip", what remains is
    // "\shell\02convertir\shell\01zip", which puts "01zip" among the conversions.
    auto racine = e.cle.substr(0, e.cle.find("\\shell\\Vireol") + 13);
    auto reste = e.cle.substr(racine.size());
    // Building the pairs indexes the map even when neither prefix matches, so an extension with no
    // conversions or tools still gets an entry and is counted by the caller. A cascade's own key,
    // "\shell\02convertir", lacks the trailing part of the prefix and is not listed as an item.
    for (auto [prefixe, liste] : {std::pair{"\\shell\\02convertir\\shell\\", &c[racine].cibles},
                                  std::pair{"\\shell\\03outils\\shell\\", &c[racine].outils}})
      if (reste.rfind(prefixe, 0) == 0) liste->push_back(reste.substr(std::strlen(prefixe)));
  }
  return c;
}

// Ids prefixed with their two-digit position, as the item keys are named.
std::vector<std::string> numerotes(const std::vector<std::string_view>& ids) {
  std::vector<std::string> noms;
  for (size_t i = 0; i < ids.size(); ++i) {
    // Positions start at 1 and are padded to two digits: index 0 gives "01", index 9 gives "10".
    // The last zero ends the C string that the id is appended to; the scheme holds up to 99 items.
    char nn[3] = {char('0' + (i + 1) / 10), char('0' + (i + 1) % 10), 0};
    noms.push_back(nn + std::string(ids[i]));
  }
  return noms;
}

TEST(Menu, CascadesDesExtensions) {
  auto par_racine = cascades(entrees_menu(exe));
  ASSERT_EQ(par_racine.size(), extensions_menu().size());
  for (const auto& [racine, c] : par_racine) {
    // Counting the wheel verb and the cascade headings, both limits come to 16 per root: 1 + 1 +
    // 14 without conversions, or 3 + 7 + 6 for an extension with seven of them.
    size_t limite = c.cibles.empty() ? 14 : 13 - c.cibles.size();
    EXPECT_LE(c.outils.size(), limite) << racine;
  }
  auto racine = [&](std::string_view ext) {
    return par_racine.at("SystemFileAssociations\\." + std::string(ext) + "\\shell\\Vireol");
  };
  // Tools accepting one file come first, then those accepting two that are not already listed. The
  // order matters, since a menu that is too long loses its end.
  auto outils_un_puis_deux = [](std::string_view cle) {
    auto ids = outils_de(cle, 1);
    for (auto id : outils_de(cle, 2))
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    return ids;
  };

  // jpg: 7 conversions leave room for 6 tools; the rest is dropped from the end.
  auto jpg = racine("jpg");
  auto outils_jpg = outils_un_puis_deux("jpg");
  ASSERT_EQ(cibles_de("jpg").size(), 7u);
  ASSERT_GT(outils_jpg.size(), 6u);
  // The check above guarantees that this shortens the list; on a shorter one, resize would add
  // empty ids instead.
  outils_jpg.resize(6);
  EXPECT_EQ(jpg.cibles, numerotes(cibles_de("jpg")));
  EXPECT_EQ(jpg.outils, numerotes(outils_jpg));
  // An alias offers what its normal key offers.
  EXPECT_EQ(racine("jfif").cibles, jpg.cibles);
  EXPECT_EQ(racine("jfif").outils, jpg.outils);
  // svg: its tools are those for two files only; pdf: every tool fits.
  EXPECT_TRUE(outils_de("svg", 1).empty());
  EXPECT_EQ(racine("svg").outils, numerotes(outils_de("svg", 2)));
  EXPECT_EQ(racine("pdf").outils, numerotes(outils_un_puis_deux("pdf")));
  EXPECT_TRUE(racine("srt").outils.empty());
}

// Gives each test its own empty hive. The folder must stay declared before the registry, because
// members are initialised in declaration order and the registry's path is taken from the folder.
struct Banc {
  DossierTemporaire dossier;
  Registre registre = registre_fichiers(dossier / "hive");
};

TEST(Menu, InscrireDonneLArbreExact) {
  Banc b;
  ASSERT_TRUE(inscrire_menu(b.registre, base_classes, exe).ok());
  auto entrees = entrees_menu(exe);
  auto attendu = arbre_attendu(entrees);
  EXPECT_EQ(arbre(b.registre, std::string(base_classes)), attendu);

  const std::string tout = "Software\\Classes\\*\\shell\\Vireol";
  // The names come back in the order they were written, with the filter last.
  EXPECT_EQ(b.registre.noms_valeurs(tout).valeur(),
            (std::vector<std::string>{"MUIVerb", "Icon", "MultiSelectModel", "SubCommands",
                                      "AppliesTo"}));
  EXPECT_EQ(b.registre.sous_cles(tout + "\\shell").valeur(), std::vector<std::string>{"01roue"});
  EXPECT_EQ(b.registre.sous_cles(tout + "\\shell\\01roue").valeur(),
            std::vector<std::string>{"command"});
  // Folders get no extension filter, and reading the absent value reports ENOENT.
  EXPECT_EQ(b.registre.lire_chaine("Software\\Classes\\Directory\\shell\\Vireol", "AppliesTo")
                .erreur(),
            ENOENT);
  EXPECT_EQ(b.registre.sous_cles("Software\\Classes\\Directory\\shell\\Vireol\\shell").valeur(),
            std::vector<std::string>{"01roue"});
  EXPECT_EQ(
      b.registre.sous_cles("Software\\Classes\\SystemFileAssociations\\.pdf\\shell\\Vireol\\shell")
          .valeur(),
      (std::vector<std::string>{"01roue", "02convertir", "03outils"}));

  // Registering again gives the same tree.
  ASSERT_TRUE(inscrire_menu(b.registre, base_classes, exe).ok());
  EXPECT_EQ(arbre(b.registre, std::string(base_classes)), attendu);
}

TEST(Menu, InscrireApresUneInscriptionPartielle) {
  Banc b;
  auto& r = b.registre;
  // Leftovers of an older, interrupted registration, in other cases, and keys of others.
  for (auto [cle, nom] : std::vector<std::pair<std::string, std::string>>{
           {"Software\\Classes\\*\\shell\\Vireol\\shell\\99vieux\\command", ""},
           {"software\\classes\\systemfileassociations\\.JPG\\SHELL\\vireol\\shell\\02convertir",
            "MUIVerb"},
           {"Software\\Classes\\SystemFileAssociations\\.xyz\\shell\\Vireol\\shell\\01roue", ""},
           {"Software\\Classes\\SystemFileAssociations\\.xyz\\shell\\Autre", ""},
           {"Software\\Classes\\Directory\\shell\\Autre", "MUIVerb"},
       })
    ASSERT_EQ(r.ecrire_chaine(cle, nom, "ancien"), 0);

  // Writing alone would leave "99vieux" in place, so the old roots have to be deleted first. The
  // ".xyz" root is not among the current extensions, so deleting it takes a look at the keys
  // actually present, not just the list of known roots.
  ASSERT_TRUE(inscrire_menu(r, base_classes, exe).ok());
  // Keys keep the spelling they were first created with: compare without case.
  auto attendu = sans_casse(arbre_attendu(entrees_menu(exe)));
  auto obtenu = sans_casse(arbre(r, std::string(base_classes)));
  // What others wrote stays; nothing of the old registration does.
  for (auto cle : {"systemfileassociations\\.xyz\\shell\\autre", "directory\\shell\\autre",
                   "systemfileassociations\\.xyz\\shell", "systemfileassociations\\.xyz"})
    EXPECT_EQ(obtenu.erase(cle), 1u) << cle;
  EXPECT_EQ(obtenu, attendu);
}

TEST(Menu, DesinscrireSansRienEstUnSucces) {
  Banc b;
  EXPECT_TRUE(desinscrire_menu(b.registre, base_classes).ok());
  ASSERT_TRUE(inscrire_menu(b.registre, base_classes, exe).ok());
  ASSERT_EQ(b.registre.ecrire_chaine(
                "Software\\Classes\\SystemFileAssociations\\.xyz\\shell\\Vireol", "MUIVerb", "V"),
            0);
  ASSERT_TRUE(desinscrire_menu(b.registre, base_classes).ok());
  // Shared parents such as "*\shell" may remain, but they must hold no value and no path may still
  // contain the menu's key.
  for (const auto& [cle, valeurs] : arbre(b.registre, std::string(base_classes))) {
    EXPECT_EQ(cle.find("Vireol"), std::string::npos) << cle;
    EXPECT_TRUE(valeurs.empty()) << cle;
  }
}

TEST(Menu, EchecsDEffacement) {
  Banc b;
  ASSERT_TRUE(inscrire_menu(b.registre, base_classes, exe).ok());
  Registre r = b.registre;
  std::vector<std::string> essais;
  // The original operation is captured by value, so the replacement can still delete for real. The
  // two refusals use different codes to show which one gets reported: the folder root comes before
  // ".png", hence EACCES.
  r.effacer_arbre = [&, reel = b.registre.effacer_arbre](std::string_view cle) {
    essais.emplace_back(cle);
    if (cle.ends_with("\\Directory\\shell\\Vireol")) return EACCES;
    if (cle.ends_with("\\.png\\shell\\Vireol")) return EPERM;
    return reel(cle);
  };
  int ecritures = 0;
  // Counts the call and reports success without writing, so any write attempted after the failed
  // deletions would show in the counter.
  r.ecrire_chaine = [&](auto, auto, auto) { return ++ecritures, 0; };

  auto resultat = inscrire_menu(r, base_classes, exe);
  ASSERT_FALSE(resultat.ok());
  // The first failure is kept, every root was still tried, and nothing was written.
  EXPECT_EQ(afficher_erreur(resultat.erreur()), texte_erreur_systeme(EACCES));
  // A lower bound, since keys other than the known roots may be tried as well.
  EXPECT_GE(essais.size(), racines_menu().size());
  EXPECT_EQ(ecritures, 0);
  auto reste = arbre(b.registre, std::string(base_classes));
  EXPECT_TRUE(reste.count("Directory\\shell\\Vireol"));
  EXPECT_TRUE(reste.count("SystemFileAssociations\\.png\\shell\\Vireol"));
  EXPECT_FALSE(reste.count("*\\shell\\Vireol"));
  EXPECT_FALSE(reste.count("SystemFileAssociations\\.jpg\\shell\\Vireol"));
  EXPECT_FALSE(reste.count("SystemFileAssociations\\.tgz\\shell\\Vireol"));
}

TEST(Menu, UneEcritureRefuseeArreteLInscription) {
  Banc b;
  Registre r = b.registre;
  int ecritures = 0;
  // Lets six writes reach the hive and refuses the seventh, which is the wheel's command line:
  // five values on the root, then the label of "01roue", then this one. The counter staying at 7
  // shows that nothing was attempted afterwards.
  r.ecrire_chaine = [&, reel = b.registre.ecrire_chaine](auto cle, auto nom, auto donnee) {
    if (++ecritures == 7) return ENOSPC;
    return reel(cle, nom, donnee);
  };
  auto resultat = inscrire_menu(r, base_classes, exe);
  ASSERT_FALSE(resultat.ok());
  EXPECT_EQ(afficher_erreur(resultat.erreur()), texte_erreur_systeme(ENOSPC));
  EXPECT_EQ(ecritures, 7);
  // The six values written before it stay: the root's five and the wheel verb's label.
  const std::string tout = "Software\\Classes\\*\\shell\\Vireol";
  EXPECT_EQ(b.registre.noms_valeurs(tout).valeur().size(), 5u);
  EXPECT_EQ(b.registre.lire_chaine(tout + "\\shell\\01roue", "MUIVerb").valeur(),
            "Ouvrir la roue");
  // The refused write never reached the real registry, so the "command" key was not created
  // either.
  EXPECT_EQ(b.registre.sous_cles(tout + "\\shell\\01roue").valeur(),
            std::vector<std::string>{});
  // A later removal deletes them.
  ASSERT_TRUE(desinscrire_menu(b.registre, base_classes).ok());
  EXPECT_EQ(b.registre.sous_cles(tout).erreur(), ENOENT);
}

}  // namespace
}  // namespace vireol
