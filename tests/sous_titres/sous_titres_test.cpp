/*
 * Exercises the subtitle code from its small helpers up to whole files, comparing exact results.
 * Time parsing, tag stripping, escaping and 8-bit decoding are checked alone; then whole texts go
 * through the reader and the writer for a named target, "srt", "vtt" or "txt". The last test works
 * on real files in a temporary folder and also checks what is left on disk.
 */
#include "moteurs/sous_titres/sous_titres.hpp"

#include <gtest/gtest.h>

#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"

namespace vireol {
namespace {

// A refusal comes back as its displayed message, so one string comparison covers both success and
// failure.
std::string convertir(std::string_view source, std::string_view cible) {
  auto r = ecrire_sous_titres(lire_sous_titres(source), cible);
  return r.ok() ? r.valeur() : afficher_erreur(r.erreur());
}

TEST(SousTitres, LireTemps) {
  struct Cas {
    std::string texte;
    std::optional<uint64_t> ms;
  };
  // Two fields mean minutes and seconds, so 01:02.25 is 62000 + 250 ms. The fraction is read as
  // decimals: ",5" is 500 ms, not 5. Fields above 59 are accepted and added up, while a lone
  // number or four fields give no value.
  const Cas cas[] = {
      {"00:00:01,5", 1500},
      {"01:02.25", 62250},
      {"1:00:00.000", 3600000},
      {" 00:00:01.000 align:start line:0", 1000},
      {"0:75:99", 75 * 60000 + 99000},
      {"00:00:01,1234", 1123},
      {"+1:+2", 62000},
      {"00:00:0x,000", std::nullopt},
      {"-1:00", std::nullopt},
      {"1:2:3:4", std::nullopt},
      {"12", std::nullopt},
      {"", std::nullopt},
      {"99999999999999999:00:00", std::nullopt},  // overflow is refused, not wrapped
  };
  for (const auto& c : cas) EXPECT_EQ(lire_temps(c.texte), c.ms) << c.texte;
  // 360000000 ms is exactly 100 hours: the hours field widens to three digits instead of wrapping.
  EXPECT_EQ(formater_temps(360000000, ','), "100:00:00,000");
  EXPECT_EQ(formater_temps(62250, '.'), "00:01:02.250");
}

TEST(SousTitres, LignesNettoyees) {
  // Matching is narrow: the uppercase tag, the braces without a backslash and the unclosed "<i"
  // all stay as text.
  EXPECT_EQ(nettoyer_balises("<font color=\"red\">Hi</font> <B>x</B> {\\an8}{k} <i"),
            "Hi <B>x</B> {k} <i");
  EXPECT_EQ(echapper_vtt("Hi & <i>bye</i> <b a> a<b"), "Hi &amp; <i>bye</i> &lt;b a> a&lt;b");
  // Decoding is a single pass: "&amp;lt;" yields "&lt;" and must not go on to become "<". Numeric
  // references are left as written.
  EXPECT_EQ(decoder_entites("&lt;&amp;lt;&nbsp;&#65;"), "<&lt;\u00A0&#65;");
  EXPECT_EQ(decoder_windows_1252("\xE9\x80\x81"), "é€\u0081");
}

// The text with a byte-order mark in UTF-16 (largeur 2, pairs of surrogates beyond the first
// plane) or UTF-32 (largeur 4), in either byte order.
std::string encoder_unicode(const std::u32string& texte, size_t largeur, bool gros_boutiste) {
  std::string o;
  auto ecrire = [&](uint32_t u) {
    for (size_t i = 0; i < largeur; ++i)
      o += static_cast<char>((u >> (8 * (gros_boutiste ? largeur - 1 - i : i))) & 0xFF);
  };
  // The mark goes through the same lambda as the text, so its bytes show the order used: FF FE for
  // little-endian UTF-16, FE FF for big-endian.
  ecrire(0xFEFF);
  for (char32_t c : texte) {
    // U+1F3AC, for example, leaves 0xF3AC after the subtraction, which splits into D83C and DFAC.
    if (largeur == 2 && c > 0xFFFF) {
      ecrire(0xD800 + ((c - 0x10000) >> 10));
      ecrire(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      ecrire(c);
    }
  }
  return o;
}

// A mark names UTF-8, UTF-16 or UTF-32; 8-bit text that is not UTF-8 is read in the encoding
// its bytes point to.
TEST(SousTitres, EncodagesReconnus) {
  const std::u32string srt = U"1\r\n00:00:01,000 --> 00:00:02,000\r\nBenim adım Abaddon 🎬\r\n";
  const std::string attendu = "Benim adım Abaddon 🎬\n";
  struct Cas {
    std::string nom, octets, attendu;
  };
  // The last three cases carry no mark, so only the bytes can decide: 0xFD is ı in ISO-8859-9 but
  // ý in windows-1252.
  const Cas cas[] = {
      {"UTF-16 LE", encoder_unicode(srt, 2, false), attendu},
      {"UTF-16 BE", encoder_unicode(srt, 2, true), attendu},
      {"UTF-32 LE", encoder_unicode(srt, 4, false), attendu},
      {"UTF-32 BE", encoder_unicode(srt, 4, true), attendu},
      {"ISO-8859-9",
       "1\n00:00:01,000 --> 00:00:02,000\nBenim ad\xFDm Abaddon.\n\xDEimdi gitmeliyiz, "
       "\xE7ok ge\xE7 oldu.\n",
       "Benim adım Abaddon.\nŞimdi gitmeliyiz, çok geç oldu.\n"},
      {"windows-1251",
       "1\n00:00:01,000 --> 00:00:02,000\n\xCF\xF0\xE8\xE2\xE5\xF2, \xEA\xE0\xEA "
       "\xE4\xE5\xEB\xE0?\n\xD5\xEE\xF0\xEE\xF8\xEE.\n",
       "Привет, как дела?\nХорошо.\n"},
      {"windows-1252", "1\n00:00:01,000 --> 00:00:02,000\nLe caf\xE9 co\xFBte 3 \x80.\n",
       "Le café coûte 3 €.\n"},
  };
  for (const auto& c : cas) EXPECT_EQ(convertir(c.octets, "txt"), c.attendu) << c.nom;
}

TEST(SousTitres, SrtVersVttRenumeroteEtEchappe) {
  // Mixes CRLF, CR and LF after a UTF-8 mark. The cue with an unreadable time is dropped without
  // stopping the rest, and a time line with no blank line before it stays text of the current cue,
  // comma included.
  const std::string srt =
      "\xEF\xBB\xBF"
      "5\r\n00:00:01,000 --> 00:00:02,500\r\n<font color=\"x\">Hi</font> & <i>bye</i>\r\n\r\n"
      "9\r00:00:03,000 --> 00:00:04,000\r{\\an8}\rsuite\r\r"
      "12\n00:00:0x,000 --> 00:00:05,000\nillisible\n\n"
      "13\n00:00:06,000 --> 00:00:07,000\nun\n00:00:08,000 --> 00:00:09,000\ndeux\n";
  EXPECT_EQ(convertir(srt, "vtt"),
            "WEBVTT\n\n"
            "00:00:01.000 --> 00:00:02.500\nHi &amp; <i>bye</i>\n\n"
            "00:00:03.000 --> 00:00:04.000\n\nsuite\n\n"
            "00:00:06.000 --> 00:00:07.000\nun\n00:00:08,000 --> 00:00:09,000\ndeux\n");
  // Cues are renumbered from 1, whatever the source said (5 here), and "&" is not escaped in SRT.
  EXPECT_EQ(convertir(srt, "srt").substr(0, 40), "1\n00:00:01,000 --> 00:00:02,500\nHi & <i>");
}

TEST(SousTitres, VttVersSrtEtTexte) {
  const std::string vtt =
      "WEBVTT\n\nNOTE rien\n\nid\n00:01.000 --> 00:02.000 line:0\n&lt;<b>gras</b>&amp;\n\n"
      "00:03.000 --> 00:04.000\n<i>Hello</i> {\\an8}\ncaf\xE9\n";  // Latin-1 byte: whole file
  EXPECT_EQ(convertir(vtt, "srt"),
            "1\n00:00:01,000 --> 00:00:02,000\n<<b>gras</b>&\n\n"
            "2\n00:00:03,000 --> 00:00:04,000\n<i>Hello</i> \ncafé\n");
  // Plain text loses its tags, yet the "<" that came from "&lt;" survives. The space left after
  // Hello is trimmed here but kept in SRT.
  EXPECT_EQ(convertir(vtt, "txt"), "<gras&\nHello\ncafé\n");
  EXPECT_EQ(convertir(vtt, "ass"), "non pris en charge : sous-titres vers ass");
  EXPECT_TRUE(lire_sous_titres("WEBVTT\n\n").empty());
}

// Blank lines separate cues in SRT and WebVTT, so one written inside a cue would cut "deux" off at
// the next reading.
TEST(SousTitres, LignesBlanchesOtees) {
  // A line of spaces or of a no-break space is a blank line, in every target.
  const std::string srt = "1\n00:00:01,000 --> 00:00:02,000\nun\n   \n\u00A0\t\ndeux\n";
  struct Cas {
    std::string cible, attendu;
  };
  const Cas cas[] = {
      {"srt", "1\n00:00:01,000 --> 00:00:02,000\nun\ndeux\n"},
      {"vtt", "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nun\ndeux\n"},
      {"txt", "un\ndeux\n"},
  };
  for (const auto& c : cas) EXPECT_EQ(convertir(srt, c.cible), c.attendu) << c.cible;
}

}  // namespace
}  // namespace vireol

namespace vireol {
namespace {

TEST(SousTitres, ConversionDUnFichier) {
  tests::DossierTemporaire d;
  auto srt = d.ecrire("film.srt", "1\n00:00:01,000 --> 00:00:02,000\nBonjour\n");
  // Occupies the natural output name, which forces the numbered "film 2.vtt"; the old content must
  // remain untouched.
  d.ecrire("film.vtt", "déjà là");
  auto r = convertir_sous_titres(tests::HorsTache(), srt, "vtt");
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_EQ(r.valeur().at(0), d / "film 2.vtt");
  EXPECT_EQ(tests::lire_fichier(r.valeur()[0]),
            "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nBonjour\n");
  EXPECT_EQ(tests::lire_fichier(d / "film.vtt"), "déjà là");

  // A header without cues is an error when converting a file, though the reader itself just
  // returns an empty list.
  auto vide = d.ecrire("vide.vtt", "WEBVTT\n\n");
  auto e = convertir_sous_titres(tests::HorsTache(), vide, "srt");
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(afficher_erreur(e.erreur()),
            "non pris en charge : aucun sous-titre lisible dans " + vide.string());
  // The full listing proves that the failed conversion left no vide.srt or other stray file
  // behind.
  EXPECT_EQ(d.entrees(), (std::vector<std::string>{"film 2.vtt", "film.srt", "film.vtt", "vide.vtt"}));
}

}  // namespace
}  // namespace vireol
