/*
 * Checks the path from an HEVC byte stream to the pieces a HEIC file stores, and the FFmpeg call
 * that produces such a stream. Made-up streams written in hexadecimal go through decouper_nal,
 * which cuts them at start codes, and parametres_hevc, which returns an hvcC box and the slices
 * with length prefixes. The text built by filtre_hevc is checked alone, then expected among the
 * arguments of encoder_hevc. FFmpeg itself does not run here: a substitute runner records its
 * arguments and writes the file that encoder_hevc reads and deletes.
 */
#include "moteurs/images/hevc.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "commun/fixtures.hpp"
#include "heic/octets.hpp"

namespace vireol {
namespace {

using tests::en_hex;
using tests::hex;

// Overload for the spans decouper_nal returns. tests::en_hex takes a vector, hence the copy of
// each span; an empty unit becomes "" and still counts in the comparison.
std::vector<std::string> en_hex(const std::vector<std::span<const uint8_t>>& unites) {
  std::vector<std::string> textes;
  for (auto u : unites) textes.push_back(tests::en_hex(Octets(u.begin(), u.end())));
  return textes;
}

TEST(DecouperNal, Table) {
  struct Cas {
    const char* nom;
    const char* flux;
    std::vector<std::string> unites;
  };
  // A four-byte code is a three-byte code after one more zero, and that zero lands at the end of
  // the unit before it: 4001aa 00 000001 must still give 4001aa. A NAL unit cannot end in a zero
  // byte, so cutting final zeros loses nothing.
  const Cas cas[] = {
      {"codes de trois octets", "000001 4001aa 000001 4201bb", {"4001aa", "4201bb"}},
      {"codes de quatre octets, sans zéro final", "00000001 4001aa 00000001 4201bb",
       {"4001aa", "4201bb"}},
      {"octets avant le premier code ignorés", "1234 000001 26 01", {"2601"}},
      {"zéros de fin coupés", "000001 2601ff0000 000001 44", {"2601ff", "44"}},
      {"unité vide entre deux codes", "000001 000001 40", {"", "40"}},
      {"unité faite de zéros", "000001 0000", {""}},
      {"code en fin de flux", "000001 40 000001", {"40", ""}},
      // The new unit's first bytes are examined again: 00 00 01 00 00 01 gives an empty unit.
      {"codes qui se chevauchent", "000001 0000 01 42", {"", "42"}},
      {"sans code de début", "4001aa", {}},
      {"flux vide", "", {}},
  };
  for (const auto& c : cas) {
    // The spans point into this buffer without owning it, so it needs a name that outlives the
    // comparison.
    auto flux = hex(c.flux);
    EXPECT_EQ(en_hex(decouper_nal(flux)), c.unites) << c.nom;
  }
}

// Parameter sets and slices of a made-up stream; the SPS's RBSP bytes 1 to 12 are 02 to 0d.
const char* const vps = "00000001 40010c";
// Bits 1 to 6 of a unit's first byte hold its type: 40 gives 32 (VPS), 42 gives 33 (SPS), 44 gives
// 34 (PPS) and 26 gives 19 (an IDR slice).
const char* const sps = "00000001 4201 0102030405060708090a0b0c0d";
const char* const pps = "00000001 4401c1";
const char* const tranche = "000001 2601aabb";

// Version 01, the twelve SPS bytes 02 to 0d, the remaining fixed fields, then 03 arrays. An array
// opens with 0x80 plus the unit type (a0 is 0x80 + 32), a two-byte count and a two-byte length;
// the SPS length 000f is 2 header bytes plus 13.
const char* const record_couleur =
    "01 0203040506070809 0a0b0c0d f000 fc fd f8 f8 0000 0f 03"
    " a0 0001 0003 40010c"
    " a1 0001 000f 4201 0102030405060708090a0b0c0d"
    " a2 0001 0003 4401c1";

TEST(ParametresHevc, EnregistrementEtDonnees) {
  auto flux = hex(std::string(vps) + sps + pps + tranche);
  auto r = parametres_hevc(flux, false);
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  // The box size 0x43 is 67: 8 bytes of size and type, 23 fixed bytes, and arrays of 8, 20 and 8
  // bytes.
  EXPECT_EQ(en_hex(r.valeur().hvcc),
            en_hex(hex(std::string("00000043 68766343") + record_couleur)));
  // A four-byte big-endian length takes the place of the start code.
  EXPECT_EQ(en_hex(r.valeur().donnees_codees), "000000042601aabb");

  // Alpha: only the chroma byte changes.
  auto alpha = parametres_hevc(flux, true);
  ASSERT_TRUE(alpha.ok());
  auto attendu = hex(std::string("00000043 68766343") + record_couleur);
  // Skips the 8-byte box header to reach byte 16 of the record. Its six high bits are set and the
  // two low ones give the chroma format: fd is 1 (4:2:0), fc is 0 (monochrome).
  attendu[8 + 16] = 0xfc;
  EXPECT_EQ(en_hex(alpha.valeur().hvcc), en_hex(attendu));
}

TEST(ParametresHevc, UnitesAutresQueLesTranchesIgnorees) {
  auto simple = parametres_hevc(hex(std::string(vps) + sps + pps + tranche), false);
  // An access unit delimiter (35) and an SEI (39) before the parameter sets, a second PPS, an
  // SEI suffix (40) after the slice, an empty unit, and a second slice.
  auto charge = parametres_hevc(
      hex(std::string("00000001 460150 00000001 4e01 0501ff80") + vps + sps + pps +
          "000001 4401ee" + tranche + "000001 5001aa 000001 000001 0201cd"),
      false);
  ASSERT_TRUE(simple.ok() && charge.ok());
  // Equal records mean the first PPS was kept and 4401ee dropped, along with the delimiter and
  // both SEI units.
  EXPECT_EQ(simple.valeur().hvcc, charge.valeur().hvcc);
  EXPECT_EQ(en_hex(charge.valeur().donnees_codees), en_hex(hex("000000042601aabb 000000030201cd")));
}

TEST(ParametresHevc, PreventionDEmulationRetireeDuSeulEnregistrement) {
  // 00 00 03 00 in the profile bytes: the record holds 00 00 00, the SPS array keeps the 03.
  const std::string sps_emule = "00000001 4201 01 0000 03 00 0102030405060708 09";
  auto r = parametres_hevc(hex(std::string(vps) + sps_emule + pps + tranche), false);
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  const auto& h = r.valeur().hvcc;
  // Offset 9 passes the 8-byte box header and the version byte, so these are the twelve profile
  // bytes with the 03 taken out.
  EXPECT_EQ(en_hex(Octets(h.begin() + 9, h.begin() + 21)), "000000010203040506070809");
  // The length 0010 counts 16 bytes, the 03 included: the array holds the unit as it came.
  EXPECT_NE(en_hex(h).find("a10001001042010100000300010203040506070809a2"), std::string::npos)
      << en_hex(h);
  // After a dropped 03 the zero count restarts from the byte taken: 00 00 03 00 00 03 drops both.
  auto deux = parametres_hevc(
      hex(std::string(vps) + "00000001 4201 01 0000 03 0000 03 01 02030405060708 ff" + pps +
          tranche),
      false);
  ASSERT_TRUE(deux.ok()) << afficher_erreur(deux.erreur());
  // The unescaped SPS reads 01 00 00 00 00 01 02 and so on; its first byte is not part of the
  // twelve compared, nor is the final ff.
  EXPECT_EQ(en_hex(Octets(deux.valeur().hvcc.begin() + 9, deux.valeur().hvcc.begin() + 21)),
            "000000000102030405060708");
}

TEST(ParametresHevc, Erreurs) {
  struct Cas {
    std::string flux;
    std::string message;
  };
  const std::string sans_vps = "flux HEVC sans VPS, SPS ou PPS";
  // The first three cases each drop one parameter set and share one message. An SPS needs 13
  // unescaped bytes after its 2 header bytes: 0a0b0c after nine bytes makes 12, and 0000 03 after
  // nine makes 11 once the 03 is dropped.
  const Cas cas[] = {
      {std::string(sps) + pps + tranche, sans_vps},
      {std::string(vps) + pps + tranche, sans_vps},
      {std::string(vps) + sps + tranche, sans_vps},
      {std::string(vps) + sps + pps, "flux HEVC sans image"},
      {std::string(vps) + "00000001 4201 010203040506070809 0a0b0c" + pps + tranche,
       "SPS HEVC trop court"},
      {std::string(vps) + "00000001 42" + pps + tranche, "SPS HEVC trop court"},
      // An emulation prevention byte as the SPS's last byte ends the scan.
      {std::string(vps) + "00000001 4201 010203040506070809 0000 03" + pps + tranche,
       "SPS HEVC trop court"},
  };
  for (const auto& c : cas) {
    auto r = parametres_hevc(hex(c.flux), false);
    ASSERT_FALSE(r.ok()) << c.flux;
    EXPECT_EQ(r.erreur(), Erreur::non_pris_en_charge(c.message)) << c.flux;
  }
}

TEST(ParametresHevc, EnsembleDeParametresTropLongRefuse) {
  // A 16-bit length in the record: a PPS of 70,000 bytes must not wrap around.
  auto flux = hex(std::string(vps) + sps + "00000001 4401");
  // The filler has no zero, so it can neither form a start code nor be trimmed. With its header
  // the PPS has 70,002 bytes, which 16 bits would record as 4,466.
  flux.insert(flux.end(), 70000, 0x55);
  auto suite = hex(tranche);
  flux.insert(flux.end(), suite.begin(), suite.end());
  auto r = parametres_hevc(flux, false);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.erreur().est_non_pris_en_charge());
}

TEST(FiltreHevc, RemplissageSelonLaTaille) {
  struct Cas {
    uint32_t l, h;
    bool alpha;
    std::string attendu;
  };
  const std::string couleur = "scale=out_color_matrix=bt709:out_range=full,format=yuv420p";
  // The fill on the right and at the bottom must equal what pad added, or a band of the pad colour
  // would remain. For 101x7, the first step gives 102x14 (1 column, 7 rows) and the second 102x16
  // (no column, 2 rows).
  const Cas cas[] = {
      {64, 64, false,
       "pad=ceil(iw/2)*2:ceil(ih/2)*2,fillborders=right=0:bottom=0:mode=smear," + couleur},
      {65, 63, false,
       "pad=ceil(iw/2)*2:ceil(ih/2)*2,fillborders=right=1:bottom=1:mode=smear," + couleur},
      {64, 17, true,
       "pad=ceil(iw/2)*2:ceil(ih/2)*2,fillborders=right=0:bottom=1:mode=smear,format=gray"},
      // Under 16 pixels the picture grows in steps that at most double a side.
      {1, 1, false,
       "pad=2:2,fillborders=right=1:bottom=1:mode=smear,"
       "pad=4:4,fillborders=right=2:bottom=2:mode=smear,"
       "pad=8:8,fillborders=right=4:bottom=4:mode=smear,"
       "pad=16:16,fillborders=right=8:bottom=8:mode=smear," + couleur},
      {11, 300, true,
       "pad=16:300,fillborders=right=5:bottom=0:mode=smear,format=gray"},
      {101, 7, true,
       "pad=102:14,fillborders=right=1:bottom=7:mode=smear,"
       "pad=102:16,fillborders=right=0:bottom=2:mode=smear,format=gray"},
  };
  for (const auto& c : cas) EXPECT_EQ(filtre_hevc(c.l, c.h, c.alpha), c.attendu) << c.l << "x" << c.h;
}

// A runner that plays FFmpeg: writes `contenu` to the output path (the last argument).
struct FauxFfmpeg {
  // The explicit length is needed because the text starts with NUL bytes, where a plain C string
  // would end.
  std::string contenu = std::string("\0\0\1\x40\x01", 5);
  // Returned after the file is written, so an error set here imitates a run that fails but leaves
  // output behind.
  ResultatV<Capture> resultat = Capture{};
  std::vector<std::string> arguments;
  Portee portee;

