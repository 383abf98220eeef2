/*
 * Checks the context menus written for the Linux file managers Nemo, Dolphin and Nautilus. Flat
 * registry-style entries are turned into a tree by arbre_menu, and each file manager's generator
 * turns that tree into files. The tests compare a small catalogue with exact texts, then replay
 * what the launchers do with an Exec line to see that awkward paths arrive unchanged. They also
 * hold the MIME types against the system's own data, and install and remove the files in a
 * temporary folder. Tests that depend on an installed tool or database are skipped, in whole or
 * for their last part, when it is absent.
 */
#include "menu/gestionnaires.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <set>

#include "commun/fixtures.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using V = std::vector<std::string>;

// The same path must go to the entries and to arbre_menu, which recognises the menu's own commands
// by it.
const std::string X = "/opt/Vireol/vireol";

// Keeps empty lines in the middle but adds none after a final line break: "a\n\nb\n" gives "a", ""
// and "b".
V decouper(const std::string& texte) {
  V lignes;
  size_t debut = 0;
  for (size_t fin; (fin = texte.find('\n', debut)) != std::string::npos; debut = fin + 1)
    lignes.push_back(texte.substr(debut, fin - debut));
  if (debut < texte.size()) lignes.push_back(texte.substr(debut));
  return lignes;
}

// A small catalogue: every file but wav and png, folders, wav (two targets, one tool) and png
// (one target, no tool).
std::vector<EntreeMenu> petit_menu() {
  std::vector<EntreeMenu> e;
  auto ajouter = [&](std::vector<EntreeMenu> r) { e.insert(e.end(), r.begin(), r.end()); };
  // The general entry leaves out wav and png because they have entries of their own further down.
  ajouter(entrees_racine("*\\shell\\Vireol", X, {}, {},
                         "NOT (System.FileExtension:=.wav OR System.FileExtension:=.png)"));
  ajouter(entrees_racine("Directory\\shell\\Vireol", X, {}, {}, std::nullopt));
  ajouter(entrees_racine("SystemFileAssociations\\.wav\\shell\\Vireol", X, {"mp3", "flac"},
                         {"trimAudio"}, std::nullopt));
  ajouter(entrees_racine("SystemFileAssociations\\.png\\shell\\Vireol", X, {"jpg"}, {},
                         std::nullopt));
  return e;
}

TEST(MenuGestionnaires, ArbreDesEntrees) {
  auto arbre = arbre_menu(petit_menu(), X);
  // The wheel is expected as the first article of the file, folder and wav roots, hence one shared
  // value.
  const ArticleMenu roue{"Ouvrir la roue", {"--roue"}, {}};
  // Fatal on purpose: the lines below index the tree.
  ASSERT_EQ(arbre.size(), 4u);
  EXPECT_EQ(arbre[0], (RacineMenu{PorteeMenu::Fichiers, "", {roue}}));
  EXPECT_EQ(arbre[1], (RacineMenu{PorteeMenu::Dossiers, "", {roue}}));
  // An article holds either a request or children: the submenus "Convertir" and "Outils" have an
  // empty request, and their leaves carry the arguments to pass to the program.
  EXPECT_EQ(arbre[2],
            (RacineMenu{PorteeMenu::Extension,
                        "wav",
                        {roue,
                         {"Convertir",
                          {},
                          {{"MP3", {"--menu", "convertir", "mp3"}, {}},
                           {"FLAC", {"--menu", "convertir", "flac"}, {}}}},
                         {"Outils", {}, {{"Couper le son", {"--menu", "outil", "trimAudio"}, {}}}}}}));
  EXPECT_EQ(arbre[3].extension, "png");
  // Another program's entries are not this menu.
  EXPECT_TRUE(arbre_menu(petit_menu(), "/autre/vireol")[2].articles[1].enfants[0].requete.empty());
}

