/*
 * Sends page calls by command name and JSON text through the shell's handler and compares the
 * reply envelope, an ok value or a rejet. A test builds a ServicesTest, replaces the ports or
 * measurements it wants to watch, then calls; the handler is built over the bench's services at
 * call time, so replacements come first. The checks go from the names, through argument decoding
 * and its rejection texts, to the bodies' replies and the events sent on the way. The last test
 * follows a file name that is not valid UTF-8 back to the disk.
 */
#include <cerrno>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "commandes/bloquantes.hpp"
#include "commandes/corps.hpp"
#include "commandes/table.hpp"
#include "commun/fixtures.hpp"
#include "outils_test.hpp"

namespace vireol {
namespace {

using tests::ServicesTest;
using nlohmann::json;
using nlohmann::ordered_json;

// The reply envelope of one call through the shell's handler.
ordered_json invoquer(ServicesTest& banc, const std::string& commande, const std::string& args) {
  // The window label is left to its default, "outil-9", which the progress and picture tests below
  // expect to find again. Malformed argument text makes json::parse throw here, before the handler
  // is reached.
  auto a = ServicesTest::appel(commande, json::parse(args));
  gestionnaire_commandes(banc.services)(std::move(a.invocation));
  // The reply may come from another thread, so it is waited for, with a bound that reports a late
  // one as a failure.
  EXPECT_EQ(a.enveloppe.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  return a.enveloppe.get();
}

TEST(TableCommandes, LesNomsDeLaTableEtRienDautre) {
  // This list works one way: a command added to the table does not fail the test until its name is
  // written here too.
  const char* noms[] = {
      "executer_outil",  "convertir",       "ouvrir_outil",    "etat_outil",     "infos",
      "propositions",    "executer_action", "pics_audio",      "sonie_audio",    "bornes_son",
      "proxy_video",     "apercu_image",    "detecter_zones",  "vignettes_pdf",  "lire_metadonnees",
      "etagere_contenu", "etagere_ajouter", "etagere_retirer", "etagere_vider",  "lire_reglages",
      "ecrire_reglages", "maj_etat",        "maj_rechercher",  "maj_installer",  "taille_carte_roue",
      "fermer_pastille"};
  for (const char* n : noms) EXPECT_TRUE(commande_connue(n)) << n;
  // Near misses on purpose: a capital, a trailing space, a last letter dropped or doubled.
  // "abcdef" and "abcdefg" have 6 and 7 characters, lengths no name above has, and
  // "taille_carte_rouee" is one longer than the longest name (17).
  for (const char* n : {"Infos", "infos ", "etagere_vide", "", "abcdef", "abcdefg", "convertirr",
                        "taille_carte_rouee"})
    EXPECT_FALSE(commande_connue(n)) << n;
  // The explicit length keeps the NUL inside the view. Built from the bare literal, the view would
  // stop at 5 characters and equal the known name "infos".
  EXPECT_FALSE(commande_connue(std::string_view("infos\0", 6)));
}

// Two layers share the refusal: traiter_commande returns false and leaves the reply unused, and
// the handler turns that into the "not found" rejection. If the first also replied, the caller
// could no longer answer for itself.
TEST(TableCommandes, NomInconnuRejeteParLeGestionnaireSansRienLancer) {
  ServicesTest banc;
  auto a = ServicesTest::appel("Infos", json::object());
  EXPECT_FALSE(traiter_commande(banc.services, a.invocation));
  EXPECT_FALSE(a.invocation.reponse.repondu());  // nothing sent, the call is the caller's
  EXPECT_EQ(invoquer(banc, "etagere_vide", "{}"),
            ordered_json({{"rejet", "Command etagere_vide not found"}}));
}

// (command, args) -> the exact rejection text.
TEST(TableCommandes, TextesDeRejetDesArguments) {
  // A row stops at the first bad argument: {"id": 5} also lacks fichiers and options, yet the text
  // speaks of id alone. A wrong JSON type gives "invalid type", while a number of the right type
  // out of range gives "invalid value": -1 for usize, or 4294967296 for u32, one above its maximum
  // of 4294967295. A null is not a missing key, as the infos row shows.
  struct Cas {
    const char* commande;
    const char* args;
    const char* texte;
  } cas[] = {
      {"executer_outil", R"({"id": "x", "fichiers": []})",
       "invalid args `options` for command `executer_outil`: command executer_outil missing "
       "required key options"},
      {"executer_outil", R"({"id": 5})",
       "invalid args `id` for command `executer_outil`: invalid type: integer `5`, expected a "
       "string"},
      {"executer_outil", R"({"id": "x", "fichiers": ["a", 3], "options": null})",
       "invalid args `fichiers` for command `executer_outil`: invalid type: integer `3`, "
       "expected a string"},
      {"convertir", R"({"fichiers": "a.csv", "cible": "xlsx"})",
       "invalid args `fichiers` for command `convertir`: invalid type: string \"a.csv\", "
       "expected a sequence"},
      {"convertir", R"({"fichiers": []})",
       "invalid args `cible` for command `convertir`: command convertir missing required key "
       "cible"},
      {"taille_carte_roue", R"({"largeur": "300", "hauteur": 200})",
       "invalid args `largeur` for command `taille_carte_roue`: invalid type: string \"300\", "
       "expected f64"},
      {"infos", R"({"fichier": null})",
       "invalid args `fichier` for command `infos`: invalid type: null, expected a string"},
      {"pics_audio", R"({"fichier": "a", "points": -1})",
       "invalid args `points` for command `pics_audio`: invalid value: integer `-1`, expected "
       "usize"},
      {"pics_audio", R"({"fichier": "a", "points": 10, "canal": 4294967296})",
       "invalid args `canal` for command `pics_audio`: invalid value: integer `4294967296`, "
       "expected u32"},
      {"apercu_image", R"({"fichier": "a", "temps": "3"})",
       "invalid args `temps` for command `apercu_image`: invalid type: string \"3\", expected "
       "f64"},
      {"detecter_zones", R"({"fichier": "a.png"})",
       "invalid args `genre` for command `detecter_zones`: command detecter_zones missing "
       "required key genre"},
      {"ecrire_reglages", R"({"reglages": [1]})",
       "invalid args `reglages` for command `ecrire_reglages`: invalid type: sequence, expected "
       "struct Reglages"},
      {"etagere_retirer", R"({})",
       "invalid args `chemin` for command `etagere_retirer`: command etagere_retirer missing "
       "required key chemin"},
  };
  // One bench serves all the rows, so the check for events after the loop covers them together.
  ServicesTest banc;
  for (const auto& c : cas)
    EXPECT_EQ(invoquer(banc, c.commande, c.args), ordered_json({{"rejet", c.texte}}))
        << c.commande << " " << c.args;
  // No job started for the rejected job commands.
  EXPECT_TRUE(banc.evenements().empty());
}

TEST(TableCommandes, LesLonguesPreparationsDisentLeurProgressionALaFenetreQuiLesDemande) {
  // Each measurement reports the same fractions; the reply is whatever it gives.
  const auto rapporter = [](const RappelProgression& progression) {
    // 0.25 and 0.251 both fall on 25 percent, so these four reports must give three events: 25, 50
    // and 100. The three expected values are exact in binary, which keeps their JSON text short.
    for (float x : {0.25f, 0.251f, 0.5f, 1.0f}) progression(x);
  };
  // These lambdas hold rapporter by reference, and so do the copies of mesures given to each
  // bench; rapporter must outlive the loop below.
  MesuresBloquantes mesures;
  mesures.proxy_video = [&](NumeroTache, const std::filesystem::path& f,
                            const RappelProgression& progression) {
    rapporter(progression);
    return ResultatV<std::filesystem::path>(f.string() + ".proxy.mp4");
  };
  mesures.pics_audio = [&](NumeroTache, const std::filesystem::path&, std::uint64_t,
                           std::optional<std::uint32_t>, const RappelProgression& progression) {
    rapporter(progression);
    return ResultatV<std::vector<float>>(std::vector<float>{0.5f});
  };
  // The pictures go into the folder of the window that asked.
  mesures.vignettes_pdf = [&](NumeroTache, const std::filesystem::path&, std::uint32_t,
                              const std::string& fenetre, const RappelProgression& progression) {
    rapporter(progression);
    return ResultatV<std::vector<std::filesystem::path>>(
        std::vector<std::filesystem::path>{"/t/" + fenetre + "/v-1.png"});
  };
  struct Cas {
    const char* commande;
    const char* args;
    const char* fichier;
    ordered_json reponse;
  };
  for (const auto& c : std::vector<Cas>{
           {"proxy_video",
            R"({"fichier": "/v/film.mkv"})",
            "/v/film.mkv",
            {{"ok", "/v/film.mkv.proxy.mp4"}}},
           {"pics_audio",
            R"({"fichier": "/s/long.wav", "points": 1})",
            "/s/long.wav",
            {{"ok", {0.5}}}},
           {"vignettes_pdf",
            R"({"fichier": "/d/livre.pdf"})",
            "/d/livre.pdf",
            {{"ok", {"/t/outil-9/v-1.png"}}}},
       }) {
    ServicesTest banc;
    banc.tables.mesures = mesures;
    std::vector<std::string> recus;
    // Takes the place of the bench's port, which drops window events. Label, event name and
    // payload are joined into one string, so a single comparison checks the recipient, the event
    // and the order of the payload's keys.
    banc.services.emetteur.fenetre = [&recus](const std::string& label, const std::string& nom,
                                              const ordered_json& charge) {
      recus.push_back(label + " " + nom + " " + charge.dump());
      return true;
    };
    // recus is read after this call has the reply; the measurements report their progress before
    // they return the value that the reply carries.
    EXPECT_EQ(invoquer(banc, c.commande, c.args), c.reponse) << c.commande;
    // Each whole percent once, to the asking window only.
    const std::string debut = std::string("outil-9 vireol://preparation {\"fichier\":\"") + c.fichier;
    EXPECT_EQ(recus, (std::vector<std::string>{debut + R"(","fraction":0.25})",
                                               debut + R"(","fraction":0.5})",
                                               debut + R"(","fraction":1.0})"}))
        << c.commande;
    // The broadcast port must stay unused: an event sent there would reach windows that did not
    // ask.
    EXPECT_TRUE(banc.evenements().empty()) << c.commande;
  }
}

