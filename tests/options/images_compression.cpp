// Common decoding rules, the image records and the compress records.
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "options/cas.hpp"
#include "options/compression.hpp"
#include "options/images.hpp"

namespace vireol::options::tests {
namespace {

// Checks how JSON text turns into the image and compress option records, and which exact message a
// refusal carries. Most tests build a table with donne and echoue; verifier_table then parses each
// text and hands the value to that row's check. The record readers give bare messages, while
// several tool decoders, called directly, put a prefix in front that message_refus reads back out.
// The first tests pin number printing, parsing and field rules that the record tables build on.
TEST(OptionsCommunes, FormesDesFlottants) {
  // The point where the notation changes is pinned from both sides: 1e15 is written out in full
  // but 1e16 takes an exponent, and 0.00001 stays plain while 1e-6 does not. A whole value keeps
  // its `.0`, which sets `1000.0` apart from an integer in the messages further down. The last
  // entry is 2^64, whose shortest digits that read back to the same double are
  // 1.8446744073709552e19.
  const std::vector<std::pair<double, std::string>> table = {
      {2.5, "2.5"},           {3.0, "3.0"},         {0.00001, "0.00001"},
      {1e16, "1e16"},         {1.5e-7, "1.5e-7"},   {1e15, "1000000000000000.0"},
      {123456.789, "123456.789"}, {-0.0, "-0.0"},   {1e-6, "1e-6"},
      {-1.25e20, "-1.25e20"}, {0.1, "0.1"},         {18446744073709551616.0, "1.8446744073709552e19"},
  };
  for (const auto& [x, texte] : table) EXPECT_EQ(flottant_court(x), texte);
}

TEST(OptionsCommunes, TexteJson) {
  // "-0" is floating point; of a repeated key the last counts.
  auto moins_zero = analyser_json("-0");
  ASSERT_TRUE(moins_zero);
  EXPECT_TRUE(moins_zero->is_number_float());
  // Zero and minus zero compare equal, so the sign has to be read from the bit.
  EXPECT_TRUE(std::signbit(moins_zero->get<double>()));
  EXPECT_TRUE(analyser_json("0")->is_number_unsigned());
  EXPECT_EQ(*analyser_json(R"({"a": 1, "a": 2})"), Json({{"a", 2}}));
  // 2^64 is one more than the largest uint64_t, 18446744073709551615, so the parser falls back to
  // a double.
  EXPECT_TRUE(analyser_json("18446744073709551616")->is_number_float());
  // Cut-off text, and a complete value followed by more text, both give an empty result instead of
  // a partial value.
  EXPECT_FALSE(analyser_json("{"));
  EXPECT_FALSE(analyser_json(R"({"a": 1} x)"));
}

// The rules are shown on real records picked for their field kinds: OptionsRognage has four
// numbers that default to 0, while Zone has four required ones. Optional text accepts null,
// whereas a text or number with a default may be left out but not set to null.
TEST(OptionsCommunes, ReglesDeDecodage) {
  // Array elements are read before the length is judged: `[1, "2", 3]` is one short for Zone, yet
  // the text at index 1 is what gets reported. In the text row, `é` takes two bytes in UTF-8 and
  // the NUL a third, so the expected string needs its explicit length of 3; without it the
  // constructor would stop at the NUL. For an enumeration in object form the name is checked
  // before the value, so {"Flou": 1} reports the variant.
  verifier_table({
      // forms of a record
      donne("{}", OptionsRognage{}),
      donne("[]", OptionsRognage{}),
      echoue<OptionsRognage>("5", "invalid type: integer `5`, expected struct Options"),
      echoue<OptionsRognage>("null", "invalid type: null, expected struct Options"),
      echoue<OptionsRognage>(R"("x")", R"(invalid type: string "x", expected struct Options)"),
      // keys: exact, unknown ones skipped unexamined, last repeat counts
      donne(R"({"Calque": 5, "autre": null})", OptionsAnnotation{}),
      donne(R"({"x": "a", "x": 2})", OptionsRognage{2, 0, 0, 0}),
      // keys in byte order: "hauteur" fails before "x"
      echoue<Zone>(R"({"x": "a", "y": 1, "largeur": 1, "hauteur": "b"})",
                   R"(invalid type: string "b", expected f64)"),
      // missing fields in declared order, after every value is read
      echoue<Zone>(R"({"largeur": 1})", "missing field `x`"),
      echoue<Zone>(R"({"x": 1, "y": 1, "largeur": 1, "rotation": 9})", "missing field `hauteur`"),
      // array form
      donne("[1, 2, 3, 4]", Zone{1, 2, 3, 4}),
      echoue<Zone>("[1, 2]", "invalid length 2, expected struct Zone with 4 elements"),
      echoue<Zone>("[1, 2, 3, 4, 5]", "invalid length 5, expected fewer elements in array"),
      echoue<Zone>(R"([1, "2", 3])", R"(invalid type: string "2", expected f64)"),
      // numbers
      donne(R"({"x": 10.5, "y": 3, "largeur": -0})", OptionsRognage{10.5, 3, -0.0, 0}),
      echoue<OptionsRognage>(R"({"x": null})", "invalid type: null, expected f64"),
      echoue<OptionsRognage>(R"({"x": true})", "invalid type: boolean `true`, expected f64"),
      echoue<OptionsRognage>(R"({"x": "12"})", R"(invalid type: string "12", expected f64)"),
      echoue<OptionsRognage>(R"({"x": [1]})", "invalid type: sequence, expected f64"),
      // strings in messages are quoted and escaped
      echoue<OptionsRognage>(R"({"x": "a\"b\\c\n\t\u0001"})",
                             R"(invalid type: string "a\"b\\c\n\t\u{1}", expected f64)"),
      // text
      echoue<OptionsAnnotation>(R"({"calque": null})", "invalid type: null, expected a string"),
      donne(R"(["é\u0000"])", OptionsAnnotation{std::string("é\0", 3)}),
      // optional text
      donne(R"({"lut": null})", OptionsRetouche{}),
      donne(R"({"lut": "a.cube", "grain": 2})", OptionsRetouche{"a.cube", 0, 2, 0}),
      echoue<OptionsRetouche>(R"({"lut": 5})", "invalid type: integer `5`, expected a string"),
      // u32 refuses fractions and exponents, and values out of range
      echoue<OptionsCollage>(R"({"largeur": 1.5})", "invalid type: floating point `1.5`, expected u32"),
      echoue<OptionsCollage>(R"({"largeur": 1920.0})",
                             "invalid type: floating point `1920.0`, expected u32"),
      echoue<OptionsCollage>(R"({"largeur": 1e3})", "invalid type: floating point `1000.0`, expected u32"),
      echoue<OptionsCollage>(R"({"largeur": -0})", "invalid type: floating point `-0.0`, expected u32"),
      echoue<OptionsCollage>(R"({"largeur": -1})", "invalid value: integer `-1`, expected u32"),
      echoue<OptionsCollage>(R"({"largeur": 4294967296})",
                             "invalid value: integer `4294967296`, expected u32"),
      echoue<OptionsCollage>(R"({"largeur": 18446744073709551616})",
                             "invalid type: floating point `1.8446744073709552e19`, expected u32"),
      // lists
      donne(R"({"zones": []})", OptionsMasquageImage{}),
      echoue<OptionsMasquageImage>(R"({"zones": {}})", "invalid type: map, expected a sequence"),
      echoue<OptionsMasquageImage>(R"({"zones": [[1, 2, 3, 4], [1, 2]]})",
                                   "invalid length 2, expected struct Zone with 4 elements"),
      // enumerations
      donne(R"({"style": "flou"})", OptionsMasquageImage{{}, StyleMasque::flou, {}}),
      donne(R"({"style": {"flou": null}})", OptionsMasquageImage{{}, StyleMasque::flou, {}}),
      donne(R"({"Style": "flou"})", OptionsMasquageImage{}),
      echoue<OptionsMasquageImage>(R"({"style": {"flou": 1}})",
                                   "invalid type: integer `1`, expected unit"),
      echoue<OptionsMasquageImage>(R"({"style": {"Flou": 1}})",
                                   "unknown variant `Flou`, expected `plein` or `flou`"),
      echoue<OptionsMasquageImage>(R"({"style": {}})",
                                   "invalid value: map, expected map with a single key"),
      echoue<OptionsMasquageImage>(R"({"style": {"plein": null, "flou": null}})",
                                   "invalid value: map, expected map with a single key"),
      echoue<OptionsMasquageImage>(R"({"style": "gris"})",
                                   "unknown variant `gris`, expected `plein` or `flou`"),
      echoue<OptionsMasquageImage>(R"({"style": 1})", "invalid type: integer `1`, expected string or map"),
      echoue<OptionsMasquageImage>(R"({"style": null})", "invalid type: null, expected string or map"),
      echoue(decoder_forme, R"("carré")",
             "unknown variant `carré`, expected one of `paysage`, `portrait`, `carre`"),
      donne(decoder_forme, R"({"carre": null})", Forme::carre),
  });
}