TEST(MenuGestionnaires, FichiersNemo) {
  // One file per action, in the order of the tree: the wheel, three for wav (MP3, FLAC, the tool)
  // and one for png. The wheel appears in four roots but gets a single file.
  auto f = fichiers_nemo(arbre_menu(petit_menu(), X), X);
  ASSERT_EQ(f.size(), 5u);
  EXPECT_EQ(f[0].chemin, "nemo/actions/vireol-menu-001.nemo_action");
  // "nodirs;dir;" merges the file root and the folder root into one action, so no extension needs
  // its own copy of the wheel.
  EXPECT_EQ(f[0].contenu,
            "[Nemo Action]\nActive=true\nName=Vireol › Ouvrir la roue\nComment=Vireol\n"
            "Exec=\"/opt/Vireol/vireol\" \"--roue\" %F\nQuote=double\nSelection=notnone\n"
            "Extensions=nodirs;dir;\n");
  EXPECT_EQ(f[1].contenu,
            "[Nemo Action]\nActive=true\nName=Vireol › Convertir › MP3\nComment=Vireol\n"
            "Exec=\"/opt/Vireol/vireol\" \"--menu\" \"convertir\" \"mp3\" %F\nQuote=double\n"
            "Selection=notnone\nExtensions=.wav;\n");
  EXPECT_NE(f[3].contenu.find("Name=Vireol › Outils › Couper le son\n"), std::string::npos);
  EXPECT_NE(f[3].contenu.find("Exec=\"/opt/Vireol/vireol\" \"--menu\" \"outil\" \"trimAudio\" %F\n"),
            std::string::npos);
  // The numbering runs on through all extensions and does not restart for png.
  EXPECT_EQ(f[4].chemin, "nemo/actions/vireol-menu-005.nemo_action");
  EXPECT_NE(f[4].contenu.find("Name=Vireol › Convertir › JPG\n"), std::string::npos);
  EXPECT_NE(f[4].contenu.find("Extensions=.png;\n"), std::string::npos);
}

