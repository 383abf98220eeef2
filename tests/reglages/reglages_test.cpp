// The settings record, its file, the cache, the save with the start-at-login value, and the
// two commands.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "catalogue/catalogue.hpp"
#include "commandes/corps.hpp"
#include "commandes/outils_test.hpp"
#include "commandes/table.hpp"
#include "commun/fixtures.hpp"
#include "commun/touches.hpp"
#include "plateforme/linux/registre_fichiers.hpp"
#include "reglages/reglages.hpp"

namespace vireol {

void PrintTo(const Reglages& r, std::ostream* os) { *os << encoder_reglages(r).dump(); }

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using tests::DossierTemporaire;
using tests::lire_fichier;

// The process-wide settings of this executable live in a folder of their own, set before any
// test runs (each test runs in a process of its own).
const DossierTemporaire& configuration() {
  static DossierTemporaire dossier;
  return dossier;
}
const bool configuration_posee = [] {
  ::setenv("XDG_CONFIG_HOME", configuration().chemin().c_str(), 1);
  return true;
}();

struct Banc {
  DossierTemporaire dossier;
  Registre registre = registre_fichiers(dossier / "hive");
  LieuReglages lieu{dossier / "Vireol" / "reglages.json",
                    LieuDemarrage{registre, dossier / "autostart" / "vireol.desktop"},
                    [] { return ResultatV<fs::path>(fs::path("/opt/vireol/vireol")); },
                    {}};
  CacheReglages cache;
  std::vector<std::string> evenements;
  Emetteur emetteur{[this](const std::string& nom, const ordered_json& c) {
                      evenements.push_back(nom + " " + c.dump());
                      return true;
                    },
                    {}};
  fs::path fichier() const { return lieu.fichier; }
  void poser(const std::string& contenu) const {
    fs::create_directories(lieu.fichier.parent_path());
    dossier.ecrire("Vireol/reglages.json", contenu);
  }
};

Reglages avec(std::function<void(Reglages&)> changer) {
  Reglages r = reglages_par_defaut();
  changer(r);
  return r;
}

TEST(Reglages, CodesDesTouchesDeLaRoue) {
  struct Cas {
    std::string nom;
    std::optional<uint32_t> code;
  };
  const std::vector<Cas> cas{
      {"espace", 32}, {" Space ", 32}, {"MAJ", 16},        {"shift", 16},  {"Ctrl", 17},
      {"control", 17}, {"alt", 18},    {"w", 87},          {"7", 55},      {"F1", 112},
      {"f24", 135},   {"tab", 9},      {"pagedown", 34},   {"delete", 46}, {"enter", {}},
      {"home", {}},   {"end", {}},     {"up", {}},         {"left", {}},   {"f25", {}},
      {"f0", {}},     {"f01", {}},     {"é", {}},          {"", {}},       {"ww", {}},
  };
  for (const auto& c : cas) EXPECT_EQ(touches::code_touche_roue(c.nom), c.code) << c.nom;
  EXPECT_EQ(touches::sans_blancs_unicode("\u00a0\u3000 Ctrl+W\u2029\t"), "Ctrl+W");
  EXPECT_EQ(touches::sans_blancs_unicode("\u00a0\u3000"), "");
}

TEST(Reglages, LectureDuFichier) {
  const Reglages d = reglages_par_defaut();
  struct Cas {
    std::string contenu;
    Reglages attendu;
  };
  const std::vector<Cas> cas{
      {R"({"son": false})", avec([](Reglages& r) { r.son = false; })},
      {R"({"inconnu": [1, {"x": 2}], "terminal": "powershell"})",
       avec([](Reglages& r) { r.terminal = Terminal::powershell; })},
      // A stored space bar still loads ("demarrage" is replaced by the loading, not here).
      {R"({"touche_roue": "espace", "demarrage": true, "epub_pdf": "pages"} )" "\n",
       avec([](Reglages& r) {
         r.touche_roue = "espace";
         r.demarrage = true;
         r.epub_pdf = EpubPdf::Pages;
       })},
      {R"({"touche_conversions": "alt", "touche_outils": "maj", "compression": "fort"})",
       avec([](Reglages& r) {
         r.touche_conversions = Touche::alt;
         r.touche_outils = Touche::maj;
         r.compression = Compression::fort;
       })},
      // Invalid: the whole file is ignored.
      {R"({"son": false, "touche_outils": "alt", "touche_actions": "alt"})", d},
      {R"({"son": false, "touche_roue": "Enter"})", d},
      {R"({"son": false, "touche_roue": "Home"})", d},
      {R"({"son": false, "touche_roue": "down"})", d},
      {R"({"son": false, "touche_roue": "inconnue"})", d},
      {R"({"son": false, "raccourci_clavier": " \u00a0 "})", d},
      {R"({"son": false, "terminal": null})", d},
      {R"({"son": false, "touches_directes": "oui"})", d},
      {R"({"son": false, "compression": "moyen"})", d},
      {R"({"son": false, "son": true})", d},                 // a key given twice
      {R"({"son": true, "son": false})", d},                 // whichever value comes last
      {R"({"son": false, "x": {"a": 1, "a": 2}})", d},       // also deeper
      {R"({"son": false} {})", d},                           // text after the object
      {R"({"son": false},)", d},
      {"{\"son\": false, \"raccourci_clavier\": \"Ctrl+\xff\"}", d},  // not UTF-8
      {R"([false])", d},
      {R"("son")", d},
      {"", d},
      {"{\"son\": fal", d},
  };
  for (const auto& c : cas) {
    Banc b;
    b.poser(c.contenu);
    EXPECT_EQ(lire_fichier_reglages(b.fichier()), c.attendu) << c.contenu;
    // The file is never touched by a load.
    EXPECT_EQ(lire_fichier(b.fichier()), c.contenu);
    EXPECT_EQ(b.dossier.entrees(), (std::vector<std::string>{"Vireol"}));
  }
  Banc b;
  EXPECT_EQ(lire_fichier_reglages(b.fichier()), d);  // no file
}

TEST(Reglages, OctetsEcritsEtRefusDeValidation) {
  Banc b;
  Reglages r = avec([](Reglages& x) {
    x.raccourci_clavier = "Ctrl+Alt+\"É\"";
    x.son = false;
    x.demarrage = true;
  });
  ASSERT_TRUE(ecrire_fichier_reglages(b.fichier(), r).ok());
  EXPECT_EQ(lire_fichier(b.fichier()),
            "{\n"
            "  \"touche_roue\": \"alt\",\n"
            "  \"touches_directes\": false,\n"
            "  \"touche_conversions\": \"maj\",\n"
            "  \"touche_outils\": \"alt\",\n"
            "  \"touche_actions\": \"ctrl\",\n"
            "  \"raccourci_clavier\": \"Ctrl+Alt+\\\"É\\\"\",\n"
            "  \"son\": false,\n"
            "  \"demarrage\": true,\n"
            "  \"terminal\": \"wt\",\n"
            "  \"compression\": \"equilibre\",\n"
            "  \"epub_pdf\": \"texte\"\n"
            "}");
  EXPECT_EQ(fs::status(b.fichier()).permissions() & fs::perms::all, fs::perms(0600));
  EXPECT_EQ(lire_fichier_reglages(b.fichier()), avec([&](Reglages& x) {
              x = r;
              x.demarrage = true;
            }));
  // Exactly one file, replaced whole.
  ASSERT_TRUE(ecrire_fichier_reglages(b.fichier(), reglages_par_defaut()).ok());
  std::vector<std::string> noms;
  for (const auto& e : fs::directory_iterator(b.fichier().parent_path()))
    noms.push_back(e.path().filename());
  EXPECT_EQ(noms, (std::vector<std::string>{"reglages.json"}));

  // Refused by validation: nothing is written, not even the folder.
  struct Refus {
    Reglages r;
    std::string message;
  };
  const std::vector<Refus> refus{
      {avec([](Reglages& x) { x.touche_actions = Touche::maj; }),
       "chaque roue demande une touche différente"},
      {avec([](Reglages& x) {
         x.touches_directes = false;
         x.touche_outils = Touche::ctrl;
         x.touche_roue = "up";
       }),
       "chaque roue demande une touche différente"},
      {avec([](Reglages& x) { x.touche_roue = "End"; }), "cette touche ne peut pas ouvrir la roue"},
      {avec([](Reglages& x) { x.raccourci_clavier = " \t\u3000"; }),
       "le raccourci du mode clavier est vide"},
  };
  for (const auto& c : refus) {
    Banc vide;
    auto e = ecrire_fichier_reglages(vide.fichier(), c.r);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.erreur(), Erreur::io(c.message));
    EXPECT_TRUE(vide.dossier.entrees().empty());
  }
  // A direct key as the wheel key, and a shortcut nobody can parse, are accepted.
  EXPECT_TRUE(valider_reglages(avec([](Reglages& x) {
                x.touche_roue = "maj";
                x.raccourci_clavier = "n'importe quoi";
              })).ok());
}