// Unlike a plain u32 field, this decoder takes fractions, rounds them and clamps the result to the
// u32 range. Halves go up: 2.5 gives 3 and 4294967294.5 gives 4294967295, where rounding to the
// even neighbour would give 2 and 4294967294. Below the range -3 gives 0, and above it 1e12 gives
// 4294967295.
TEST(OptionsCommunes, EntierArrondi) {
  verifier_table({
      donne(decoder_u32_arrondi, "2.5", uint32_t{3}),
      donne(decoder_u32_arrondi, "2.4999", uint32_t{2}),
      donne(decoder_u32_arrondi, "-0.5", uint32_t{0}),
      donne(decoder_u32_arrondi, "-3", uint32_t{0}),
      donne(decoder_u32_arrondi, "1e12", uint32_t{4294967295u}),
      donne(decoder_u32_arrondi, "4294967294.5", uint32_t{4294967295u}),
      donne(decoder_u32_arrondi, "7", uint32_t{7}),
      echoue(decoder_u32_arrondi, "true", "invalid type: boolean `true`, expected f64"),
  });
  // JSON has no way to write infinity, so the value is built in code. It gives 0 and not the upper
  // bound that the large but finite 1e12 gets.
  EXPECT_EQ(decoder_u32_arrondi(Json(std::numeric_limits<double>::infinity())).valeur(), 0u);
}

