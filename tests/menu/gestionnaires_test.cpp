#include "menu/gestionnaires.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "commun/fixtures.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using V = std::vector<std::string>;

const std::string X = "/opt/Vireol/vireol";

// A small catalogue: every file but wav and png, folders, wav (two targets, one tool) and png
// (one target, no tool).
std::vector<EntreeMenu> petit_menu() {
  std::vector<EntreeMenu> e;
  auto ajouter = [&](std::vector<EntreeMenu> r) { e.insert(e.end(), r.begin(), r.end()); };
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
  const ArticleMenu roue{"Ouvrir la roue", {"--roue"}, {}};
  ASSERT_EQ(arbre.size(), 4u);
  EXPECT_EQ(arbre[0], (RacineMenu{PorteeMenu::Fichiers, "", {roue}}));
  EXPECT_EQ(arbre[1], (RacineMenu{PorteeMenu::Dossiers, "", {roue}}));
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
  auto f = fichiers_nemo(arbre_menu(petit_menu(), X), X);
  ASSERT_EQ(f.size(), 5u);
  EXPECT_EQ(f[0].chemin, "nemo/actions/vireol-menu-001.nemo_action");
  EXPECT_EQ(f[0].contenu,
            "[Nemo Action]\nActive=true\nName=Vireol › Ouvrir la roue\nComment=Vireol\n"
            "Exec='/opt/Vireol/vireol' '--roue' %F\nQuote=double\nSelection=notnone\n"
            "Extensions=nodirs;dir;\n");
  EXPECT_EQ(f[1].contenu,
            "[Nemo Action]\nActive=true\nName=Vireol › Convertir › MP3\nComment=Vireol\n"
            "Exec='/opt/Vireol/vireol' '--menu' 'convertir' 'mp3' %F\nQuote=double\n"
            "Selection=notnone\nExtensions=.wav;\n");
  EXPECT_NE(f[3].contenu.find("Name=Vireol › Outils › Couper le son\n"), std::string::npos);
  EXPECT_NE(f[3].contenu.find("Exec='/opt/Vireol/vireol' '--menu' 'outil' 'trimAudio' %F\n"),
            std::string::npos);
  EXPECT_EQ(f[4].chemin, "nemo/actions/vireol-menu-005.nemo_action");
  EXPECT_NE(f[4].contenu.find("Name=Vireol › Convertir › JPG\n"), std::string::npos);
  EXPECT_NE(f[4].contenu.find("Extensions=.png;\n"), std::string::npos);
  // Nemo reads any '%' as the start of one of its codes: no action rather than a wrong one.
  EXPECT_TRUE(fichiers_nemo(arbre_menu(entrees_menu("/opt/100%F/vireol"), "/opt/100%F/vireol"),
                            "/opt/100%F/vireol")
                  .empty());
}

TEST(MenuGestionnaires, FichiersDolphin) {
  auto f = fichiers_dolphin(arbre_menu(petit_menu(), X), X);
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0].chemin, "kio/servicemenus/vireol-menu-vireol.desktop");
  EXPECT_EQ(f[0].mode, 0755u);
  EXPECT_EQ(f[0].contenu,
            "[Desktop Entry]\nType=Service\nName=Vireol\nX-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
            "MimeType=all/all;\nX-KDE-Submenu=Vireol\nActions=vireol001;\n\n"
            "[Desktop Action vireol001]\nName=Ouvrir la roue\nIcon=/opt/Vireol/vireol\n"
            "Exec=\"/opt/Vireol/vireol\" \"--roue\" %F\n");
  EXPECT_EQ(f[1].chemin, "kio/servicemenus/vireol-menu-wav-002.desktop");
  EXPECT_EQ(f[1].contenu,
            "[Desktop Entry]\nType=Service\nName=Vireol\nX-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
            "MimeType=audio/x-wav;\nX-KDE-Submenu=Vireol › Convertir\n"
            "Actions=vireol001;vireol002;\n\n"
            "[Desktop Action vireol001]\nName=MP3\nIcon=/opt/Vireol/vireol\n"
            "Exec=\"/opt/Vireol/vireol\" \"--menu\" \"convertir\" \"mp3\" %F\n\n"
            "[Desktop Action vireol002]\nName=FLAC\nIcon=/opt/Vireol/vireol\n"
            "Exec=\"/opt/Vireol/vireol\" \"--menu\" \"convertir\" \"flac\" %F\n");
  EXPECT_EQ(f[2].chemin, "kio/servicemenus/vireol-menu-wav-003.desktop");
  EXPECT_EQ(f[3].chemin, "kio/servicemenus/vireol-menu-png-002.desktop");
  if (!tests::programme_present("desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate absent";
  tests::DossierTemporaire d;
  for (const auto& fichier : f) {
    auto p = d.ecrire(fichier.chemin.filename().string(), fichier.contenu);
    EXPECT_EQ(tests::executer({"desktop-file-validate", p.string()}), 0) << fichier.contenu;
  }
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
  for (const auto& liste : {fichiers_dolphin(arbre, X), fichiers_nemo(arbre, X), fichiers_nautilus(arbre, X)})
    for (const auto& f : liste) {
      ++n;
      ASSERT_TRUE(fs::exists(d / f.chemin.string())) << f.chemin;
      EXPECT_EQ(tests::lire_fichier(d / f.chemin.string()), f.contenu);
      struct stat s {};
      ::stat((d / f.chemin.string()).c_str(), &s);
      EXPECT_EQ(s.st_mode & 0777, f.mode) << f.chemin;
    }
  EXPECT_GT(n, 50u);
  fs::create_directories(d / "nautilus-python/extensions/__pycache__");
  d.ecrire("nautilus-python/extensions/__pycache__/vireol_menu.cpython-311.pyc", "x");
  ASSERT_TRUE(desinscrire_gestionnaires(d.chemin()).ok());
  V restes;
  for (const auto& e : fs::recursive_directory_iterator(d.chemin()))
    if (e.is_regular_file()) restes.push_back(fs::relative(e.path(), d.chemin()).string());
  std::sort(restes.begin(), restes.end());
  EXPECT_EQ(restes, (V{"kio/servicemenus/autre.desktop", "nautilus-python/extensions/autre.py",
                       "nemo/actions/autre.nemo_action", "nemo/actions/vireol.nemo_action"}));
  EXPECT_TRUE(desinscrire_gestionnaires(d.chemin()).ok());
  EXPECT_TRUE(desinscrire_gestionnaires(d / "absent").ok());
}

}  // namespace
}  // namespace vireol