TEST(MenuGestionnaires, FichiersDolphin) {
  // Dolphin gets one file per submenu, not per action: the general one, two for wav and one for
  // png.
  auto f = fichiers_dolphin(arbre_menu(petit_menu(), X), X);
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0].chemin, "kio/servicemenus/vireol-menu-vireol.desktop");
  // These files must be executable; InscrireEtDesinscrire checks that the mode really reaches the
  // disk.
  EXPECT_EQ(f[0].mode, 0755u);
  EXPECT_EQ(f[0].contenu,
            "[Desktop Entry]\nType=Service\nName=Vireol\nX-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
            "MimeType=application/octet-stream;inode/directory;\nX-KDE-Submenu=Vireol\nActions=vireol001;\n\n"
            "[Desktop Action vireol001]\nName=Ouvrir la roue\n"
            "Exec=\"/opt/Vireol/vireol\" \"--roue\" %F\n");
  // The number is the submenu's place among the articles of its root. The wheel is 1, so
  // "Convertir" is 002 and "Outils" 003, and png starts again at 002.
  EXPECT_EQ(f[1].chemin, "kio/servicemenus/vireol-menu-wav-002.desktop");
  EXPECT_EQ(f[1].contenu,
            "[Desktop Entry]\nType=Service\nName=Vireol\nX-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
            "MimeType=audio/x-wav;\nX-KDE-Submenu=Vireol › Convertir\n"
            "Actions=vireol001;vireol002;\n\n"
            "[Desktop Action vireol001]\nName=MP3\n"
            "Exec=\"/opt/Vireol/vireol\" \"--menu\" \"convertir\" \"mp3\" %F\n\n"
            "[Desktop Action vireol002]\nName=FLAC\n"
            "Exec=\"/opt/Vireol/vireol\" \"--menu\" \"convertir\" \"flac\" %F\n");
  EXPECT_EQ(f[2].chemin, "kio/servicemenus/vireol-menu-wav-003.desktop");
  EXPECT_EQ(f[3].chemin, "kio/servicemenus/vireol-menu-png-002.desktop");
  // The exact comparisons above have already run by now; only the external validation is skipped.
  if (!tests::programme_present("desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate absent";
  // The validator knows the freedesktop desktop-entry keys only: under KDE's "Type=Service" it
  // calls MimeType and Actions misplaced, and KDE's own key ExcludeServiceTypes unknown.
  // Everything else must pass, for the whole catalogue too.
  tests::DossierTemporaire d;
  auto tous = f;
  for (const auto& g : fichiers_dolphin(arbre_menu(entrees_menu(X), X), X)) tous.push_back(g);
  for (const auto& fichier : tous) {
    // Only the file name is kept, and the two catalogues may share names. That does no harm, as
    // each file is validated before the next one is written.
    auto p = d.ecrire(fichier.chemin.filename().string(), fichier.contenu);
    const char* argv[] = {"desktop-file-validate", p.c_str(), nullptr};
    g_autofree char* sortie = nullptr;
    g_autofree char* erreurs = nullptr;
    // The result only tells whether the program could be started. Its exit status is not asked
    // for, because the tolerated complaints described above can make it non-zero; the text it
    // prints decides.
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH,
                             nullptr, nullptr, &sortie, &erreurs, nullptr, nullptr));
    std::string reste;
    for (auto* texte : {sortie, erreurs})
      for (const auto& ligne : decouper(texte ? texte : "")) {
        // Both the sentence and the key must match, so the same complaint about another key still
        // ends up in "reste" and fails the test.
        const bool type_service = ligne.find("but the type is \"Service\" while this key is only "
                                             "valid for type \"Application\"") != std::string::npos &&
                                  (ligne.find("key \"MimeType\"") != std::string::npos ||
                                   ligne.find("key \"Actions\"") != std::string::npos);
        const bool cle_kde = ligne.find("contains key \"ExcludeServiceTypes\" in group \"Desktop "
                                        "Entry\", but keys extending the format should start with "
                                        "\"X-\"") != std::string::npos;
        if (!ligne.empty() && !type_service && !cle_kde) reste += ligne + "\n";
      }
    EXPECT_EQ(reste, "") << fichier.contenu;
  }
}

// The value of `cle` in the first group holding it, as GLib's key-file reader gives it.
std::string valeur_cle(const std::string& contenu, const char* groupe, const char* cle) {
  // Reading through GLib removes the key-file layer of escaping: a doubled backslash becomes one
  // and \n a real line break. What comes back carries only the quoting of the command line.
  g_autoptr(GKeyFile) fichier = g_key_file_new();
  g_autoptr(GError) erreur = nullptr;
  EXPECT_TRUE(g_key_file_load_from_data(fichier, contenu.data(), contenu.size(), G_KEY_FILE_NONE,
                                        &erreur))
      << contenu;
  g_autofree char* v = g_key_file_get_string(fichier, groupe, cle, &erreur);
  // A missing key gives an empty text, which the callers then notice through their checks.
  return v ? v : "";
}

// A command line split as GLib splits it (g_shell_parse_argv).
V mots(const std::string& ligne) {
  int n = 0;
  char** argv = nullptr;
  g_autoptr(GError) erreur = nullptr;
  // On failure there is no array to free, and the empty list returned makes the callers' size
  // check stop the test.
  if (!g_shell_parse_argv(ligne.c_str(), &n, &argv, &erreur)) {
    ADD_FAILURE() << ligne << " : " << erreur->message;
    return {};
  }
  // The words are copied before GLib's array is freed.
  V r(argv, argv + n);
  g_strfreev(argv);
  return r;
}