TEST(OptionsImages, Enregistrements) {
  // Starts from the default record and sets just the size, so the expected rows keep matching the
  // other defaults; the `{}` row below writes those out in full.
  auto collage = [](uint32_t l, uint32_t h) {
    OptionsCollage o = options_collage_par_defaut();
    o.largeur = l;
    o.hauteur = h;
    return o;
  };
  OptionsCollage avec_cellules = collage(0, 0);
  avec_cellules.cellules = {{"a.png", 1, 2, 3, 4}, {"b.png", 5, 6, 7, 8}};
  OptionsCollage coins = collage(0, 0);
  coins.coins = 12.0;
  // The collage record may be cut short because its fields have defaults, so `[1080, 720]` is
  // enough, but a cell with four of its five elements fails. In the seven-element row the first
  // six values suit their fields, which leaves the length as the sole cause.
  verifier_table({
      donne("[]", OptionsAnnotation{}),
      donne(R"(["calque"])", OptionsAnnotation{"calque"}),
      echoue<OptionsAnnotation>(R"(["a", "b"])", "invalid length 2, expected fewer elements in array"),
      donne("{}", OptionsCollage{0, 0, "#ffffff", 0.0, "remplir", {}}),
      donne(R"({"largeur": 2048})", collage(2048, 0)),
      donne("[1080, 720]", collage(1080, 720)),
      donne(R"({"coins": 12})", coins),
      echoue<OptionsCollage>("[0, 0, \"#fff\", 0, \"remplir\", [], 1]",
                             "invalid length 7, expected fewer elements in array"),
      donne(R"({"cellules": [["a.png", 1, 2, 3, 4],
                             {"fichier": "b.png", "x": 5, "y": 6, "largeur": 7, "hauteur": 8, "rotation": 1}]})",
            avec_cellules),
      echoue<OptionsCollage>(R"({"cellules": [{"x": 1, "y": 1, "largeur": 1, "hauteur": 1}]})",
                             "missing field `fichier`"),
      echoue<OptionsCollage>(R"({"cellules": [["a.png", 1, 2, 3]]})",
                             "invalid length 4, expected struct Cellule with 5 elements"),
      echoue<OptionsCollage>(R"({"cellules": [5]})", "invalid type: integer `5`, expected struct Cellule"),
      // byte order of the collage keys: "ajustement" before "largeur"
      echoue<OptionsCollage>(R"({"largeur": -1, "ajustement": null})",
                             "invalid type: null, expected a string"),
      donne(R"({"x": 10.5})", OptionsRognage{10.5, 0, 0, 0}),
      donne(R"({"couleur": "#ff0000", "zones": [[1, 2, 3, 4]]})",
            OptionsMasquageImage{{{1, 2, 3, 4}}, StyleMasque::plein, "#ff0000"}),
  });
}