TEST(Reglages, EchecDEcritureGardeLAncienFichierEtLeCache) {
  Banc b;
  ASSERT_TRUE(b.cache.ecrire(b.lieu, reglages_par_defaut(), b.emetteur).ok());
  const std::string avant = lire_fichier(b.fichier());
  b.evenements.clear();
  const Reglages nouveau = avec([](Reglages& x) { x.son = false; });

  // The temporary name is taken by a folder: the temporary file cannot be made.
  fs::create_directories(b.dossier / "Vireol" / "reglages.json.vireol-tmp" / "x");
  auto e = b.cache.ecrire(b.lieu, nouveau, b.emetteur);
  ASSERT_FALSE(e.ok());
  EXPECT_TRUE(e.erreur().est_io());
  EXPECT_EQ(lire_fichier(b.fichier()), avant);
  EXPECT_EQ(b.cache.charger(b.lieu), reglages_par_defaut());
  EXPECT_TRUE(b.evenements.empty());
  fs::remove_all(b.dossier / "Vireol" / "reglages.json.vireol-tmp");

  // The rename fails (a folder holds the name): the temporary file is removed.
  Banc c;
  fs::create_directories(c.dossier / "Vireol" / "reglages.json" / "x");
  e = c.cache.ecrire(c.lieu, nouveau, c.emetteur);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.erreur(), Erreur::io_errno(EISDIR));
  EXPECT_FALSE(fs::exists(c.dossier / "Vireol" / "reglages.json.vireol-tmp"));
  EXPECT_EQ(c.cache.charger(c.lieu), reglages_par_defaut());

  // Without write access to the folder (not for root, who has it anyway).
  if (::geteuid() != 0) {
    fs::permissions(b.dossier / "Vireol", fs::perms(0500));
    e = b.cache.ecrire(b.lieu, nouveau, b.emetteur);
    fs::permissions(b.dossier / "Vireol", fs::perms(0700));
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(lire_fichier(b.fichier()), avant);
    EXPECT_EQ(b.cache.charger(b.lieu), reglages_par_defaut());
  }
}