// What a desktop entry launcher does with Exec (GLib's GDesktopAppInfo, KIO alike): "%F" becomes
// each path quoted by g_shell_quote, "%%" a "%", then the line is split.
V argv_bureau(const std::string& exec, const V& chemins) {
  std::string ligne;
  for (size_t i = 0; i < exec.size(); ++i) {
    // A '%' at the very end is copied as it stands. Codes other than "%%" and "%F" vanish, so a
    // program path whose '%' was not doubled would come out changed.
    if (exec[i] == '%' && i + 1 < exec.size()) {
      ++i;
      if (exec[i] == '%') ligne += '%';
      if (exec[i] == 'F')
        for (size_t k = 0; k < chemins.size(); ++k) {
          g_autofree char* cite = g_shell_quote(chemins[k].c_str());
          // The paths are quoted before the line is split, so a space inside one does not break it
          // in two; the space added here separates one path from the next.
          ligne += (k ? " " : "") + std::string(cite);
        }
      continue;
    }
    ligne += exec[i];
  }
  return mots(ligne);
}

// What Nemo does with an action's Exec (Quote=double): the first '%' code is replaced, the
// search going on after what was put in; "%F" gives each path in double quotes with '"' and '\'
// escaped, "%%" a "%"; then the line is split.
V argv_nemo(std::string exec, const V& chemins) {
  size_t depuis = 0;
  for (;;) {
    const size_t p = exec.find('%', depuis);
    if (p == std::string::npos || p + 1 >= exec.size()) break;
    std::string insere;
    if (exec[p + 1] == '%') {
      insere = "%";
    } else if (exec[p + 1] == 'F') {
      for (size_t k = 0; k < chemins.size(); ++k) {
        insere += k ? " \"" : "\"";
        // Only the double quote and the backslash need escaping here: the splitting that follows
        // expands neither "$x" nor backquotes.
        for (char c : chemins[k]) insere += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
        insere += '"';
      }
    } else {
      break;  // Nemo stops at a '%' it does not know
    }
    exec.replace(p, 2, insere);
    // Goes on after the inserted text, so a "50%F" inside a chosen path is not replaced in its
    // turn.
    depuis = p + insere.size();
  }
  return mots(exec);
}

TEST(MenuGestionnaires, ChaqueCheminArriveIntact) {
  // Each path carries something that one of the layers treats specially: spaces, both kinds of
  // quotes, "$", backquotes, field codes, backslashes, accents, then a leading space with a tab
  // and a line break.
  const V programmes{"/opt/Mes outils/vireol", "/opt/l'outil \"V\"/vireol", "/opt/$HOME/vireol",
                     "/opt/`id`/vireol",       "/opt/100%F %% %U/vireol",  "/opt/a\\b\\\\/vireol",
                     "/opt/Données été/vireol", " /opt/tab\tet\nligne/vireol"};
  // Two files, so that joining is tested as well; the first holds "%F" and the second "%%", which
  // must not be expanded once inserted.
  const V choisis{"/home/moi/Mes sons/l'été \"$x\" `id` 50%F\\.wav", "/tmp/b%%c ;& $(rm).wav"};
  for (const auto& programme : programmes) {
    SCOPED_TRACE(programme);
    const auto arbre = arbre_menu(entrees_menu(programme), programme);
    const auto nemo = fichiers_nemo(arbre, programme);
    const auto dolphin = fichiers_dolphin(arbre, programme);
    ASSERT_FALSE(nemo.empty());
    ASSERT_FALSE(dolphin.empty());
    const V mp3{programme, "--menu", "convertir", "mp3"};
    // Takes its list by value, so "mp3" keeps its four words for the next comparison.
    auto attendu = [&](V debut) {
      debut.insert(debut.end(), choisis.begin(), choisis.end());
      return debut;
    };
    bool vu_mp3 = false;
    for (const auto& f : nemo) {
      const V argv = argv_nemo(valeur_cle(f.contenu, "Nemo Action", "Exec"), choisis);
      // Fatal because the check below steps back two words from the end, which a shorter list does
      // not have.
      ASSERT_GE(argv.size(), 2u) << f.contenu;
      EXPECT_EQ(argv.front(), programme);
      EXPECT_EQ(V(argv.end() - 2, argv.end()), choisis);
      // For the other actions only the program and the chosen files are checked; this one is
      // compared word for word, arguments included.
      if (valeur_cle(f.contenu, "Nemo Action", "Name") == "Vireol › Convertir › MP3") {
        vu_mp3 = true;
        EXPECT_EQ(argv, attendu(mp3));
      }
    }
    // Without this, a renamed action would let the full comparison be passed over in silence.
    EXPECT_TRUE(vu_mp3);
    for (const auto& f : dolphin) {
      // A Dolphin file holds several actions, each with its own Exec, so the groups are walked
      // instead of reading a single known one.
      g_autoptr(GKeyFile) fichier = g_key_file_new();
      ASSERT_TRUE(g_key_file_load_from_data(fichier, f.contenu.data(), f.contenu.size(),
                                            G_KEY_FILE_NONE, nullptr));
      gsize n = 0;
      g_auto(GStrv) groupes = g_key_file_get_groups(fichier, &n);
      for (gsize i = 0; i < n; ++i) {
        if (!g_str_has_prefix(groupes[i], "Desktop Action ")) continue;
        g_autofree char* exec = g_key_file_get_string(fichier, groupes[i], "Exec", nullptr);
        const V argv = argv_bureau(exec ? exec : "", choisis);
        ASSERT_GE(argv.size(), 2u);
        EXPECT_EQ(argv.front(), programme);
        EXPECT_EQ(V(argv.end() - 2, argv.end()), choisis);
      }
    }
  }
}

