#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "commun/fil.hpp"
#include "commun/fixtures.hpp"
#include "glisser/veilleur.hpp"
#include "instance/fichier_demande.hpp"
#include "plateforme/linux/instance_linux.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;
using G = GenreDemande;
using V = std::vector<std::string>;

TEST(RegrouperDemandes, ParGenreCheminsUneFois) {
  struct Cas {
    const char* nom;
    std::vector<Demande> demandes;
    std::vector<DemandeGroupee> attendu;
  };
  const Demande png = Demande::menu(G::Convertir, "png");
  const Cas cas[] = {
      {"même genre, chemins dans l'ordre",
       {Demande::menu(G::Convertir, "png", "/a"), Demande::menu(G::Convertir, "png", "/b")},
       {{png, {"/a", "/b"}}}},
      {"barre finale: le premier écrit l'emporte",
       {Demande::menu(G::Convertir, "png", "/a/d/"), Demande::menu(G::Convertir, "png", "/a/d")},
       {{png, {"/a/d/"}}}},
      {"casse différente dans le chemin: deux chemins",
       {Demande::roue("/a/B"), Demande::roue("/a/b")},
       {{Demande::roue(), {"/a/B", "/a/b"}}}},
      {"roue sans chemin puis avec",
       {Demande::roue(), Demande::roue("/c")},
       {{Demande::roue(), {"/c"}}}},
      {"roue et menu: deux groupes dans l'ordre d'apparition",
       {Demande::menu(G::Action, "copy", "/x"), Demande::roue("/y"),
        Demande::menu(G::Action, "copy", "/z")},
       {{Demande::menu(G::Action, "copy"), {"/x", "/z"}}, {Demande::roue(), {"/y"}}}},
      {"ids de casse différente, genres différents",
       {Demande::menu(G::Outil, "cropVideo", "/a"), Demande::menu(G::Outil, "cropvideo", "/a"),
        Demande::menu(G::Action, "cropVideo", "/a")},
       {{Demande::menu(G::Outil, "cropVideo"), {"/a"}},
        {Demande::menu(G::Outil, "cropvideo"), {"/a"}},
        {Demande::menu(G::Action, "cropVideo"), {"/a"}}}},
      {"rien", {}, {}},
  };
  for (const auto& c : cas) EXPECT_EQ(regrouper_demandes(c.demandes), c.attendu) << c.nom;
}

// Writes a request file with a given age (seconds before a fixed moment).
fs::path poser(const DossierTemporaire& d, const std::string& nom, const std::string& contenu,
               int age) {
  auto p = d.ecrire(nom, contenu);
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1) -
                             std::chrono::seconds(age));
  return p;
}

TEST(CollecterDemandes, OrdreDesDatesEtFichiersIgnores) {
  DossierTemporaire d;
  poser(d, "3-1.txt", "--roue\t/recent", 1);
  // The current form, read in the same date order as the older one.
  poser(d, "7-1.demande", "vireol-demande 2\n6:--roue\n8:/r\xE9\tcent\n", 3);
  poser(d, "8-1.demande", "--roue\t/pas-la-forme", 4);
  poser(d, "9-1.DEMANDE", "vireol-demande 2\n6:--roue\n5:/casse\n", 4);
  poser(d, "1-1.txt", "--menu\tconvertir\tpng\t/ancien", 30);
  poser(d, "2-1.txt", "x\t--roue\t/milieu\t--menu", 10);
  poser(d, "vide.txt", "", 5);
  poser(d, "sans.txt", "--rien\t/a", 5);
  poser(d, "latin1.txt", "--roue\t/caf\xE9", 5);
  poser(d, "4-1.tmp", "--roue\t/tmp", 5);
  poser(d, "5-1.TXT", "--roue\t/maj", 5);
  poser(d, "6-1.Txt", "--roue\t/mixte", 5);
  poser(d, ".txt", "--roue\t/cache", 5);
  fs::create_directory(d / "dossier.txt");

  auto demandes = collecter_demandes(d.chemin());
  EXPECT_EQ(demandes, (std::vector<Demande>{Demande::menu(G::Convertir, "png", "/ancien"),
                                            Demande::roue("/milieu"), Demande::roue("/r\xE9\tcent"),
                                            Demande::roue("/recent")}));
  // Read files are gone, useless ones too; the others are untouched.
  EXPECT_EQ(d.entrees(), (V{".txt", "4-1.tmp", "5-1.TXT", "6-1.Txt", "9-1.DEMANDE", "dossier.txt"}));
}

TEST(CollecterDemandes, DossierAbsent) {
  DossierTemporaire d;
  EXPECT_TRUE(collecter_demandes(d / "absent").empty());
}