TEST(Reglages, FichierIllisibleGardeAvantRemplacement) {
  Banc b;
  b.poser("{\"son\": false,,");
  ASSERT_TRUE(ecrire_fichier_reglages(b.fichier(), reglages_par_defaut()).ok());
  fs::path copie = b.fichier();
  copie += ".illisible";
  EXPECT_EQ(lire_fichier(copie), "{\"son\": false,,");
  EXPECT_EQ(lire_fichier_reglages(b.fichier()), reglages_par_defaut());
  // A file that loads is not copied; a later unreadable one replaces the older copy.
  ASSERT_TRUE(ecrire_fichier_reglages(b.fichier(), reglages_par_defaut()).ok());
  EXPECT_EQ(lire_fichier(copie), "{\"son\": false,,");
  b.poser(R"({"touche_outils": "ctrl"})");
  ASSERT_TRUE(ecrire_fichier_reglages(b.fichier(), reglages_par_defaut()).ok());
  EXPECT_EQ(lire_fichier(copie), R"({"touche_outils": "ctrl"})");
  std::vector<std::string> noms;
  for (const auto& e : fs::directory_iterator(b.fichier().parent_path()))
    noms.push_back(e.path().filename());
  std::sort(noms.begin(), noms.end());
  EXPECT_EQ(noms, (std::vector<std::string>{"reglages.json", "reglages.json.illisible"}));
}