// The types given to the extensions and their derivations, against the shared-mime-info data
// that Dolphin reads on this machine.
TEST(MenuGestionnaires, TypesCommeSharedMimeInfo) {
  const fs::path globs = "/usr/share/mime/globs2", sous = "/usr/share/mime/subclasses";
  if (!fs::exists(globs) || !fs::exists(sous)) GTEST_SKIP() << "shared-mime-info absent";
  std::map<std::string, std::set<std::string>> parents;  // type -> its direct parents
  // Each line gives a type and one parent, such as "text/csv text/plain"; a type with several
  // parents has several lines.
  for (const auto& l : decouper(tests::lire_fichier(sous)))
    if (auto e = l.find(' '); e != std::string::npos) parents[l.substr(0, e)].insert(l.substr(e + 1));
  // Follows the parents upwards until b is met. It is a std::function so that it can call itself.
  // Asking for an unknown type adds an empty set to the map, which does not disturb the loops in
  // progress because std::map keeps its references valid on insertion.
  std::function<bool(const std::string&, const std::string&)> herite = [&](const std::string& a,
                                                                           const std::string& b) {
    for (const auto& p : parents[a])
      if (p == b || herite(p, b)) return true;
    return false;
  };
  std::map<std::string, std::set<std::string>> par_glob;  // "*.wav" -> types
  for (const auto& l : decouper(tests::lire_fichier(globs))) {
    // A line reads "50:audio/x-wav:*.wav", sometimes with a fourth field. Without any colon, a + 1
    // wraps round to 0, the second search finds nothing either, and the line is skipped.
    auto a = l.find(':'), b = l.find(':', a + 1);
    if (l.empty() || l[0] == '#' || b == std::string::npos) continue;
    // Cuts off the optional fourth field, which would otherwise become part of the pattern.
    auto fin = l.find(':', b + 1);
    // Several types may claim the same pattern, so they are gathered in a set and the menu's type
    // has only to be one of them.
    par_glob[l.substr(b + 1, fin == std::string::npos ? std::string::npos : fin - b - 1)].insert(
        l.substr(a + 1, b - a - 1));
  }
  std::set<std::string> types;
  for (const auto& r : arbre_menu(entrees_menu(X), X)) {
    if (r.portee != PorteeMenu::Extension) continue;
    auto t = type_mime(r.extension);
    // An extension without a known type is left out of the comparison.
    if (!t) continue;
    types.insert(*t);
    EXPECT_TRUE(par_glob["*." + r.extension].count(*t)) << r.extension << " " << *t;
  }
  // Each ordered pair is tried, a type with itself included, so a derivation that is missing,
  // invented or turned round shows up.
  for (const auto& a : types)
    for (const auto& b : types) EXPECT_EQ(derive_de(a, b), herite(a, b)) << a << " < " << b;
  // Dolphin would show the txt menu on a csv file: the csv file has its own.
  bool vu = false;
  for (const auto& f : fichiers_dolphin(arbre_menu(entrees_menu(X), X), X))
    if (f.contenu.find("MimeType=text/plain;\n") != std::string::npos) {
      vu = true;
      EXPECT_NE(f.contenu.find("ExcludeServiceTypes="), std::string::npos);
      EXPECT_NE(f.contenu.find("text/csv"), std::string::npos);
    }
  // Makes sure that a file for text/plain was found at all, since the checks inside the loop prove
  // nothing if it never matches.
  EXPECT_TRUE(vu);
}

