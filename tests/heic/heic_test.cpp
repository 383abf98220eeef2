/*
 * Checks the HEIC writer byte by byte, using tiny made-up HEVC streams in place of a real encoder.
 * The hex text of a stream goes through parametres_hevc to become an ImageHevc, and assembler_heic
 * wraps one or two of those into a file that is compared with boxes written out by hand. The table
 * test instead walks the produced boxes with small readers, so it can check single properties over
 * many sizes. The last tests run ecrire_heic end to end with a fake program runner, and look at
 * both the result and what is left in the directory.
 */
#include "moteurs/images/heic.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "commun/fixtures.hpp"
#include "heic/octets.hpp"

namespace vireol {
namespace {

using tests::en_hex;
using tests::hex;

// A made-up colour stream (VPS, SPS, PPS, one slice) and its "hvcC" box.
const char* const flux_couleur =
    "00000001 40010c 00000001 4201 0102030405060708090a0b0c0d 00000001 4401c1 000001 2601aabb";
// Same parameter sets as the colour stream, but a slice of 3 bytes instead of 4, so the two items
// have different lengths and a swap would show.
const char* const flux_alpha =
    "00000001 40010c 00000001 4201 0102030405060708090a0b0c0d 00000001 4401c1 000001 2601cc";
// Expected "hvcC" box, 0x43 = 67 bytes: 8 of header, 23 of fixed fields, then arrays of 8, 20 and
// 8 bytes for VPS, SPS and PPS. The bytes 02 to 0d after the version are copied from the SPS,
// starting at its fourth byte. Only the chroma byte depends on the argument: its low bits are 1
// for 4:2:0 colour and 0 for monochrome alpha.
std::string hvcc(bool alpha) {
  return std::string("00000043 68766343 01 0203040506070809 0a0b0c0d f000 fc ") +
         (alpha ? "fc" : "fd") +
         " f8 f8 0000 0f 03 a0 0001 0003 40010c"
         " a1 0001 000f 4201 0102030405060708090a0b0c0d a2 0001 0003 4401c1";
}

ImageHevc image(const char* flux, bool alpha) {
  return parametres_hevc(hex(flux), alpha).valeur();
}

const char* const ftyp = "00000018 66747970 68656963 00000000 6d696631 68656963";
const char* const hdlr =
    "00000021 68646c72 00000000 00000000 70696374 00000000 00000000 00000000 00";
const char* const pitm = "0000000e 7069746d 00000000 0001";
const char* const infe_1 = "00000015 696e6665 02000000 0001 0000 68766331 00";
// The flags value 1 marks the alpha item as hidden, so readers do not show it as a picture of its
// own.
const char* const infe_2 = "00000015 696e6665 02000001 0002 0000 68766331 00";

// The offset in "iloc" counts from the start of the file: 24 bytes of "ftyp", 0x11d = 285 of
// "meta" and 8 of "mdat" header give 317 = 0x13d. Any change in the size of a box inside "meta"
// therefore moves this number as well as the enclosing sizes. The item is 8 bytes because the
// start code of the slice is replaced by a four-byte length.
TEST(EcrireHeic, OctetsDUneImagePaireOpaqueSansProfil) {
  auto fichier = assembler_heic(image(flux_couleur, false), nullptr, 64, 64, std::nullopt);
  ASSERT_TRUE(fichier.ok()) << afficher_erreur(fichier.erreur());
  const std::string attendu =
      std::string(ftyp) + "0000011d 6d657461 00000000" + hdlr + pitm +
      "0000001e 696c6f63 00000000 44 00 0001 | 0001 0000 0001 0000013d 00000008"
      "00000023 69696e66 00000000 0001" + infe_1 +
      "000000a1 69707270 | 00000082 6970636f" + hvcc(false) +
      "00000014 69737065 00000000 00000040 00000040"
      "00000013 636f6c72 6e636c78 0001 000d 0001 80"
      "00000010 70697869 00000000 03 080808"
      "00000017 69706d61 00000000 00000001 | 0001 04 81020304"
      "00000010 6d646174 00000004 2601aabb";
  // Spaces and bars in the expected text only group the digits. Both sides go through en_hex so
  // that a mismatch prints as readable hex.
  EXPECT_EQ(en_hex(fichier.valeur()), en_hex(hex(attendu)));
}

// Odd sides are coded one larger, 34x18 for 33x17, and "clap" crops back to 33x17 with a centre
// offset of (33 - 34) / 2 = -1/2 on each axis. With a profile, the "nclx" colour codes become 2
// and 2, meaning unspecified, and a second "colr" box carries the profile. The alpha item starts
// right after the colour one, at 0x234 + 8 = 0x23c, and "iref" links item 2 to item 1.
TEST(EcrireHeic, OctetsDUneImageImpaireAvecAlphaEtProfil) {
  auto alpha = image(flux_alpha, true);
  auto fichier =
      assembler_heic(image(flux_couleur, false), &alpha, 33, 17, Octets{'I', 'C', 'C', '!'});
  ASSERT_TRUE(fichier.ok()) << afficher_erreur(fichier.erreur());
  const std::string attendu =
      std::string(ftyp) + "00000214 6d657461 00000000" + hdlr + pitm +
      "0000002c 696c6f63 00000000 44 00 0002 | 0001 0000 0001 00000234 00000008"
      "| 0002 0000 0001 0000023c 00000007"
      "00000038 69696e66 00000000 0002" + infe_1 + infe_2 +
      "0000001a 69726566 00000000 | 0000000e 6175786c 0002 0001 0001"
      "0000015b 69707270 | 00000132 6970636f" + hvcc(false) +
      "00000014 69737065 00000000 00000022 00000012"
      "00000013 636f6c72 6e636c78 0002 0002 0001 80"
      "00000010 70697869 00000000 03 080808"
      "00000010 636f6c72 70726f66 49434321"
      "00000028 636c6170 00000021 00000001 00000011 00000001 ffffffff 00000002 ffffffff 00000002" +
      hvcc(true) +
      "0000000e 70697869 00000000 01 08"
      "00000027 61757843 00000000 75726e3a6d706567 3a686576633a3230 31353a6175786964 3a31 00"
      "00000021 69706d61 00000000 00000002 | 0001 06 81 02 03 04 05 86 | 0002 05 87 02 08 89 86"
      "00000017 6d646174 00000004 2601aabb 00000003 2601cc";
  EXPECT_EQ(en_hex(fichier.valeur()), en_hex(hex(attendu)));
}

// Boxes of a buffer: type and payload.
std::vector<std::pair<std::string, Octets>> enfants(std::span<const uint8_t> o) {
  std::vector<std::pair<std::string, Octets>> boites;
  for (size_t i = 0; i + 8 <= o.size();) {
    uint32_t taille = uint32_t(o[i]) << 24 | uint32_t(o[i + 1]) << 16 | uint32_t(o[i + 2]) << 8 |
                      o[i + 3];
    // A size under 8 cannot cover the header, and a size of 0 would keep the loop in place
    // forever. On this or on a box running past the end, the boxes read so far are returned.
    if (taille < 8 || i + taille > o.size()) break;
    boites.emplace_back(std::string(o.begin() + i + 4, o.begin() + i + 8),
                        Octets(o.begin() + i + 8, o.begin() + i + taille));
    i += taille;
  }
  return boites;
}

// Payload of the first box of that type, without its first saut bytes; 4 skips the version and
// flags of a full box. A missing box and an empty payload both give an empty result. The payload
// must hold at least saut bytes.
Octets enfant(std::span<const uint8_t> o, const std::string& type, size_t saut = 0) {
  for (auto& [t, charge] : enfants(o))
    if (t == type) return Octets(charge.begin() + saut, charge.end());
  return {};
}

TEST(EcrireHeic, ProprietesEtAssociationsSelonLeCas) {
  struct Cas {
    uint32_t l, h;
    bool alpha, icc;
    std::vector<std::string> types;  // the property boxes
    std::string ipma;                // its payload after version and flags
    std::string ispe, clap;
  };
  const std::string couleur = "hvcC ispe colr pixi";
  const std::string alpha = " hvcC pixi auxC";
  const std::string clap_1 = "00000041 00000001 00000040 00000001 ffffffff 00000002 00000000 00000002";
  // In "ipma", each association byte is a 1-based index into "ipco", with 0x80 added when the
  // property is essential. For 65x64 with alpha, "ipco" holds hvcC, ispe, colr, pixi, clap, hvcC,
  // pixi, auxC. The alpha item lists 86 02 07 88 85: its own hvcC, pixi and auxC, plus the ispe
  // and clap shared with the colour item. An added profile or crop shifts every later index.
  const Cas cas[] = {
      {64, 64, false, false, {"hvcC", "ispe", "colr", "pixi"}, "00000001 0001 04 81020304",
       "00000040 00000040", ""},
      {64, 64, false, true, {"hvcC", "ispe", "colr", "pixi", "colr"},
       "00000001 0001 05 8102030405", "00000040 00000040", ""},
      {65, 64, false, false, {"hvcC", "ispe", "colr", "pixi", "clap"},
       "00000001 0001 05 8102030485", "00000042 00000040", clap_1},
      {64, 64, true, false, {"hvcC", "ispe", "colr", "pixi", "hvcC", "pixi", "auxC"},
       "00000002 0001 04 81020304 0002 04 85020687", "00000040 00000040", ""},
      {64, 64, true, true, {"hvcC", "ispe", "colr", "pixi", "colr", "hvcC", "pixi", "auxC"},
       "00000002 0001 05 8102030405 0002 04 86020788", "00000040 00000040", ""},
      {65, 64, true, false, {"hvcC", "ispe", "colr", "pixi", "clap", "hvcC", "pixi", "auxC"},
       "00000002 0001 05 8102030485 0002 05 8602078885", "00000042 00000040", clap_1},
      // 1×1: the coded picture is 16×16 and "clap" crops 15 columns and 15 rows.
      {1, 1, false, false, {"hvcC", "ispe", "colr", "pixi", "clap"},
       "00000001 0001 05 8102030485", "00000010 00000010",
       "00000001 00000001 00000001 00000001 fffffff1 00000002 fffffff1 00000002"},
      {3, 40, true, true,
       {"hvcC", "ispe", "colr", "pixi", "colr", "clap", "hvcC", "pixi", "auxC"},
       "00000002 0001 06 810203040586 0002 05 8702088986", "00000010 00000028",
       "00000003 00000001 00000028 00000001 fffffff3 00000002 00000000 00000002"},
  };
  auto image_alpha = image(flux_alpha, true);
  for (const auto& c : cas) {
    std::string nom = std::to_string(c.l) + "x" + std::to_string(c.h) + (c.alpha ? " alpha" : "") +
                      (c.icc ? " icc" : "");
    auto fichier = assembler_heic(image(flux_couleur, false), c.alpha ? &image_alpha : nullptr,
                                  c.l, c.h, c.icc ? std::optional<Octets>(Octets{1, 2}) : std::nullopt);
    ASSERT_TRUE(fichier.ok()) << nom;
    auto meta = enfant(fichier.valeur(), "meta", 4);
    auto iprp = enfant(meta, "iprp");
    std::vector<std::string> types;
    // The range is a temporary vector of copies, so the inner "ipco" buffer may die before the
    // loop body runs.
    for (auto& [t, _] : enfants(enfant(iprp, "ipco"))) types.push_back(t);
    EXPECT_EQ(types, c.types) << nom;
    EXPECT_EQ(en_hex(enfant(iprp, "ipma", 4)), en_hex(hex(c.ipma))) << nom;
    EXPECT_EQ(en_hex(enfant(enfant(iprp, "ipco"), "ispe", 4)), en_hex(hex(c.ispe))) << nom;
    EXPECT_EQ(en_hex(enfant(enfant(iprp, "ipco"), "clap")), en_hex(hex(c.clap))) << nom;
    EXPECT_EQ(enfant(meta, "iref").empty(), !c.alpha) << nom;
    // The first two bytes after version and flags are the item count, hence four hex digits.
    EXPECT_EQ(en_hex(enfant(meta, "iinf", 4)).substr(0, 4), c.alpha ? "0002" : "0001") << nom;
  }
}

TEST(BoiteMeta, DecalageOuLongueurAuDelaDe32BitsRefuse) {
  PartiesMeta parties;
  // The first item holds 32 bytes, and 0xFFFFFFF0 + 32 exceeds 0xFFFFFFFF, the largest offset a
  // four-byte "iloc" field can store.
  std::vector<ElementHeic> elements{{1, {}, Octets(32), {}}, {2, {}, Octets(8), {}}};
  // The second item would start past 4 GiB.
  auto r = boite_meta(parties, elements, 0xFFFFFFF0u);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.erreur().est_non_pris_en_charge());
  // Up to the limit all is well.
  elements.pop_back();
  // The remaining item starts below the limit and is accepted although its data ends beyond it:
  // the offset and the length each have to fit, not their sum.
  EXPECT_TRUE(boite_meta(parties, elements, 0xFFFFFFF0u).ok());
  // Rounding this odd side up to even would overflow 32 bits, while 0xFFFFFFFE is already even and
  // comes back unchanged.
  EXPECT_FALSE(cote_code(0xFFFFFFFFu).ok());
  EXPECT_FALSE(cote_code(0).ok());
  EXPECT_EQ(cote_code(0xFFFFFFFEu).valeur(), 0xFFFFFFFEu);
}

// A runner that plays FFmpeg with the made-up streams (grey for the alpha picture).
LanceurProgramme faux_ffmpeg(std::vector<std::string>* filtres = nullptr) {
  // The pointer is captured by value, so the vector must outlive the returned runner. Null means
  // the filters are not recorded.
  return [filtres](NumeroTache, std::string_view, const std::vector<std::string>& args,
                   const Portee&) -> ResultatV<Capture> {
    // The filter is found by its position in the argument list and the output path by being last;
    // reordering the arguments in ecrire_heic breaks this fake.
    bool gris = args[7].ends_with("format=gray");
    if (filtres) filtres->push_back(args[7]);
    auto flux = hex(gris ? flux_alpha : flux_couleur);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // runner reports success.
    std::ofstream(args.back(), std::ios::binary)
        .write(reinterpret_cast<const char*>(flux.data()), std::streamsize(flux.size()));
    return Capture{};
  };
}

TEST(EcrireHeic, EcritLeFichierEtNeLaisseAucunFlux) {
  tests::DossierTemporaire dossier;
  auto png = dossier.ecrire("image.png", "");
  auto alpha = dossier.ecrire("alpha.png", "");
  std::vector<std::string> filtres;
  auto r = ecrire_heic(hors_tache, png, 33, 17, alpha, Octets{'I', 'C', 'C', '!'},
                       dossier / "sortie.heic", faux_ffmpeg(&filtres));
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  // One run per picture, colour first and alpha second. The input files can be empty since the
  // fake runner never opens them.
  ASSERT_EQ(filtres.size(), 2u);
  EXPECT_TRUE(filtres[1].ends_with("format=gray"));
  auto image_alpha = image(flux_alpha, true);
  auto attendu =
      assembler_heic(image(flux_couleur, false), &image_alpha, 33, 17, Octets{'I', 'C', 'C', '!'});
  auto ecrit = tests::lire_fichier(dossier / "sortie.heic");
  EXPECT_EQ(Octets(ecrit.begin(), ecrit.end()), attendu.valeur());
  // An exact listing, so a leftover intermediate stream in this directory fails the test.
  EXPECT_EQ(dossier.entrees(), (std::vector<std::string>{"alpha.png", "image.png", "sortie.heic"}));
}

TEST(EcrireHeic, EchecsSansFichierEcrit) {
  tests::DossierTemporaire dossier;
  auto png = dossier.ecrire("image.png", "");
  auto alpha = dossier.ecrire("alpha.png", "");
  // The alpha picture fails to encode: its error, and no output.
  auto ffmpeg = faux_ffmpeg();
  // Colour runs are passed on to the working fake, so only the alpha run fails, and its error must
  // come back unchanged.
  auto r = ecrire_heic(
      hors_tache, png, 16, 16, alpha, std::nullopt, dossier / "sortie.heic",
      [&](NumeroTache t, std::string_view n, const std::vector<std::string>& a,
          const Portee& p) -> ResultatV<Capture> {
        if (a[7].ends_with("format=gray")) return echec(Erreur::echec("ffmpeg", "mauvais", 1));
        return ffmpeg(t, n, a, p);
      });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), Erreur::echec("ffmpeg", "mauvais", 1));
  // A stream without picture.
  r = ecrire_heic(
      hors_tache, png, 16, 16, std::nullopt, std::nullopt, dossier / "sortie.heic",
      [](NumeroTache, std::string_view, const std::vector<std::string>& a,
         const Portee&) -> ResultatV<Capture> {
        // The explicit length is needed because the text begins with zero bytes. It is a start
        // code and the two header bytes of a VPS, with no SPS, PPS or slice after it.
        std::ofstream(a.back()) << std::string("\0\0\1\x40\x01", 5);
        return Capture{};
      });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()), "non pris en charge : flux HEVC sans VPS, SPS ou PPS");
  EXPECT_EQ(dossier.entrees(), (std::vector<std::string>{"alpha.png", "image.png"}));
  // An output that cannot be written: Io.
  r = ecrire_heic(hors_tache, png, 16, 16, std::nullopt, std::nullopt,
                  dossier / "absent" / "sortie.heic", faux_ffmpeg());
  // The directory "absent" is never created, and the fake runner reports success whether or not
  // its write worked, so the error has to come from ecrire_heic's own file access.
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.erreur().est_io());
}

}  // namespace
}  // namespace vireol
