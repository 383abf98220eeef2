#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "glisser/pause.hpp"
#include "plateau/plateau.hpp"

namespace vireol {
namespace {

// A tray in memory: the menu as a list of ids and texts, the icon's tooltip, and failures on
// demand.
class PlateauFactice : public Plateau {
 public:
  ResultatPlateau creer_menu(const std::vector<EntreePlateau>& entrees,
                             const EntreePlateau& maj) override {
    std::lock_guard v(m_);
    journal.push_back("creer_menu");
    if (echec_menu) return echec(std::string("menu refusé"));
    menu = entrees;
    a_part = maj;
    return {};
  }
  ResultatPlateau construire_icone(const ConfigIcone& c, RappelsPlateau r) override {
    std::lock_guard v(m_);
    journal.push_back("construire_icone");
    if (echec_icone) return echec(std::string("pas de zone de notification"));
    config = c;
    rappels = std::move(r);
    return {};
  }
  ResultatPlateau definir_infobulle(std::string_view id, const std::string& texte) override {
    std::lock_guard v(m_);
    if (!config || id != config->id) return echec(std::string("icône introuvable"));
    config->infobulle = texte;
    return {};
  }
  ResultatPlateau changer_texte(std::string_view id, const std::string& texte) override {
    std::lock_guard v(m_);
    if (echec_texte) return echec(std::string("texte refusé"));
    if (a_part.id == id) a_part.texte = texte;
    for (auto& e : menu)
      if (e.id == id) e.texte = texte;
    return {};
  }
  ResultatPlateau inserer(std::string_view id, std::size_t position) override {
    std::lock_guard v(m_);
    EXPECT_EQ(id, a_part.id);
    if (std::any_of(menu.begin(), menu.end(), [&](auto& e) { return e.id == id; }))
      ADD_FAILURE() << "inséré deux fois";
    menu.insert(menu.begin() + position, a_part);
    return {};
  }
  ResultatPlateau retirer(std::string_view id) override {
    std::lock_guard v(m_);
    if (echec_retrait) return echec(std::string("retrait refusé"));
    auto it = std::find_if(menu.begin(), menu.end(), [&](auto& e) { return e.id == id; });
    if (it == menu.end()) return echec(std::string("absent"));
    menu.erase(it);
    return {};
  }

  std::vector<std::string> textes() {
    std::lock_guard v(m_);
    std::vector<std::string> r;
    for (const auto& e : menu) r.push_back(e.texte);
    return r;
  }

  std::mutex m_;
  std::vector<std::string> journal;
  std::vector<EntreePlateau> menu;
  EntreePlateau a_part;
  std::optional<ConfigIcone> config;
  RappelsPlateau rappels;
  bool echec_menu = false, echec_icone = false, echec_texte = false, echec_retrait = false;
};

struct Banc {
  EtatsGeres etats;
  std::shared_ptr<PlateauFactice> plateau = std::make_shared<PlateauFactice>();
  std::vector<std::string> appels;
  std::vector<std::pair<std::string, std::string>> emis;