TEST(LireFichierDemande, ArgumentsVidesEtUtf8) {
  DossierTemporaire d;
  auto p = d.ecrire("1-1.txt", "--menu\toutil\t\t/Été/x");
  EXPECT_EQ(lire_fichier_demande(p), std::vector<Demande>{Demande::menu(G::Outil, "", "/Été/x")});
  EXPECT_FALSE(fs::exists(p));
  EXPECT_EQ(lire_fichier_demande(d / "absent.txt"), std::vector<Demande>{});
  // A file manager's launch with every selected item: one request per path.
  p = d.ecrire("2-1.txt", "--menu	convertir	mp3	/a b.wav	/c.wav	--x	/d.wav");
  EXPECT_EQ(lire_fichier_demande(p),
            (std::vector<Demande>{Demande::menu(G::Convertir, "mp3", "/a b.wav"),
                                  Demande::menu(G::Convertir, "mp3", "/c.wav")}));
}

// Whatever lies in the folder under a request's name, the pass neither blocks nor reads what
// is not a regular file of sensible size: each such entry is removed (a link, not what it
// names) and said in the journal, and the good request beside them still comes through.
TEST(CollecterDemandes, FifoLienEtFichierTropGrosRetiresSansEtreLus) {
  DossierTemporaire d;
  const std::string requete = encoder_fichier_demande(V{"--roue", "/bon"});
  poser(d, "1-1.demande", requete, 10);
  ASSERT_EQ(::mkfifo((d / "2-1.demande").c_str(), 0600), 0);
  const auto cible = d.ecrire("cible", encoder_fichier_demande(V{"--roue", "/par-le-lien"}));
  fs::create_symlink(cible, d / "3-1.demande");
  fs::create_symlink("/dev/zero", d / "4-1.txt");
  {
    // Valid up to its end, one byte past the limit.
    std::string gros = encoder_fichier_demande(V{"--roue", "/gros"});
    gros.resize(TAILLE_MAX_FICHIER_DEMANDE + 1, '\n');
    d.ecrire("5-1.txt", gros);
  }
  const auto journal = d / "journal";
  ::setenv("VIREOL_JOURNAL", journal.c_str(), 1);
  auto demandes = collecter_demandes(d.chemin());
  ::unsetenv("VIREOL_JOURNAL");

  EXPECT_EQ(demandes, std::vector<Demande>{Demande::roue("/bon")});
  EXPECT_EQ(d.entrees(), (V{"cible", "journal"}));
  EXPECT_EQ(tests::lire_fichier(cible), encoder_fichier_demande(V{"--roue", "/par-le-lien"}));
  const std::string lu = tests::lire_fichier(journal);
  for (const char* attendu : {"2-1.demande : pas un fichier ordinaire",
                              "3-1.demande : lien symbolique", "4-1.txt : lien symbolique",
                              "5-1.txt : plus de 16777216 octets"})
    EXPECT_NE(lu.find(attendu), std::string::npos) << attendu << " dans\n" << lu;
}

// 100,000 paths in one request, each given twice (once with a trailing "/"): one group with
// each path once, in order. Each path compared with every earlier one would take minutes.
TEST(RegrouperDemandes, CentMilleChemins) {
  constexpr size_t n = 100'000;
  V arguments{"--menu", "convertir", "mp3"};
  V attendus;
  for (size_t i = 0; i < n; ++i) attendus.push_back("/d/" + std::to_string(i) + ".wav");
  for (const auto& c : attendus) arguments.push_back(c);
  for (const auto& c : attendus) arguments.push_back(c + "/");
  const auto groupes = regrouper_demandes(lire_demandes(arguments));
  ASSERT_EQ(groupes.size(), 1u);
  EXPECT_EQ(groupes[0].demande, Demande::menu(G::Convertir, "mp3"));
  EXPECT_EQ(groupes[0].chemins, attendus);
}

// An event that delivers a given number of wake-ups, then fails.
struct EvenementCompte : plateforme::EvenementInstance {
  int reveils;
  explicit EvenementCompte(int n) : reveils(n) {}
  bool attendre() override { return reveils-- > 0; }
  void reveiller() override {}
};

TEST(BoucleClicDroit, UnePasseParReveil) {
  DossierTemporaire d;
  auto canal = creer_canal_roue();
  std::vector<std::chrono::milliseconds> pauses;
  int passe = 0;
  // Files arrive during the pause of each pass, as launches made together would.
  auto dormir = [&](std::chrono::milliseconds p) {
    pauses.push_back(p);
    if (++passe == 1) {
      poser(d, "1-1.txt", "--menu\tconvertir\tpng\t/a", 20);
      poser(d, "1-2.txt", "--roue\t/r", 15);
      poser(d, "1-3.txt", "--menu\tconvertir\tpng\t/b", 10);
    } else {
      poser(d, "1-4.txt", "--menu\tconvertir\tpng\t/c", 5);
    }
  };
  boucle_clic_droit(canal.expediteur, d.chemin(), std::make_shared<EvenementCompte>(2), dormir);

  EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>(2, std::chrono::milliseconds(250))));
  std::vector<EvenementRoue> recus;
  while (auto e = canal.recepteur.essayer_recevoir()) recus.push_back(std::move(*e));
  const Demande png = Demande::menu(G::Convertir, "png");
  EXPECT_EQ(recus, (std::vector<EvenementRoue>{DemandeGroupee{png, {"/a", "/b"}},
                                              DemandeGroupee{Demande::roue(), {"/r"}},
                                              DemandeGroupee{png, {"/c"}}}));
  EXPECT_TRUE(d.entrees().empty());
}