TEST(TableCommandes, ReponsesDesCorps) {
  ServicesTest banc;
  const auto absent = [](const char* m) {
    return ordered_json({{"rejet", {{"type", "non_pris_en_charge"}, {"message", m}}}});
  };
  // Commands that read no argument take any arguments object.
  EXPECT_EQ(invoquer(banc, "lire_reglages", R"({"x": 1})"),
            ordered_json({{"ok",
                           {{"actuels", encoder_reglages(charger_reglages())},
                            {"defaut", encoder_reglages(reglages_par_defaut())}}}}));
  // Compared as text, so this pins the order of the keys as well as each default value.
  EXPECT_EQ(encoder_reglages(reglages_par_defaut()).dump(),
            R"({"touche_roue":"alt","touches_directes":false,"touche_conversions":"maj",)"
            R"("touche_outils":"alt","touche_actions":"ctrl","raccourci_clavier":"Ctrl+Alt+W",)"
            R"("son":true,"demarrage":false,"terminal":"wt","compression":"equilibre",)"
            R"("epub_pdf":"texte"})");
  // A window with no tool state gets a null value, not a rejection.
  EXPECT_EQ(invoquer(banc, "etat_outil", "{}"), ordered_json({{"ok", nullptr}}));
  EXPECT_EQ(invoquer(banc, "taille_carte_roue", R"({"largeur": 300, "hauteur": 120.5, "x": 1})"),
            ordered_json({{"ok", nullptr}}));
  // Stops the test here if no size was recorded, since the next line reads through the optional.
  ASSERT_TRUE(taille_carte_roue_actuelle().has_value());
  EXPECT_EQ(taille_carte_roue_actuelle()->hauteur, 120.5);
  // A zero width is still answered with ok; the size recorded before, 300 by 120.5, must remain.
  EXPECT_EQ(invoquer(banc, "taille_carte_roue", R"({"largeur": 0, "hauteur": 10})"),
            ordered_json({{"ok", nullptr}}));
  EXPECT_EQ(taille_carte_roue_actuelle()->largeur, 300);  // not recorded
  std::vector<uint64_t> fermees;
  banc.services.fermer_pastille = [&fermees](uint64_t id) { fermees.push_back(id); };
  EXPECT_EQ(invoquer(banc, "fermer_pastille", R"({"id": 7})"), ordered_json({{"ok", nullptr}}));
  // The text "7" is refused as an id while decoding, so the port is not called and fermees keeps
  // its single 7.
  EXPECT_EQ(invoquer(banc, "fermer_pastille", R"({"id": "7"})").count("rejet"), 1u);
  EXPECT_EQ(fermees, std::vector<uint64_t>{7});
  // An unknown action, and bodies whose services this bench does not register.
  EXPECT_EQ(invoquer(banc, "executer_action", R"({"id": "move", "fichiers": ["a"]})"),
            absent("move"));
  // The message carries the file's name without its folder.
  EXPECT_EQ(invoquer(banc, "infos", R"({"fichier": "/nulle-part/a.mp4"})"),
            ordered_json({{"rejet", encoder_erreur(Erreur::io("a.mp4 est introuvable"))}}));
  EXPECT_EQ(invoquer(banc, "proxy_video", R"({"fichier": "a.mp4"})"),
            absent("proxy_video"));
  // This rejection is a bare string, unlike the object with type and message that proxy_video
  // gives just above.
  EXPECT_EQ(invoquer(banc, "maj_installer", R"({"x": 1})"),
            ordered_json({{"rejet", "maj_installer"}}));
}