TEST(OptionsImages, DecodeursDesOutils) {
  // Json() is null. These decoders take it as no options and return the defaults, whereas the
  // record reader itself refuses null, as the `null` row for OptionsRognage shows.
  EXPECT_EQ(decoder_options_collage("createCollage", Json()).valeur(), options_collage_par_defaut());
  EXPECT_EQ(decoder_options_rognage("cropImage", Json()).valeur(), OptionsRognage{});
  EXPECT_EQ(decoder_options_masquage_image("redactImage", Json()).valeur(), OptionsMasquageImage{});
  EXPECT_EQ(decoder_options_annotation("annotateImage", lire(R"({"calque": "c"})")).valeur().calque, "c");
  EXPECT_EQ(message_refus(decoder_options_rognage("cropImage", lire(R"({"x": "1"})"))),
            R"(options de cropImage : invalid type: string "1", expected f64)");
  EXPECT_EQ(message_refus(decoder_options_retouche("editImage", lire("true"))),
            "options de editImage : invalid type: boolean `true`, expected struct Options");
}

// Keys that belong to another family count as unknown, which is why {"cote": -1} fails for an
// image but gives the media defaults. The preset is an enumeration for images and media, with null
// refused and case checked; the PDF record keeps it as optional text, so null and `Fort` both
// pass. Decoding keeps a reduction of -5 as given.
TEST(OptionsCompression, TroisFamilles) {
  using M = OptionsCompressionMedia;
  using I = OptionsCompressionImage;
  using P = OptionsCompressionPdf;
  const auto fort = Prereglage::fort;
  const std::string mixte = R"({"prereglage": "fort", "cote": 1920, "hauteur": 720})";
  // In array form the position decides, not the key, so 1280 lands in the second field of each
  // record. 18446744073709551615 is the largest u64 and must come through exactly; a detour
  // through double would round it to 2^64.
  verifier_table({
      donne(mixte, I{fort, 1920, {}, {}}),
      donne(mixte, M{fort, 720, {}, {}}),
      donne(mixte, P{"fort", {}, {}}),
      donne("{}", I{}),
      donne("{}", M{}),
      donne("{}", P{}),
      echoue<I>(R"({"prereglage": null})", "invalid type: null, expected string or map"),
      echoue<M>(R"({"prereglage": null})", "invalid type: null, expected string or map"),
      donne(R"({"prereglage": null})", P{}),
      echoue<I>(R"({"prereglage": "Fort"})", "unknown variant `Fort`, expected `equilibre` or `fort`"),
      donne(R"({"prereglage": "Fort"})", P{"Fort", {}, {}}),
      echoue<M>(R"({"octets": 2.5})", "invalid type: floating point `2.5`, expected u64"),
      donne(R"({"octets": 18446744073709551615, "reduction": 40})",
            M{Prereglage::equilibre, {}, 18446744073709551615ull, 40.0}),
      echoue<I>(R"({"cote": -1})", "invalid value: integer `-1`, expected u32"),
      donne(R"({"cote": -1})", M{}),
      donne(R"({"cote": 0, "octets": 0, "reduction": -5})", I{Prereglage::equilibre, 0, 0, -5.0}),
      donne(R"(["fort", 1280])", I{fort, 1280, {}, {}}),
      donne(R"(["fort", 1280])", M{fort, 1280, {}, {}}),
      donne(R"(["fort", 1280])", P{"fort", 1280, {}}),
      // first bad value in byte order: "cote" before "prereglage"
      echoue<I>(R"({"prereglage": "x", "cote": 1.5})", "invalid type: floating point `1.5`, expected u32"),
  });
}

TEST(OptionsCompression, Decodeurs) {
  EXPECT_EQ(decoder_options_compression_media(Json()).valeur(), OptionsCompressionMedia{});
  EXPECT_EQ(decoder_options_compression_image("compress", Json()).valeur(), OptionsCompressionImage{});
  EXPECT_EQ(message_refus(decoder_options_compression_media(lire(R"({"octets": 2.5})"))),
            "options invalides : invalid type: floating point `2.5`, expected u64");
  // Null for the whole value means defaults, but null inside the object reaches the enumeration
  // reader and is refused.
  EXPECT_EQ(message_refus(decoder_options_compression_image("compress", lire(R"({"prereglage": null})"))),
            "options de compress : invalid type: null, expected string or map");
  // The PDF side drops a failure and keeps its defaults.
  EXPECT_EQ(decoder_options_compression_pdf(lire(R"({"octets": 2.5, "prereglage": "fort"})")),
            OptionsCompressionPdf{});
  // This decoder returns the record itself rather than a result, so there is no valeur() to
  // unwrap. The outer parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(decoder_options_compression_pdf(lire("[\"fort\"]")), (OptionsCompressionPdf{"fort", {}, {}}));
  EXPECT_EQ(decoder_options_compression_pdf(Json()), OptionsCompressionPdf{});
}

}  // namespace
}  // namespace vireol::options::tests