TEST(BoucleClicDroit, SansRecepteurLesFichiersSontQuandMemeLus) {
  DossierTemporaire d;
  auto canal = creer_canal_roue();
  { auto fin = std::move(canal.recepteur); }
  poser(d, "1-1.txt", "--roue\t/a", 10);
  poser(d, "1-2.txt", "--menu\taction\tcopy\t/b", 5);
  boucle_clic_droit(canal.expediteur, d.chemin(), std::make_shared<EvenementCompte>(1),
                    [](auto) {});
  EXPECT_TRUE(d.entrees().empty());
}

// The real event: a signal sent before the watcher waits is kept, and five signals sent
// during a pass give exactly one more pass.
TEST(BoucleClicDroit, CinqSignauxPendantUnePasseDonnentUnePasseDePlus) {
  DossierTemporaire d;
  auto ouverture = plateforme::creer_evenement_linux(d.chemin());
  ASSERT_EQ(ouverture.issue, plateforme::IssueEvenement::Cree);
  auto reel = std::static_pointer_cast<plateforme::EvenementLinux>(ouverture.evenement);

  // Never blocks: each wait must find a signal already there; the third ends the loop after
  // checking that nothing is left pending.
  struct Sonde : plateforme::EvenementInstance {
    std::shared_ptr<plateforme::EvenementLinux> reel;
    int appels = 0;
    bool reste = true;
    bool attendre() override {
      if (++appels <= 2) return reel->attendre_pendant(std::chrono::milliseconds(0));
      reste = reel->attendre_pendant(std::chrono::milliseconds(0));
      return false;
    }
    void reveiller() override {}
  };
  auto sonde = std::make_shared<Sonde>();
  sonde->reel = reel;

  ASSERT_TRUE(plateforme::signaler_linux(d.chemin()));  // before the watcher starts
  int passes = 0;
  auto dormir = [&](std::chrono::milliseconds) {
    if (++passes == 1) {
      for (int i = 0; i < 5; ++i) ASSERT_TRUE(plateforme::signaler_linux(d.chemin()));
    }
  };
  auto canal = creer_canal_roue();
  boucle_clic_droit(canal.expediteur, d / "Vireol-demandes", sonde, dormir);
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(sonde->appels, 3);
  EXPECT_FALSE(sonde->reste);
}

// The watcher thread on the real event: stopped while it waits, it ends at once (after the
// pass a signal already asked for), and a second start does nothing.
TEST(EcouterClicDroit, ArretTermineLeFil) {
  DossierTemporaire d;
  auto ouverture = plateforme::creer_evenement_linux(d.chemin());
  ASSERT_EQ(ouverture.issue, plateforme::IssueEvenement::Cree);
  DossierTemporaire demandes;
  auto canal = creer_canal_roue();
  FilArretable veilleur;
  ecouter_clic_droit(veilleur, demandes.chemin(), canal.expediteur, ouverture.evenement);

  // One pass read and sent this request: the thread then waits again.
  poser(demandes, "1-1.txt", "--roue\t/a", 1);
  ASSERT_TRUE(plateforme::signaler_linux(d.chemin()));
  auto recu = canal.recepteur.recevoir_pendant(std::chrono::seconds(20));
  ASSERT_TRUE(recu);
  EXPECT_EQ(std::get<DemandeGroupee>(*recu), (DemandeGroupee{Demande::roue(), {"/a"}}));
  const auto nom = std::string("vireol-clic-droit").substr(0, 15);
  auto vivants = fils_nommes_vivants();
  EXPECT_EQ(std::count(vivants.begin(), vivants.end(), nom), 1);

  tests::fini_avant(std::chrono::seconds(10), "l'arrêt du veilleur", [&] { veilleur.arreter(); });
  vivants = fils_nommes_vivants();
  EXPECT_EQ(std::count(vivants.begin(), vivants.end(), nom), 0);
  ecouter_clic_droit(veilleur, demandes.chemin(), canal.expediteur, ouverture.evenement);
  vivants = fils_nommes_vivants();
  EXPECT_EQ(std::count(vivants.begin(), vivants.end(), nom), 0);
}

}  // namespace
}  // namespace vireol