// A tool window opened on a name that is not UTF-8: its page calls with the text it was given
// and the command reaches the file; from another window the same text names nothing.
TEST(TableCommandes, UneFenetreOutilRetrouveSesFichiersAuxNomsIllisibles) {
  ServicesTest banc;
  // The bench's own port refuses to open a window, and ouvrir_outil must succeed here to give the
  // label used as the calling window.
  banc.services.ouvrir_fenetre = [](const ConfigFenetre&) -> Resultat<void, std::string> {
    return {};
  };
  tests::DossierTemporaire d;
  // The byte E9 followed by a dot is not valid UTF-8, so this name cannot travel to a page in JSON
  // as it stands.
  const auto brut = d.ecrire("caf\xE9.txt", "bonjour");
  auto label = ouvrir_outil(banc.services, "compress", {brut.string()});
  ASSERT_TRUE(label.ok());
  // EF BF BD is U+FFFD, the replacement character, standing where the unreadable byte was. No file
  // of that name is on the disk, so finding one takes the window's own record.
  const json args = {{"fichier", (d / "caf\xEF\xBF\xBD.txt").string()}};
  auto appel = [&](const std::string& fenetre) {
    auto a = ServicesTest::appel("infos", args, fenetre);
    gestionnaire_commandes(banc.services)(std::move(a.invocation));
    return a.enveloppe.get();
  };
  // The call streamed into the message runs only when the check fails.
  EXPECT_EQ(appel(label.valeur()).count("ok"), 1u) << appel(label.valeur());
  // Without that record the text is taken as a plain path, and the error names it with the
  // replacement character.
  EXPECT_EQ(appel("outil-99"),
            ordered_json(
                {{"rejet", encoder_erreur(Erreur::io("caf\xEF\xBF\xBD.txt est introuvable"))}}));
}

}  // namespace
}  // namespace vireol