TEST(MenuGestionnaires, InscrireEtDesinscrire) {
  tests::DossierTemporaire d;
  // Files of others in the same folders, one of them under a name close to ours.
  for (auto nom : {"kio/servicemenus/autre.desktop", "nemo/actions/autre.nemo_action",
                   "nemo/actions/vireol.nemo_action", "nautilus-python/extensions/autre.py"}) {
    fs::create_directories((d / nom).parent_path());
    d.ecrire(nom, "x");
  }
  const auto entrees = entrees_menu(X);
  ASSERT_TRUE(inscrire_gestionnaires(d.chemin(), entrees, X).ok());
  ASSERT_TRUE(inscrire_gestionnaires(d.chemin(), entrees, X).ok()) << "twice gives the same files";
  auto arbre = arbre_menu(entrees, X);
  size_t n = 0;
  // The expected files are generated afresh from the same tree and compared with the disk by path,
  // content and mode.
  for (const auto& liste : {fichiers_dolphin(arbre, X), fichiers_nemo(arbre, X), fichiers_nautilus(arbre, X)})
    for (const auto& f : liste) {
      ++n;
      ASSERT_TRUE(fs::exists(d / f.chemin.string())) << f.chemin;
      EXPECT_EQ(tests::lire_fichier(d / f.chemin.string()), f.contenu);
      struct stat s {};
      ::stat((d / f.chemin.string()).c_str(), &s);
      // The mask removes the file type bits that st_mode also holds.
      EXPECT_EQ(s.st_mode & 0777, f.mode) << f.chemin;
    }
  // Guards against generators that return next to nothing, which would make the loop above pass
  // without checking much.
  EXPECT_GT(n, 50u);
  // Python leaves a compiled copy of the Nautilus extension here; uninstalling must take it away
  // too, although installing never wrote it.
  fs::create_directories(d / "nautilus-python/extensions/__pycache__");
  d.ecrire("nautilus-python/extensions/__pycache__/vireol_menu.cpython-311.pyc", "x");
  ASSERT_TRUE(desinscrire_gestionnaires(d.chemin()).ok());
  V restes;
  // Only regular files are compared, so folders left empty do not count. The walk has no fixed
  // order, hence the sort.
  for (const auto& e : fs::recursive_directory_iterator(d.chemin()))
    if (e.is_regular_file()) restes.push_back(fs::relative(e.path(), d.chemin()).string());
  std::sort(restes.begin(), restes.end());
  EXPECT_EQ(restes, (V{"kio/servicemenus/autre.desktop", "nautilus-python/extensions/autre.py",
                       "nemo/actions/autre.nemo_action", "nemo/actions/vireol.nemo_action"}));
  // Removing twice, or from a folder that does not exist, is a success: there is nothing left to
  // do.
  EXPECT_TRUE(desinscrire_gestionnaires(d.chemin()).ok());
  EXPECT_TRUE(desinscrire_gestionnaires(d / "absent").ok());
}

}  // namespace
}  // namespace vireol