  PreparationPlateau preparation() {
    PreparationPlateau p;
    p.actions.plateau = plateau;
    p.actions.emettre = [this](const std::string& nom, const nlohmann::ordered_json& c) {
      emis.emplace_back(nom, c.dump());
      return true;
    };
    p.actions.ouvrir_reglages = [this] { appels.push_back("reglages"); };
    p.actions.installer_maj = [this] { appels.push_back("installer"); };
    p.actions.quitter = [this](int code) { appels.push_back("quitter " + std::to_string(code)); };
    p.icone = ImageRgba{1, 1, {1, 2, 3, 4}};
    p.demarrer_maj = [this] { appels.push_back("demarrer_maj"); };
    p.demarrer_roue = [this] { appels.push_back("demarrer_roue"); };
    return p;
  }
};

const std::vector<std::string> MENU_DEPART{"Réglages", "Pause", "", "Quitter Vireol"};

TEST(Plateau, PreparationDansLOrdre) {
  Banc b;
  ASSERT_TRUE(preparer_plateau(b.etats, b.preparation()).ok());
  EXPECT_EQ(b.plateau->journal, (std::vector<std::string>{"creer_menu", "construire_icone"}));
  EXPECT_EQ(b.appels, (std::vector<std::string>{"demarrer_maj", "demarrer_roue"}));
  EXPECT_EQ(b.plateau->textes(), MENU_DEPART);
  EXPECT_EQ(b.plateau->menu[1].genre, GenreEntree::Coche);
  EXPECT_EQ(b.plateau->menu[2].genre, GenreEntree::Separateur);
  EXPECT_EQ(b.plateau->a_part, entree_maj());
  ASSERT_TRUE(b.plateau->config);
  EXPECT_EQ(b.plateau->config->id, "vireol");
  EXPECT_EQ(b.plateau->config->infobulle, "Vireol");
  EXPECT_FALSE(b.plateau->config->menu_clic_gauche);
  EXPECT_TRUE(b.plateau->config->image.has_value());
  EXPECT_NE(b.etats.obtenir<MenuMaj>(), nullptr);
}

TEST(Plateau, EchecDuPlateauArreteLaPreparation) {
  for (int cas = 0; cas < 2; ++cas) {
    Banc b;
    (cas == 0 ? b.plateau->echec_menu : b.plateau->echec_icone) = true;
    auto r = preparer_plateau(b.etats, b.preparation());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur(), cas == 0 ? "menu refusé" : "pas de zone de notification");
    EXPECT_TRUE(b.appels.empty()) << "ni mise à jour ni roue";
  }
}

TEST(Plateau, PauseDeuxFois) {
  Banc b;
  EN_PAUSE = false;
  ASSERT_TRUE(preparer_plateau(b.etats, b.preparation()).ok());
  auto& menu = b.plateau->rappels.menu;
  menu("pause");
  EXPECT_TRUE(EN_PAUSE.load());
  EXPECT_EQ(b.plateau->config->infobulle, "Vireol (en pause)");
  menu("pause");
  EXPECT_FALSE(EN_PAUSE.load());
  EXPECT_EQ(b.plateau->config->infobulle, "Vireol");
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(b.emis, (std::vector<P>{{"vireol://pause", "true"}, {"vireol://pause", "false"}}));

  // Without an icon to find, the flag and the event still change.
  Banc sans_icone;
  auto actions = sans_icone.preparation().actions;
  traiter_menu(actions, "pause");
  EXPECT_TRUE(EN_PAUSE.load());
  EXPECT_EQ(sans_icone.emis, (std::vector<P>{{"vireol://pause", "true"}}));
  EN_PAUSE = false;
}

TEST(Plateau, MenuEtClics) {
  Banc b;
  ASSERT_TRUE(preparer_plateau(b.etats, b.preparation()).ok());
  b.appels.clear();
  for (const char* id : {"reglages", "maj", "quitter", "inconnu", ""}) b.plateau->rappels.menu(id);
  EXPECT_EQ(b.appels, (std::vector<std::string>{"reglages", "installer", "quitter 0"}));

  b.appels.clear();
  using G = EvenementIcone::Genre;
  const std::vector<std::pair<EvenementIcone, bool>> cas{
      {{G::Clic, BoutonSouris::Gauche, EtatBouton::Haut}, true},
      {{G::Clic, BoutonSouris::Gauche, EtatBouton::Bas}, false},
      {{G::Clic, BoutonSouris::Droit, EtatBouton::Haut}, false},
      {{G::Clic, BoutonSouris::Milieu, EtatBouton::Haut}, false},
      {{G::DoubleClic, BoutonSouris::Gauche, EtatBouton::Haut}, false},
      {{G::Entree, BoutonSouris::Gauche, EtatBouton::Haut}, false},
      {{G::Mouvement, BoutonSouris::Gauche, EtatBouton::Haut}, false},
      {{G::Sortie, BoutonSouris::Gauche, EtatBouton::Haut}, false},
  };
  for (const auto& [e, ouvre] : cas) {
    b.appels.clear();
    b.plateau->rappels.icone(e);
    EXPECT_EQ(b.appels.size(), ouvre ? 1u : 0u) << int(e.genre) << int(e.bouton) << int(e.etat);
  }
}

TEST(Plateau, ElementDeMiseAJour) {
  Banc b;
  // Before set-up: nothing happens.
  actualiser_menu_maj(b.etats, "1.0.0");
  ASSERT_TRUE(preparer_plateau(b.etats, b.preparation()).ok());

  auto depuis_un_fil = [&](std::optional<std::string> v) {
    std::thread([&] { actualiser_menu_maj(b.etats, v); }).join();
  };
  depuis_un_fil("0.3.0");
  auto attendu = MENU_DEPART;
  attendu.insert(attendu.begin(), "Installer la mise à jour 0.3.0");
  EXPECT_EQ(b.plateau->textes(), attendu);
  depuis_un_fil("0.3.1-beta");
  attendu[0] = "Installer la mise à jour 0.3.1-beta";
  EXPECT_EQ(b.plateau->textes(), attendu);
  depuis_un_fil(std::nullopt);
  EXPECT_EQ(b.plateau->textes(), MENU_DEPART);
  depuis_un_fil(std::nullopt);
  EXPECT_EQ(b.plateau->textes(), MENU_DEPART);

  // Many threads at once: the item stands once.
  std::vector<std::thread> fils;
  for (int i = 0; i < 8; ++i)
    fils.emplace_back([&, i] { actualiser_menu_maj(b.etats, "0.4." + std::to_string(i % 2)); });
  for (auto& f : fils) f.join();
  auto textes = b.plateau->textes();
  ASSERT_EQ(textes.size(), 5u);
  EXPECT_TRUE(textes[0] == "Installer la mise à jour 0.4.0" ||
              textes[0] == "Installer la mise à jour 0.4.1");
}

TEST(Plateau, EchecsDeLElementDeMiseAJour) {
  Banc b;
  ASSERT_TRUE(preparer_plateau(b.etats, b.preparation()).ok());
  // A failed change of text skips the insertion.
  b.plateau->echec_texte = true;
  testing::internal::CaptureStderr();
  actualiser_menu_maj(b.etats, "2.0.0");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "menu de la mise à jour : texte refusé\n");
  EXPECT_EQ(b.plateau->textes(), MENU_DEPART);
  b.plateau->echec_texte = false;
  actualiser_menu_maj(b.etats, "2.0.0");
  // A failed removal leaves the item marked as present: a later removal tries again.
  b.plateau->echec_retrait = true;
  testing::internal::CaptureStderr();
  actualiser_menu_maj(b.etats, std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "menu de la mise à jour : retrait refusé\n");
  EXPECT_EQ(b.plateau->textes().size(), 5u);
  b.plateau->echec_retrait = false;
  actualiser_menu_maj(b.etats, std::nullopt);
  EXPECT_EQ(b.plateau->textes(), MENU_DEPART);
}

}  // namespace
}  // namespace vireol