  // The lambda captures this: the object must outlive the runner, and the tests read the recorded
  // arguments from it afterwards.
  LanceurProgramme lanceur() {
    return [this](NumeroTache, std::string_view nom, const std::vector<std::string>& args,
                  const Portee& p) -> ResultatV<Capture> {
      EXPECT_EQ(nom, "ffmpeg");
      arguments = args;
      portee = p;
      // The temporary stream is closed at the end of this statement, so the bytes are on disk
      // before the caller reads them.
      std::ofstream(args.back(), std::ios::binary) << contenu;
      return resultat;
    };
  }
};

TEST(EncoderHevc, ArgumentsEtFluxLuPuisSupprime) {
  tests::DossierTemporaire dossier;
  auto png = dossier.ecrire("image.png", "png");
  FauxFfmpeg ffmpeg;
  auto r = encoder_hevc(hors_tache, png, 65, 64, false, ffmpeg.lanceur());
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_EQ(std::string(r.valeur().begin(), r.valeur().end()), ffmpeg.contenu);
  // The exact order matters: options before -i apply to the input, those after it to the output,
  // and the output path comes last. The "file:" prefix keeps a colon in the path from being read
  // as a protocol.
  const std::vector<std::string> attendus{
      "-hide_banner", "-v", "error", "-y", "-i", "file:" + png.string(), "-vf",
      filtre_hevc(65, 64, false), "-color_range", "pc", "-colorspace", "bt709",
      "-color_primaries", "bt709", "-color_trc", "iec61966-2-1", "-c:v", "libx265", "-crf", "22",
      "-x265-params", "log-level=error", "-frames:v", "1", "-f", "hevc",
      (dossier / "image.265").string()};
  EXPECT_EQ(ffmpeg.arguments, attendus);
  // It reads the picture and writes the stream, named as its arguments name it.
  EXPECT_EQ(ffmpeg.portee.lectures, std::vector<std::filesystem::path>{png});
  EXPECT_EQ(ffmpeg.portee.sorties, std::vector<std::filesystem::path>{dossier / "image.265"});
  // The stream was returned in memory, and image.265 is gone.
  EXPECT_EQ(dossier.entrees(), std::vector<std::string>{"image.png"});
}

TEST(EncoderHevc, EchecsEtFluxJamaisLaisse) {
  tests::DossierTemporaire dossier;
  auto png = dossier.ecrire("image.png", "png");
  {
    // FFmpeg fails after writing part of its output: its error is returned, the file removed.
    FauxFfmpeg ffmpeg;
    ffmpeg.resultat = echec(Erreur::echec("ffmpeg", "x265 [error]", 1));
    auto r = encoder_hevc(hors_tache, png, 8, 8, true, ffmpeg.lanceur());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur(), Erreur::echec("ffmpeg", "x265 [error]", 1));
  }
  {
    // FFmpeg missing.
    auto r = encoder_hevc(hors_tache, png, 8, 8, true,
                          [](NumeroTache, auto, const auto&, const auto&) -> ResultatV<Capture> {
                            return echec(Erreur::manquant("ffmpeg"));
                          });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(afficher_erreur(r.erreur()), "FFmpeg manquant");
  }
  {
    // A run that succeeds without writing the stream: Io.
    auto r =
        encoder_hevc(hors_tache, png, 8, 8, true,
                     [](NumeroTache, auto, const auto&, const auto&) -> ResultatV<Capture> {
                       return Capture{};
                     });
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.erreur().est_io());
  }
  // The three failures share the folder, so one listing covers them all.
  EXPECT_EQ(dossier.entrees(), std::vector<std::string>{"image.png"});
}

TEST(EncoderHevc, UnPngAuSuffixeDuFluxResteIntact) {
  tests::DossierTemporaire dossier;
  auto png = dossier.ecrire("image.265", "png");
  FauxFfmpeg ffmpeg;
  auto r = encoder_hevc(hors_tache, png, 16, 16, false, ffmpeg.lanceur());
  ASSERT_TRUE(r.ok());
  // The suffix is added, not substituted: replacing it would give image.265 again, and -y would
  // let FFmpeg overwrite its own input, which would then be deleted as the stream.
  EXPECT_EQ(ffmpeg.arguments.back(), (dossier / "image.265.265").string());
  EXPECT_EQ(tests::lire_fichier(png), "png");
  EXPECT_EQ(dossier.entrees(), std::vector<std::string>{"image.265"});
}

}  // namespace
}  // namespace vireol
