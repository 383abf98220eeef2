/*
 * Pins the exact texts and JSON that errors turn into, and how an error travels up through
 * ESSAYER. Errors are built by kind, then compared as the full text, the user's text or the
 * encoded object. Changing a wording or a key breaks these comparisons.
 */
#include "commun/erreur.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace vireol {
namespace {

TEST(Erreur, TexteDEchecGardeLesQuatreDernieresLignes) {
  struct Cas {
    std::string sortie;
    std::string attendu;
  };
  // A final line end opens no extra line: "x\ny\n" gives two parts.
  const Cas cas[] = {
      // a (CR LF), b, empty line, c, d, e: the tail begins with the empty line.
      {"a\r\nb\n\nc\nd\ne\n", "ffmpeg a échoué (code 1) :  / c / d / e"},
      {"", "ffmpeg a échoué (code 1) : "},
      {"une seule ligne", "ffmpeg a échoué (code 1) : une seule ligne"},
      {"x\ny\n", "ffmpeg a échoué (code 1) : x / y"},
      // A lone CR that is not before a LF stays, spaces stay.
      {" a\rb \n", "ffmpeg a échoué (code 1) :  a\rb "},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(afficher_erreur(Erreur::echec("ffmpeg", c.sortie, 1)), c.attendu) << c.sortie;
  }
}

TEST(Erreur, StatutLuCommeEntierSigne) {
  // Read as a signed 32-bit number: 3221225477 - 4294967296 = -1073741819.
  auto e = Erreur::echec("magick", "", 0xC0000005u);
  EXPECT_EQ(afficher_erreur(e), "magick a échoué (code -1073741819) : ");
}

TEST(Erreur, SortieNonUtf8RemplaceeSansPerte) {
  // The lone E0 and FF each become one U+FFFD; the cut sequence E2 82 becomes a single one.
  auto e = Erreur::echec("7z", "d\xC3\xA9j\xE0 \xFF\xE2\x82 fin", 2);
  EXPECT_EQ(afficher_erreur(e), "7z a échoué (code 2) : d\u00e9j\uFFFD \uFFFD\uFFFD fin");
}

TEST(Erreur, TextesDesAutresGenres) {
  EXPECT_EQ(afficher_erreur(Erreur::manquant("ffmpeg")), "FFmpeg manquant");
  EXPECT_EQ(afficher_erreur(Erreur::manquant("pdftoppm")), "poppler manquant");
  // A program outside the known names gets a generic label, not its own name.
  EXPECT_EQ(afficher_erreur(Erreur::manquant("gimp")), "binaire inconnu manquant");
  EXPECT_EQ(afficher_erreur(Erreur::io("aucune sortie produite")), "aucune sortie produite");
  EXPECT_EQ(afficher_erreur(Erreur::io_errno(ENOENT)),
            "No such file or directory (os error 2)");
}

TEST(Erreur, FormeJson) {
  // The default nlohmann object sorts its keys, which would put "message" first; this text needs
  // insertion order kept.
  auto j = encoder_erreur(Erreur::non_pris_en_charge("fooBar"));
  // The kind is the "type": the message reads without "non pris en charge : ", as every window
  // and the badge show it.
  EXPECT_EQ(j.dump(), R"({"type":"non_pris_en_charge","message":"fooBar"})");
  EXPECT_EQ(afficher_erreur(Erreur::non_pris_en_charge("fooBar")), "non pris en charge : fooBar");
  EXPECT_EQ(texte_pour_l_utilisateur(Erreur::non_pris_en_charge("fooBar")), "fooBar");
  EXPECT_EQ(texte_pour_l_utilisateur(Erreur::manquant("7z")), "7-Zip manquant");
  EXPECT_EQ(encoder_erreur(Erreur::manquant("7z")).dump(),
            R"({"type":"manquant","message":"7-Zip manquant"})");
  EXPECT_EQ(encoder_erreur(Erreur::io("x"))["type"], "io");
  EXPECT_EQ(encoder_erreur(Erreur::echec("qpdf", "", 3))["type"], "echec");
}

ResultatV<int> moitie(int n) {
  if (n % 2) return echec(Erreur::non_pris_en_charge("impair"));
  return n / 2;
}

// ESSAYER yields the value or leaves quart with the error: 8 gives 4, then 2.
ResultatV<int> quart(int n) {
  int m = ESSAYER(moitie(n));
  return ESSAYER(moitie(m));
}

TEST(Resultat, EssayerRemonteLErreur) {
  EXPECT_EQ(quart(8).valeur(), 2);
  // 6 halves to 3, so the failure comes from the second call.
  auto r = quart(6);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()), "non pris en charge : impair");
}

}  // namespace
}  // namespace vireol