// A FIFO put in place of the settings file, or of the values the start-at-login switch is read
// from, never holds up the start (the defaults load at once), and a save replaces the file. Run in
// a child that an alarm ends if a reading blocks.
TEST(Reglages, TubeALaPlaceDuFichier) {
  Banc b;
  fs::create_directories(b.fichier().parent_path());
  ASSERT_EQ(::mkfifo(b.fichier().c_str(), 0600), 0);
  ASSERT_EQ(b.registre.ecrire_chaine(cle_run, "Vireol", "\"/opt/vireol/vireol\""), 0);
  fs::path valeurs;
  for (const auto& e : fs::recursive_directory_iterator(b.dossier / "hive"))
    if (e.is_regular_file()) valeurs = e.path();
  ASSERT_FALSE(valeurs.empty());
  fs::remove(valeurs);
  ASSERT_EQ(::mkfifo(valeurs.c_str(), 0600), 0);
  EXPECT_EXIT(
      {
        ::alarm(20);
        const bool defaut = b.cache.charger(b.lieu) == reglages_par_defaut();
        const bool ecrit = ecrire_fichier_reglages(b.fichier(), reglages_par_defaut()).ok();
        std::_Exit(defaut && ecrit && fs::is_regular_file(b.fichier()) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// What is not a plain settings file of a sensible size is never read: a link (even to good
// settings), a folder, a file past the size limit all load the defaults; a save keeps the large
// file under ".illisible" and never writes through the link.
TEST(Reglages, LienDossierEtFichierTropGrandNonLus) {
  const std::string bons = R"({"son": false})";
  {
    Banc b;  // the settings the link leads to would load
    const fs::path ailleurs = b.dossier.ecrire("ailleurs.json", bons);
    ASSERT_NE(lire_fichier_reglages(ailleurs), reglages_par_defaut());
  }
  struct Cas {
    const char* quoi;
    std::function<void(const Banc&)> poser;
  };
  const Cas cas[] = {
      {"lien", [&](const Banc& b) {
         fs::create_directories(b.fichier().parent_path());
         fs::create_symlink(b.dossier / "ailleurs.json", b.fichier());
       }},
      {"dossier", [](const Banc& b) { fs::create_directories(b.fichier()); }},
      {"trop grand", [&](const Banc& b) {
         b.poser("{" + std::string((1 << 20) + 1, ' ') + R"("son": false})");
       }},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.quoi);
    Banc b;
    b.dossier.ecrire("ailleurs.json", bons);
    c.poser(b);
    EXPECT_EQ(lire_fichier_reglages(b.fichier()), reglages_par_defaut());
    if (std::string_view(c.quoi) == "dossier") continue;
    ASSERT_TRUE(ecrire_fichier_reglages(b.fichier(), reglages_par_defaut()).ok());
    EXPECT_EQ(lire_fichier(b.dossier / "ailleurs.json"), bons);
    EXPECT_FALSE(fs::is_symlink(b.fichier()));
    if (std::string_view(c.quoi) == "trop grand") {
      fs::path copie = b.fichier();
      copie += ".illisible";
      EXPECT_GT(fs::file_size(copie), uintmax_t{1} << 20);
    }
  }
}

TEST(Reglages, ValeurDeDemarrage) {
  const auto valeur = [](const Banc& b) { return b.registre.lire_chaine(cle_run, "Vireol"); };
  const Reglages actif = avec([](Reglages& x) { x.demarrage = true; });
  {
    // No value: false, even when the file says true.
    Banc b;
    b.poser(R"({"demarrage": true})");
    EXPECT_FALSE(b.cache.charger(b.lieu).demarrage);
  }
  {
    // Switched on: the quoted executable; switched off: deleted.
    Banc b;
    auto r = b.cache.ecrire(b.lieu, actif, b.emetteur);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(valeur(b).valeur(), "\"/opt/vireol/vireol\"");
    EXPECT_TRUE(fs::exists(b.lieu.demarrage.autostart));
    EXPECT_TRUE(b.cache.charger(b.lieu).demarrage);
    ASSERT_TRUE(b.cache.ecrire(b.lieu, reglages_par_defaut(), b.emetteur).ok());
    EXPECT_FALSE(valeur(b).ok());
    EXPECT_FALSE(fs::exists(b.lieu.demarrage.autostart));
    EXPECT_EQ(b.evenements.size(), 2u);
    EXPECT_EQ(b.evenements[0], "vireol://reglages " + encoder_reglages(actif).dump());
  }
  {
    // A value naming another program loads as true and is left as it is.
    Banc b;
    ASSERT_EQ(b.registre.ecrire_chaine(cle_run, "Vireol", "\"/autre/programme\""), 0);
    EXPECT_TRUE(b.cache.charger(b.lieu).demarrage);
    ASSERT_TRUE(b.cache.ecrire(b.lieu, actif, b.emetteur).ok());
    EXPECT_EQ(valeur(b).valeur(), "\"/autre/programme\"");
  }
  {
    // The executable cannot be found: the error; the file is written, nothing else changes.
    Banc b;
    b.lieu.executable = [] { return ResultatV<fs::path>(echec(Erreur::io("introuvable"))); };
    auto r = b.cache.ecrire(b.lieu, actif, b.emetteur);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur(), Erreur::io("introuvable"));
    EXPECT_EQ(lire_fichier_reglages(b.fichier()), actif);
    EXPECT_FALSE(valeur(b).ok());
    EXPECT_FALSE(b.cache.charger(b.lieu).demarrage);
    EXPECT_TRUE(b.evenements.empty());
  }
}

TEST(Reglages, UnPremierChargementNeRemplacePasUneSauvegarde) {
  Banc b;
  b.poser(R"({"son": false})");
  const Reglages sauve = avec([](Reglages& x) { x.compression = Compression::fort; });
  // The save lands while the first load has read the older file and not yet stored it.
  b.lieu.avant_stockage = [&] {
    b.lieu.avant_stockage = nullptr;
    ASSERT_TRUE(b.cache.ecrire(b.lieu, sauve, b.emetteur).ok());
  };
  EXPECT_EQ(b.cache.charger(b.lieu), sauve);
  EXPECT_EQ(b.cache.charger(b.lieu), sauve);
  // Without a race, the file is read once: later changes to it are not seen.
  Banc c;
  c.poser(R"({"son": false})");
  EXPECT_FALSE(c.cache.charger(c.lieu).son);
  c.poser(R"({"son": true})");
  EXPECT_FALSE(c.cache.charger(c.lieu).son);
}

ordered_json invoquer(tests::ServicesTest& banc, const std::string& commande, const json& args) {
  auto a = tests::ServicesTest::appel(commande, args, "reglages");
  gestionnaire_commandes(banc.services)(std::move(a.invocation));
  EXPECT_EQ(a.enveloppe.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  return a.enveloppe.get();
}

TEST(Reglages, CommandesEtLecteurEpub) {
  (void)configuration_posee;
  tests::ServicesTest banc;
  const auto defaut = encoder_reglages(reglages_par_defaut());
  EXPECT_EQ(invoquer(banc, "lire_reglages", json::object()),
            (ordered_json{{"ok", {{"actuels", defaut}, {"defaut", defaut}}}}));
  EXPECT_EQ(binaires_requis("pdf", "epub"),
            (std::vector<std::string_view>{"pandoc", "pdftotext", "pdftoppm", "magick"}));

  // Decoding failures are the table's, with the decoder's message.
  EXPECT_EQ(invoquer(banc, "ecrire_reglages", {{"reglages", {{"terminal", "bash"}}}}),
            (ordered_json{{"rejet",
                           "invalid args `reglages` for command `ecrire_reglages`: unknown variant "
                           "`bash`, expected `wt` or `powershell`"}}));
  EXPECT_EQ(invoquer(banc, "ecrire_reglages", {{"reglages", {{"son", nullptr}}}}),
            (ordered_json{{"rejet",
                           "invalid args `reglages` for command `ecrire_reglages`: invalid type: "
                           "null, expected a boolean"}}));
  // Validation failures are the settings' own.
  EXPECT_EQ(invoquer(banc, "ecrire_reglages", {{"reglages", {{"touche_outils", "ctrl"}}}}),
            (ordered_json{{"rejet",
                           {{"type", "io"}, {"message", "chaque roue demande une touche différente"}}}}));
  EXPECT_FALSE(fs::exists(configuration() / "Vireol" / "reglages.json"));
  EXPECT_TRUE(banc.evenements().empty());

  // A save: missing fields take the defaults, the event goes to every page, and the EPUB mode
  // of the catalogue follows.
  auto sauve = encoder_reglages(avec([](Reglages& x) { x.epub_pdf = EpubPdf::Pages; }));
  EXPECT_EQ(invoquer(banc, "ecrire_reglages", {{"reglages", {{"epub_pdf", "pages"}, {"x", 1}}}}),
            (ordered_json{{"ok", sauve}}));
  ASSERT_EQ(banc.evenements().size(), 1u);
  EXPECT_EQ(banc.evenements()[0].nom, "vireol://reglages");
  EXPECT_EQ(banc.evenements()[0].charge, sauve.dump());
  EXPECT_EQ(binaires_requis("pdf", "epub"), (std::vector<std::string_view>{"pdfinfo", "pdftoppm"}));
  EXPECT_EQ(invoquer(banc, "lire_reglages", json::object()),
            (ordered_json{{"ok", {{"actuels", sauve}, {"defaut", defaut}}}}));
  EXPECT_EQ(lire_fichier_reglages(configuration() / "Vireol" / "reglages.json").epub_pdf,
            EpubPdf::Pages);
}

}  // namespace
}  // namespace vireol
