/*
 * Checks jpeg_nettoye and webp_nettoye on byte strings built in memory, with no file and no
 * outside program. Small builders make JPEG segments, an EXIF block and WebP chunks. Each test
 * joins them into an input, passes it with a set of options, and mostly compares the whole result
 * with an expected string joined from the same pieces. A kept segment must therefore come out byte
 * for byte and in the right place, not merely be present.
 */
#include "moteurs/metadonnees/jpeg_webp.hpp"

#include <gtest/gtest.h>

#include "commun/fixtures.hpp"
#include "metadonnees/aides.hpp"

namespace vireol::metadonnees {
namespace {

namespace fs = std::filesystem;
using options::Modification;
using options::OptionsMetadonnees;
using tests::octets;
using tests::Octets;
using tests::operator+;
using namespace std::literals;

// Payloads with zero bytes are given as a string_view with an explicit length; a bare literal
// would stop at its first zero.
Octets seg(uint8_t marqueur, std::string_view charge) { return segment_jpeg(marqueur, octets(charge)); }

// An EXIF block holding a first tag, then the orientation.
Octets exif(bool gros, uint16_t orientation) {
  // 0x0112 gives 01 12 in big-endian order and 12 01 in little-endian.
  auto mot = [&](uint16_t v) {
    return gros ? Octets{uint8_t(v >> 8), uint8_t(v)} : Octets{uint8_t(v), uint8_t(v >> 8)};
  };
  // The two halves swap places with the byte order as well: 8 gives 00 00 00 08 or 08 00 00 00.
  auto long_mot = [&](uint32_t v) {
    return gros ? mot(uint16_t(v >> 16)) + mot(uint16_t(v)) : mot(uint16_t(v)) + mot(uint16_t(v >> 16));
  };
  // TIFF header: byte order mark, 42, then offset 8, so the directory starts right after these
  // eight bytes. It announces two entries.
  Octets tiff = octets(gros ? "MM" : "II") + mot(42) + long_mot(8) + mot(2);
  // A 12-byte entry of type 2 (text). Its four bytes fit in the value field, so no offset is
  // needed. Coming first, it makes the reader step over one entry to reach the orientation.
  tiff = tiff + mot(0x010F) + mot(2) + long_mot(4) + octets(std::string_view("Cam\0", 4));
  // Type 3 is a 16-bit value: it fills the first half of the four-byte field in either byte order,
  // and a zero word pads the rest.
  tiff = tiff + mot(0x0112) + mot(3) + long_mot(1) + mot(orientation) + mot(0);
  tiff = tiff + long_mot(0);
  return segment_jpeg(0xE1, octets(std::string_view("Exif\0\0", 6)) + tiff);
}

// The orientation segment the writer adds.
Octets orientation(uint8_t v) {
  // Big-endian whatever the order of the source block. The length 34 counts itself (2), the Exif
  // identifier (6), the TIFF header (8), the entry count (2), one entry (12) and the closing zero
  // offset (4).
  return Octets{0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 0x2A, 0, 0,
                0,    8,    0, 1,  0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, v, 0, 0, 0, 0, 0, 0};
}

const Octets soi{0xFF, 0xD8};
const Octets eoi{0xFF, 0xD9};
// The header ends with a 2 x 1 thumbnail, hence six bytes of RGB. The literal is split because
// "abcdef" would otherwise be read as more digits of the \x01 escape.
const Octets jfif_vignette =
    seg(0xE0, std::string_view("JFIF\0\x01\x02\x00\x00\x48\x00\x48\x02\x01" "abcdef", 20));
// What a full removal leaves of the segment above: thumbnail size 0 x 0 and no pixels, so 14 bytes
// of payload instead of 20.
const Octets jfif_sans_vignette =
    seg(0xE0, std::string_view("JFIF\0\x01\x02\x00\x00\x48\x00\x48\x00\x00", 14));
const Octets jfxx = seg(0xE0, std::string_view("JFXX\0\x10vignette", 14));
const Octets xmp = seg(0xE1, std::string_view("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41));
const Octets icc = seg(0xE2, std::string_view("ICC_PROFILE\0\x01\x01profil", 20));
// Same marker as the ICC profile but not the same fate, so the choice has to rest on the
// identifier and not on the marker.
const Octets mpf = seg(0xE2, std::string_view("MPF\0II*\0", 8));
const Octets iptc = seg(0xED, std::string_view("Photoshop 3.0\0" "8BIM", 18));
// The last byte is the colour transform, which decoders use to interpret the components. This
// application segment therefore has to survive a full removal.
const Octets adobe = seg(0xEE, std::string_view("Adobe\0\x64\0\0\0\0\x01", 12));
const Octets com = seg(0xFE, "ancien commentaire");
const Octets dqt = seg(0xDB, std::string_view("\0\x01\x02\x03\xFF\xD9", 6));  // FF D9 inside a table
const Octets sof = seg(0xC0, std::string_view("\x08\0\x10\0\x10\x01\x01\x11\0", 9));
// TEM and RST markers stand alone, with no length after them; reading one would swallow the
// following segment.
const Octets tem{0xFF, 0x01};
const Octets rst{0xFF, 0xD3};
// Extra FF bytes may come before a marker. They are expected to vanish from the output.
const Octets remplissage{0xFF, 0xFF};
const Octets sos = seg(0xDA, std::string_view("\x01\x01\0\0\x3F\0", 6));
// Entropy-coded data with a stuffed byte and a restart marker.
const Octets donnees{0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56};

OptionsMetadonnees tout() { return {true, {}}; }
// A null value asks for the comment's removal, a string for its replacement. The order is kept,
// since the last edit must win.
OptionsMetadonnees commentaire(std::vector<std::optional<std::string>> valeurs) {
  OptionsMetadonnees o;
  for (auto& v : valeurs) o.modifications.push_back({"texte", "comment", v});
  return o;
}

TEST(NettoyerJpeg, SegmentsGardesEtAjoutes) {
  struct Cas {
    std::string nom;
    Octets entree;
    OptionsMetadonnees options;
    Octets attendu;  // the output before the scans
  };
  const Octets orientation6 = orientation(6);
  // A segment's length field has 16 bits and counts itself, so 70,000 bytes cannot fit in one
  // segment; the expected comment is cut to 65,000.
  const std::string long_commentaire(70000, 'c');
  // The orientation segment is expected after the kept application segments and before the tables,
  // or right after SOI when none is kept. Orientation 1 is the normal position and adds nothing.
  // With XMP ahead of the EXIF block, no orientation is carried over. Two old comments become one
  // new comment, placed after the application segments.
  const std::vector<Cas> cas{
      {"appareil photo, EXIF gros-boutiste",
       soi + jfif_vignette + exif(true, 6) + xmp + icc + mpf + iptc + adobe + com + dqt + sof +
           tem + rst + remplissage,
       tout(), soi + jfif_sans_vignette + icc + adobe + orientation6 + dqt + sof + tem + rst},
      {"EXIF petit-boutiste", soi + exif(false, 6) + icc + dqt, tout(),
       soi + icc + orientation6 + dqt},
      {"orientation 1", soi + exif(false, 1) + icc + dqt, tout(), soi + icc + dqt},
      {"XMP avant l'EXIF", soi + xmp + exif(true, 6) + dqt, tout(), soi + dqt},
      {"aucun APPn gardé", soi + exif(true, 8) + jfxx + dqt, tout(), soi + orientation(8) + dqt},
      {"commentaire remplacé", soi + jfif_vignette + com + exif(true, 6) + com + dqt,
       commentaire({"nouveau"}),
       soi + jfif_vignette + exif(true, 6) + seg(0xFE, "nouveau") + dqt},
      {"commentaire retiré", soi + com + icc + dqt, commentaire({std::nullopt}), soi + icc + dqt},
      {"deux modifications : la dernière", soi + com + dqt, commentaire({"un", "deux"}),
       soi + seg(0xFE, "deux") + dqt},
      {"commentaire de 70 000 octets", soi + dqt, commentaire({long_commentaire}),
       soi + seg(0xFE, std::string(65000, 'c')) + dqt},
      {"sans options", soi + jfif_vignette + exif(true, 6) + xmp + com + dqt + tem, {},
       soi + jfif_vignette + exif(true, 6) + xmp + com + dqt + tem},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // The scans are added to both sides here, so the table above describes only what comes before
    // SOS.
    auto r = jpeg_nettoye(c.entree + sos + donnees + eoi, c.options);
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    EXPECT_EQ(r.valeur(), c.attendu + sos + donnees + eoi);
  }
}

TEST(NettoyerJpeg, CeQuiSuitLImagePrincipale) {
  // A progressive picture: tables and application segments between its scans, then a second
  // picture with its own EXIF block after the primary EOI.
  const Octets seconde = soi + exif(true, 3) + seg(0xFE, "MARQUEUR") + dqt + sos + donnees + eoi;
  // A table between scans serves the next scan and must stay; the EXIF segment and the comment
  // beside it must go.
  const Octets scans = sos + donnees + seg(0xC4, "table") + seg(0xE1, "Exif\0\0xx"sv) + com + sos +
                       donnees + eoi;
  const Octets fichier = soi + dqt + scans + seconde;
  auto r = jpeg_nettoye(fichier, tout());
  ASSERT_TRUE(r.ok());
  // The copy stops at the first EOI, so the whole second picture disappears with its EXIF block.
  EXPECT_EQ(r.valeur(), soi + dqt + sos + donnees + seg(0xC4, "table") + sos + donnees + eoi);
  // Without removing everything, the tail stays as it is.
  EXPECT_EQ(jpeg_nettoye(fichier, {}).valeur(), fichier);
  // No EOI: the data is kept to the end.
  EXPECT_EQ(jpeg_nettoye(soi + dqt + sos + donnees, tout()).valeur(), soi + dqt + sos + donnees);
}

TEST(NettoyerJpeg, FichiersIllisibles) {
  // Each entry breaks the walk through the segments in its own way, yet all must give the same
  // error.
  const std::vector<Octets> cas{
      soi + dqt + sof,                        // cut before SOS
      Octets{0xFF, 0xD8, 0xFF},               // too short
      octets("\x89PNG\r\n") + dqt + sos,      // no SOI
      soi + Octets{0xFF, 0xDB, 0x00, 0x01} + sos,  // length below 2
      soi + Octets{0xFF, 0xDB, 0x00, 0x40, 0x00} + sos,  // runs past the end... then no SOS
      soi + Octets{0x00, 0xFF} + sos,         // a byte that is not a marker
  };
  for (size_t i = 0; i < cas.size(); ++i) {
    auto r = jpeg_nettoye(cas[i], tout());
    ASSERT_FALSE(r.ok()) << i;
    EXPECT_EQ(afficher_erreur(r.erreur()), "non pris en charge : JPEG illisible") << i;
  }
}

// The size is little-endian and leaves out the padding: "image" declares 5 and occupies 6 bytes
// after the 8-byte header.
Octets morceau(std::string_view code, const Octets& charge) {
  const uint32_t s = static_cast<uint32_t>(charge.size());
  Octets o = octets(code) + Octets{uint8_t(s), uint8_t(s >> 8), uint8_t(s >> 16), uint8_t(s >> 24)};
  o = o + charge;
  if (s % 2) o.push_back(0);
  return o;
}

// The size is a parameter so that a test can declare a wrong one. The right one is the body plus
// 4, for "WEBP".
Octets riff(const Octets& corps, uint32_t taille) {
  return octets("RIFF") + Octets{uint8_t(taille), uint8_t(taille >> 8), uint8_t(taille >> 16),
                                 uint8_t(taille >> 24)} +
         octets("WEBP") + corps;
}

TEST(NettoyerWebp, MorceauxEtTaille) {
  // The first byte holds flags: 0x2C is ICC (0x20), EXIF (0x08) and XMP (0x04). Once those two
  // chunks are gone it must read 0x20, or the header would announce chunks that are absent.
  const Octets vp8x = morceau("VP8X", Octets{0x2C, 0, 0, 0, 9, 0, 0, 9, 0, 0});
  const Octets vp8x_nette = morceau("VP8X", Octets{0x20, 0, 0, 0, 9, 0, 0, 9, 0, 0});
  const Octets iccp = morceau("ICCP", octets("profil"));
  const Octets image = morceau("VP8 ", octets("image"));  // odd size, padded
  const Octets exif_m = morceau("EXIF", octets("MM\0*exif"sv));
  const Octets xmp_m = morceau("XMP ", octets("<x/>"));
  // ImageMagick 6's code for the same chunk.
  const Octets xmp_nul = morceau("XMP\0"sv, octets("<dc:creator>Jean</dc:creator>"));
  const Octets corps = vp8x + iccp + image + exif_m + xmp_m + xmp_nul;

  auto r = webp_nettoye(riff(corps, 999), tout());
  ASSERT_TRUE(r.ok());
  const Octets net = vp8x_nette + iccp + image;
  EXPECT_EQ(r.valeur(), riff(net, uint32_t(net.size() + 4)));
  const std::string lu(r.valeur().begin(), r.valeur().end());
  for (const char* trace : {"XMP", "Jean", "exif"})
    EXPECT_EQ(lu.find(trace), std::string::npos) << trace;
  // Without removal: the chunks as they are, the RIFF size recomputed.
  EXPECT_EQ(webp_nettoye(riff(corps, 999), {}).valeur(), riff(corps, uint32_t(corps.size() + 4)));
  // A truncated last chunk is copied as far as it goes; fewer than 8 bytes left are dropped.
  const Octets coupe(image.begin(), image.end() - 3);
  // The cut chunk declares 5 bytes but holds 3. It is copied with its header unchanged, and the
  // RIFF size counts the real bytes: 14 + 11 + 4 = 29.
  EXPECT_EQ(webp_nettoye(riff(iccp + coupe, 0), tout()).valeur(),
            riff(iccp + coupe, uint32_t(iccp.size() + coupe.size() + 4)));
  EXPECT_EQ(webp_nettoye(riff(iccp + octets("VP8"), 0), tout()).valeur(),
            riff(iccp, uint32_t(iccp.size() + 4)));
  // The first has the wrong form type; the second is 11 bytes long, one short of a full header.
  for (const Octets& faux : {octets("RIFF\0\0\0\0WAVE"sv), octets("RIFF\0\0\0\0WEB"sv)}) {
    auto e = webp_nettoye(faux, tout());
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(afficher_erreur(e.erreur()), "non pris en charge : WebP illisible");
  }
}

}  // namespace
}  // namespace vireol::metadonnees
