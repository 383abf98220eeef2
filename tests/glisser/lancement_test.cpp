/*
 * Checks how a request made on a selection of files becomes a launch, a refusal with its exact
 * text, or the opening of the wheel, and then how a launch reaches the badge or a background call.
 * The tests of the first half make real files and folders, then compare whole results, so the
 * wording and the order of the names count too. Those of the second half pass ready-made launches
 * to lancer through the ports of a MondePastille, which keeps the jobs waiting until the test runs
 * them; what is recorded before and after that moment can thus be checked apart.
 */
#include "glisser/lancement.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "commun/fixtures.hpp"
#include "monde_pastille.hpp"

namespace vireol {
namespace {

using L = std::vector<std::string>;
using tests::MondePastille;

// Files and folders made for real (a name ending in "/" is a folder): acceptance looks at
// what is a folder.
struct Selection {
  // One folder for each Selection: the same name gives the same path at every call, so a case can
  // build its input and its expected value separately.
  tests::DossierTemporaire d;
  std::string operator()(std::string nom) const {
    // The slash only tells which kind to make. It is removed before the path is built, so
    // "dossier/" comes back as a path ending in "dossier".
    bool dossier = nom.ends_with('/');
    if (dossier) nom.pop_back();
    auto chemin = d / nom;
    // Asking twice for a name is harmless: an existing folder is accepted and an existing file is
    // left alone. A name made as a folder stays one, even if it is later asked for without the
    // slash.
    if (dossier)
      std::filesystem::create_directories(chemin);
    else if (!std::filesystem::exists(chemin))
      d.ecrire(nom, "x");
    return chemin.string();
  }
  // Keeps the order of the names, which the launches and the refusal texts are compared against.
  L operator()(std::initializer_list<const char*> noms) const {
    L r;
    for (auto n : noms) r.push_back((*this)(n));
    return r;
  }
};

// Reports every external program as installed, so that no case using it is refused for a missing
// one.
bool tout_present(std::string_view) { return true; }

TEST(PreparerDemande, RefusEtLancementsDesDemandesDuMenu) {
  Selection s;
  using G = GenreDemande;
  struct Cas {
    Demande demande;
    L chemins;
    SuiteDemande attendu;
  };
  // The number closing a Lancer counts the files left aside: of a.png, b.md and c.wav, the first
  // two go to PDF and the count is 1. A tool also checks how many files remain after sorting:
  // mergePDF refuses one, trimAudio refuses two although it takes both. An unknown tool is refused
  // under its raw id, while an unknown action is launched with its folder included, since actions
  // do not sort the files.
  const Cas cas[] = {
      {Demande::menu(G::Convertir, "pdf"), s({"a.png", "b.md", "c.wav"}),
       suite::Lancer{lancement::Convertir{s({"a.png", "b.md"}), "pdf", false}, 1}},
      {Demande::menu(G::Convertir, "pdf"), s({"a.png", "c.wav", "d.mp3", "e.txt"}),
       suite::Lancer{lancement::Convertir{s({"a.png", "e.txt"}), "pdf", false}, 2}},
      {Demande::menu(G::Convertir, "gz"), s({"c.wav", "dossier/"}),
       suite::Refus{"Aucun fichier ne se convertit en GZIP : c.wav et dossier (un dossier) ne "
                    "sont pas pris ; se convertissent : ZIP, TAR, RAR"}},
      {Demande::menu(G::Convertir, "mp3"), s({"sans-extension"}),
       suite::Refus{"Aucun fichier ne se convertit en MP3 : sans-extension (sans extension) "
                    "n'est pas pris ; se convertissent : M4A, WAV, FLAC, OGG, OPUS, AIFF, WMA, "
                    "MP4, MOV, MKV, WEBM, AVI, WMV"}},
      {Demande::menu(G::Outil, "mergePDF"), s({"a.pdf"}),
       suite::Refus{"Sélectionnez au moins deux fichiers"}},
      {Demande::menu(G::Outil, "mergePDF"), s({"a.pdf", "b.pdf", "c.wav"}),
       suite::Lancer{lancement::Fenetre{"mergePDF", s({"a.pdf", "b.pdf"})}, 1}},
      {Demande::menu(G::Outil, "trimAudio"), s({"c.wav", "d.mp3"}),
       suite::Refus{"Couper le son : un seul fichier à la fois"}},
      {Demande::menu(G::Outil, "compress"), s({"dossier/", "photo.png/"}),
       suite::Refus{"Aucun fichier ne convient à Compresser : dossier (un dossier) et photo.png "
                    "(un dossier) ne sont pas pris ; il prend JPG, PNG, WEBP, HEIC, TIFF, MP3, "
                    "M4A, WAV, FLAC, MP4, MOV, MKV, PDF"}},
      {Demande::menu(G::Outil, "pasUnOutil"), s({"a.pdf"}),
       suite::Refus{"Aucun fichier ne convient à pasUnOutil : a.pdf n'est pas pris"}},
      {Demande::menu(G::Outil, "splitPDF"), s({"a.pdf"}),
       suite::Lancer{lancement::Outil{"splitPDF", s({"a.pdf"}), false}, 0}},
      {Demande::menu(G::Outil, "compress"), s({"a.png"}),
       suite::Lancer{lancement::Fenetre{"compress", s({"a.png"})}, 0}},
      {Demande::menu(G::Action, "inconnue"), s({"dossier/", "a.png"}),
       suite::Lancer{lancement::Action{"inconnue", s({"dossier/", "a.png"})}, 0}},
      {Demande::menu(G::Action, "copy"), {}, suite::Refus{"Aucun fichier sélectionné"}},
      {Demande::roue(), {}, suite::Refus{"Aucun fichier sélectionné"}},
      {Demande::roue(), s({"dossier/"}), suite::OuvrirRoue{s({"dossier/"})}},
  };
  // All the files exist by now, because building the table called s for every case.
  for (size_t i = 0; i < std::size(cas); ++i)
    EXPECT_EQ(preparer_demande(cas[i].demande, cas[i].chemins, tout_present), cas[i].attendu)
        << "cas " << i;
}

// The files a request leaves aside are named with why: in its refusal when it takes none of
// them, on their own otherwise (the tool window says nothing of them).
TEST(PreparerDemande, LesFichiersLaissesSontNommesAvecLaRaison) {
  Selection s;
  using G = GenreDemande;
  EXPECT_EQ(preparer_demande(Demande::menu(G::Outil, "trimAudio"), s({"photo.jpg"}), tout_present),
            SuiteDemande(suite::Refus{"Aucun fichier ne convient à Couper le son : photo.jpg n'est "
                                      "pas pris ; il prend MP3, M4A, WAV, FLAC"}));
  // a.wav is taken, so only the three others are named, in selection order. A reason in brackets
  // is added where there is no extension to blame: a folder, or a name without one.
  EXPECT_EQ(laisses_de_cote(Demande::menu(G::Outil, "trimAudio"),
                            s({"a.wav", "photo.jpg", "dossier/", "LISEZMOI"})),
            "Couper le son : photo.jpg, dossier (un dossier) et LISEZMOI (sans extension) ne sont "
            "pas pris ; il prend MP3, M4A, WAV, FLAC");
  // When every file is taken the result is no text at all, not an empty one.
  EXPECT_EQ(laisses_de_cote(Demande::menu(G::Outil, "trimAudio"), s({"a.wav"})), std::nullopt);
  // A pipe or a device of a name the tool takes: said to be no ordinary file.
  tests::DossierTemporaire d;
  // Both names carry an extension that converts to MP3, so only the kind of file can have them
  // refused. It matters because reading a pipe can wait forever for a writer, and /dev/zero never
  // ends.
  ASSERT_EQ(::mkfifo((d / "tube.wav").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", d / "zero.mp3");
  EXPECT_EQ(preparer_demande(Demande::menu(G::Convertir, "mp3"),
                             {(d / "tube.wav").string(), (d / "zero.mp3").string()}, tout_present),
            SuiteDemande(suite::Refus{
                "Aucun fichier ne se convertit en MP3 : tube.wav (pas un fichier ordinaire) et "
                "zero.mp3 (pas un fichier ordinaire) ne sont pas pris ; se convertissent : M4A, "
                "WAV, FLAC, OGG, OPUS, AIFF, WMA, MP4, MOV, MKV, WEBM, AVI, WMV"}));
  // A wheel request names no format or tool to sort the files by, so it leaves none aside.
  EXPECT_EQ(laisses_de_cote(Demande::roue(), s({"photo.jpg"})), std::nullopt);
}

TEST(PreparerDemande, UnProgrammeManquantRefuseAvantToutLancement) {
  Selection s;
  // a.wav does convert to MP3, so the refusal below can only come from the absence of ffmpeg.
  auto sans_ffmpeg = [](std::string_view nom) { return nom != "ffmpeg"; };
  EXPECT_EQ(preparer_demande(Demande::menu(GenreDemande::Convertir, "mp3"), s({"a.wav"}), sans_ffmpeg),
            SuiteDemande(suite::Refus{"FFmpeg manquant"}));
}

TEST(FichiersAcceptes, LesDossiersRtfdComptentAvecLeursCles) {
  Selection s;
  // The plain folder is dropped but doc.rtfd is kept as a document. The keys are the extensions
  // without their dot, in the order of the files kept.
  auto r = fichiers_acceptes(GenreDemande::Convertir, "pdf", s({"doc.rtfd/", "dossier/", "a.md"}));
  EXPECT_EQ(r, (FichiersAcceptes{s({"doc.rtfd/", "a.md"}), {"rtfd", "md"}}));
}

// The badge's name stays short; the count of files left aside travels beside it.
TEST(Lancer, NomDeLaPastilleEtFichiersLaissesDeCote) {
  MondePastille m;
  // No file is made here: the launch is taken as already sorted. After it come the screen
  // position, x then y, and the count of files left aside.
  lancer(m.ports, lancement::Convertir{{"/d/a.png"}, "pdf"}, 0, 0, 1);
  lancer(m.ports, lancement::Convertir{{"/d/a.tar"}, "gz"}, 0, 0, 3);
  lancer(m.ports, lancement::Outil{"muteVideo", {"/d/a.mp4"}}, 0, 0, 0);
  L noms;
  std::vector<uint64_t> laisses;
  for (const auto& d : m.debuts) {
    noms.push_back(d["nom"]);
    laisses.push_back(d["laisses"]);
  }
  EXPECT_EQ(noms, (L{"Conversion en PDF", "Conversion en GZIP", "Retirer le son"}));
  EXPECT_EQ(laisses, (std::vector<uint64_t>{1, 3, 0}));
}

// A name that is not UTF-8 is shown on the badge as text, and the job gets it as it is.
TEST(Lancer, LesCheminsIllisiblesDeviennentDesTextes) {
  MondePastille m;
  std::vector<std::string> recus;
  // Replaces the port that does the conversion, to keep the paths exactly as the job receives
  // them.
  m.ports.pastille.convertir = [&](NumeroTache, const std::vector<std::string>& f, const std::string&) {
    recus = f;
    return m.issue();
  };
  lancer(m.ports, lancement::Convertir{{"/d/\xff.wav"}, "mp3"}, 0, 0, 0);
  // The byte 0xFF never occurs in UTF-8, so the badge shows U+FFFD in its place, the three bytes
  // EF BF BD. By default nlohmann::json throws when it writes out a string that is not valid
  // UTF-8.
  EXPECT_EQ(m.debuts.at(0)["fichiers"], nlohmann::ordered_json({"/d/\xEF\xBF\xBD.wav"}));
  m.executer_suivant();
  // The job needs the original bytes, since the replaced text would name another file.
  EXPECT_EQ(recus, std::vector<std::string>{"/d/\xff.wav"});
}

TEST(Lancer, FenetresEtActionsPartentEnFondSansPastille) {
  MondePastille m;
  L fond;
  m.ports.ouvrir_outil_en_fond = [&](const std::string& id, const L& f, int32_t x, int32_t y) {
    fond.push_back("outil " + id + " " + f.at(0) + " " + std::to_string(x) + "," + std::to_string(y));
  };
  m.ports.lancer_action_en_fond = [&](const std::string& id, const L& f, int32_t x, int32_t y) {
    // Read inside the background call, to show that the action finds its own position already
    // stored when it runs.
    auto p = position_lancement();
    fond.push_back("action " + id + " " + f.at(0) + " " + std::to_string(x) + "," +
                   std::to_string(y) + " position " + std::to_string(p.x) + "," + std::to_string(p.y));
  };
  lancer(m.ports, lancement::Fenetre{"compress", {"/d/a.png"}}, 3, 4, 0);
  lancer(m.ports, lancement::Action{"move", {"/d/b.png"}}, -5, 6, 0);
  EXPECT_EQ(position_lancement(), (PointEcran{-5, 6}));  // stored before the thread starts
  // Both launches have returned, yet neither port has been called: the work waits for
  // executer_tout.
  EXPECT_TRUE(fond.empty());
  m.executer_tout();
  EXPECT_EQ(fond, (L{"outil compress /d/a.png 3,4", "action move /d/b.png -5,6 position -5,6"}));
  EXPECT_EQ(m.log, (L{"fil", "fil"}));
  EXPECT_EQ(m.compteurs.id_pastille, 1u);
}

}  // namespace
}  // namespace vireol
