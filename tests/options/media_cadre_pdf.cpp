// Records of the audio and video tools, the frame tool, the PDF and metadata
// tools, and the tool decoders.
#include <gtest/gtest.h>

#include "options/cadre.hpp"
#include "options/cas.hpp"
#include "options/media.hpp"
#include "options/pdf_metadonnees.hpp"

namespace vireol::options::tests {
namespace {

// Checks the option records of the audio, video, framing, PDF and metadata tools against JSON
// text. Each area has a table of rows that run a record reader and compare the value or the bare
// message, and then direct calls to the tool decoders, which add a prefix to a failure and decide
// what null means. The tests share no state. Their expected values are written out as whole
// records or built from the defaults, so a changed default shows up as a failing row.
TEST(OptionsMedia, Enregistrements) {
  using MV = OptionsMasquageVideo;
  // An array may stop early if just defaulted or optional fields remain: `[10, 20, 100, 50]` is a
  // full video zone without its times, while three elements fail, and the message then quotes the
  // complete count of 6. OptionsMasquageVideo has its required `zones` last, so `["flou"]` fails
  // although the two fields before it have defaults. A null holds the place of an optional field,
  // which lets `true` in `[5, null, true]` reach the third one. Crop coordinates are rounded and
  // clamped: 10.5 gives 11, -3 gives 0, 1e12 gives 4294967295 and 99.4 gives 99.
  verifier_table({
      // every field has a default
      donne("{}", OptionsCoupeAudio{0.0, {}, false}),
      donne("{}", OptionsCanaux{Sortie::mono, 1.0, 1.0}),
      donne("{}", OptionsNormalisation{-16.0, 11.0, -1.5}),
      donne("{}", OptionsDecoupeVideo{}),
      donne("{}", OptionsVisualiseur{StyleVisuel::onde, Forme::paysage, {}}),
      // the first required field in declared order is named
      echoue<OptionsImagesVideo>("{}", "missing field `temps`"),
      echoue<OptionsRognageVideo>(R"({"largeur": 1})", "missing field `x`"),
      echoue<MV>("{}", "missing field `zones`"),
      echoue<OptionsCoupeVideo>(R"({"Debut": 1, "fin": 2})", "missing field `debut`"),
      echoue<OptionsVitesse>("{}", "missing field `vitesse`"),
      echoue<OptionsBip>("{}", "missing field `plages`"),
      // array forms and their length texts
      donne("[5, null, true]", OptionsCoupeAudio{5, {}, true}),
      echoue<OptionsCoupeAudio>("[5, 8, true, 1]", "invalid length 4, expected fewer elements in array"),
      donne("[2, 7.5]", OptionsCoupeVideo{2, 7.5}),
      echoue<OptionsCoupeVideo>("[2]", "invalid length 1, expected struct Options with 2 elements"),
      echoue<OptionsVitesse>("[]", "invalid length 0, expected struct Options with 1 element"),
      echoue<OptionsImagesVideo>("[]", "invalid length 0, expected struct Options with 1 element"),
      echoue<OptionsRognageVideo>("[1, 2, 3]", "invalid length 3, expected struct Options with 4 elements"),
      // rounded coordinates
      donne(R"({"x": 10.5, "y": -3, "largeur": 1e12, "hauteur": 99.4})",
            OptionsRognageVideo{11, 0, 4294967295u, 99}),
      echoue<OptionsRognageVideo>(R"({"x": "10", "y": 0, "largeur": 0, "hauteur": 0})",
                                  R"(invalid type: string "10", expected f64)"),
      // redactVideo and its zones, named "Zone"
      donne(R"({"zones": [[10, 20, 100, 50]]})", MV{StyleMasque::plein, "#000000", {{10, 20, 100, 50, {}, {}}}}),
      donne(R"({"zones": [{"x": 1, "y": 2, "largeur": 3, "hauteur": 4, "debut": 1.5, "fin": null}]})",
            MV{StyleMasque::plein, "#000000", {{1, 2, 3, 4, 1.5, {}}}}),
      echoue<MV>(R"({"zones": [[10, 20, 100]]})", "invalid length 3, expected struct Zone with 6 elements"),
      echoue<MV>(R"({"zones": [5]})", "invalid type: integer `5`, expected struct Zone"),
      echoue<MV>(R"({"zones": [], "couleur": null})", "invalid type: null, expected a string"),
      donne(R"({"zones": []})", MV{}),
      echoue<MV>(R"(["flou"])", "invalid length 1, expected struct Options with 3 elements"),
      donne(R"(["flou", "#ffffff", []])", MV{StyleMasque::flou, "#ffffff", {}}),
      // splitVideo parts: a whole u32
      donne(R"({"parts": 3})", OptionsDecoupeVideo{{}, 3u}),
      donne(R"({"parts": null, "points": [1, 2.5]})", OptionsDecoupeVideo{{1, 2.5}, {}}),
      echoue<OptionsDecoupeVideo>(R"({"parts": 2.5})", "invalid type: floating point `2.5`, expected u32"),
      echoue<OptionsDecoupeVideo>(R"({"parts": -1})", "invalid value: integer `-1`, expected u32"),
      // redactAudio ranges in both forms
      donne(R"({"plages": [[1, 2], {"debut": 4, "fin": 6}]})", OptionsBip{{{1, 2}, {4, 6}}, 1000.0}),
      echoue<OptionsBip>(R"({"plages": [{"debut": 4}]})", "missing field `fin`"),
      echoue<OptionsBip>(R"({"plages": [[1]]})", "invalid length 1, expected struct Plage with 2 elements"),
      // enumerations
      donne(R"({"sortie": "stereo", "gauche": 0})", OptionsCanaux{Sortie::stereo, 0.0, 1.0}),
      echoue<OptionsCanaux>(R"({"sortie": "Stereo"})", "unknown variant `Stereo`, expected `mono` or `stereo`"),
      donne(R"(["image", "carre", "a.png"])", OptionsVisualiseur{StyleVisuel::image, Forme::carre, "a.png"}),
      echoue<OptionsVisualiseur>(R"({"style": "flou"})", "unknown variant `flou`, expected `onde` or `image`"),
  });
}

TEST(OptionsMedia, Decodeurs) {
  // Null acts like an empty object in the decoders given it here: records made of defaults
  // succeed, while the speed and crop decoders below report their first required field as missing.
  EXPECT_EQ(decoder_options_normalisation(Json()).valeur(), OptionsNormalisation{});
  EXPECT_EQ(decoder_options_coupe_video(lire("[3, 9]")).valeur(), (OptionsCoupeVideo{3, 9}));
  EXPECT_EQ(decoder_options_canaux(lire(R"({"gauche": 0.5, "autre": [1]})")).valeur(),
            (OptionsCanaux{Sortie::mono, 0.5, 1.0}));
  EXPECT_EQ(message_refus(decoder_options_vitesse(Json())), "options invalides : missing field `vitesse`");
  EXPECT_EQ(message_refus(decoder_options_canaux(lire(R"("mono")"))),
            R"(options invalides : invalid type: string "mono", expected struct Options)");
  // The failure comes from the inner record, so the text names Zone and its 6 elements; the prefix
  // is added once, and the message holds no path to the field.
  EXPECT_EQ(message_refus(decoder_options_masquage_video(lire(R"({"zones": [[1]]})"))),
            "options invalides : invalid length 1, expected struct Zone with 6 elements");
  EXPECT_EQ(message_refus(decoder_options_rognage_video(Json())), "options invalides : missing field `x`");
  // An empty array is not treated like null: it fails by length, and no field is named.
  EXPECT_EQ(message_refus(decoder_options_bip(lire("[]"))),
            "options invalides : invalid length 0, expected struct Options with 2 elements");
  EXPECT_EQ(decoder_options_decoupe_video(Json()).valeur(), OptionsDecoupeVideo{});
  EXPECT_EQ(decoder_options_visualiseur(Json()).valeur(), OptionsVisualiseur{});
  EXPECT_EQ(message_refus(decoder_options_images_video(lire(R"({"temps": [1, "2"]})"))),
            R"(options invalides : invalid type: string "2", expected f64)");
  EXPECT_TRUE(decoder_options_compression_media(Json()).ok());
}

// Builds an expected record from the defaults with a given background and margin; the other fields
// stay as options_fond_par_defaut sets them. The margin is written on each call, so its default
// argument of 0 has to match the record's own default. The row for {"marge": 12} passes Fond{},
// which must therefore equal the default background, the colour #ffffff.
OptionsCadre cadre(Fond fond, double marge = 0) {
  OptionsCadre o = options_fond_par_defaut();
  o.fond = std::move(fond);
  o.marge = marge;
  return o;
}

// A background is chosen by its tag, either the `type` key or the first array element, and the
// rest is read as the fields of that variant. Lengths in messages leave the tag out: `["couleur"]`
// has length 0 and `["couleur", "#000000", 1]` has length 2.
TEST(OptionsFond, FondEtEnregistrement) {
  using D = Fond::Degrade;
  const Fond noir{Fond::Couleur{"#000000"}};
  const std::pair<std::string, std::string> deux{"#000000", "#ffffff"};
  // In an object the gradient's `lueur` may be missing or null, but an array has to fill its
  // place, so two elements after the tag fail and three pass. Being a std::string, this tail can
  // be joined to the start of the message with +.
  const std::string degrade_incomplet = "struct variant Fond::Degrade with 3 elements";
  // The tag is settled before the other fields: {"type": "bleu", "couleur": 5} reports the
  // variant, although `couleur` sorts before `type`. In the record itself byte order decides, so
  // `coins` is reported before `fond` and `marge` before `ratio`, whatever order the text has.
  // Extra data is treated differently by form: the object {"type": "flou", "couleur": 5} passes
  // because unknown keys are skipped, while the array `["flou", 1]` is refused for its length. The
  // pair of colours has separate texts for too few and too many.
  verifier_table({
      // the record
      donne("{}", OptionsCadre{Fond{Fond::Couleur{"#ffffff"}}, 0, 0, 0, "auto"}),
      donne("[]", options_fond_par_defaut()),
      donne(R"({"marge": 12})", cadre(Fond{}, 12)),
      echoue<OptionsCadre>(R"({"marge": "12"})", R"(invalid type: string "12", expected f64)"),
      echoue<OptionsCadre>(R"({"fond": null})", "invalid type: null, expected internally tagged enum Fond"),
      echoue<OptionsCadre>(R"({"ratio": null})", "invalid type: null, expected a string"),
      echoue<OptionsCadre>(R"({"ratio": 1, "marge": null})", "invalid type: null, expected f64"),
      echoue<OptionsCadre>(R"({"fond": 1, "coins": null})", "invalid type: null, expected f64"),
      donne(R"([["flou"], 10])", cadre(Fond{Fond::Flou{}}, 10)),
      echoue<OptionsCadre>(R"([["flou"], 0, 0, 0, "auto", 1])",
                           "invalid length 6, expected fewer elements in array"),
      // tagged object and array forms
      donne(lire_fond, R"({"type": "couleur", "couleur": "#000000"})", noir),
      donne(lire_fond, R"(["couleur", "#000000"])", noir),
      echoue(lire_fond, R"({"type": "couleur"})", "missing field `couleur`"),
      echoue(lire_fond, R"(["couleur"])", "invalid length 0, expected struct variant Fond::Couleur with 1 element"),
      echoue(lire_fond, R"(["couleur", "#000000", 1])", "invalid length 2, expected 1 element in sequence"),
      echoue(lire_fond, R"({"couleur": "#000000"})", "missing field `type`"),
      echoue(lire_fond, "[]", "missing field `type`"),
      echoue(lire_fond, R"({"type": 1})", "invalid type: integer `1`, expected variant identifier"),
      echoue(lire_fond, R"([null])", "invalid type: null, expected variant identifier"),
      echoue(lire_fond, R"({"type": "Couleur"})",
             "unknown variant `Couleur`, expected one of `couleur`, `degrade`, `image`, `flou`"),
      echoue(lire_fond, R"({"type": "bleu", "couleur": 5})",
             "unknown variant `bleu`, expected one of `couleur`, `degrade`, `image`, `flou`"),
      echoue(lire_fond, R"("flou")", R"(invalid type: string "flou", expected internally tagged enum Fond)"),
      // gradient and its pair of colours
      echoue(lire_fond, R"({"type": "degrade", "angle": 90})", "missing field `couleurs`"),
      donne(lire_fond, R"({"type": "degrade", "angle": 90, "couleurs": ["#000000", "#ffffff"]})",
            Fond{D{deux, 90, {}}}),
      donne(lire_fond, R"({"type": "degrade", "angle": 90, "couleurs": ["#000000", "#ffffff"], "lueur": null})",
            Fond{D{deux, 90, {}}}),
      echoue(lire_fond, R"({"type": "degrade", "angle": 90, "couleurs": ["#000000"]})",
             "invalid length 1, expected an array of length 2"),
      echoue(lire_fond, R"({"type": "degrade", "angle": 90, "couleurs": ["#0", "#1", "#2"]})",
             "invalid length 3, expected 2 elements in sequence"),
      echoue(lire_fond, R"({"type": "degrade", "angle": 90, "couleurs": "#000000"})",
             R"(invalid type: string "#000000", expected an array of length 2)"),
      echoue(lire_fond, R"({"type": "degrade", "angle": 90, "couleurs": ["#0", 1]})",
             "invalid type: integer `1`, expected a string"),
      echoue(lire_fond, R"(["degrade", ["#000000", "#ffffff"], 45])", "invalid length 2, expected " + degrade_incomplet),
      donne(lire_fond, R"(["degrade", ["#000000", "#ffffff"], 45, "#fff"])", Fond{D{deux, 45, "#fff"}}),
      // picture and blur
      donne(lire_fond, R"({"type": "image"})", Fond{Fond::Image{}}),
      echoue(lire_fond, R"(["image", "a.png"])", "invalid length 1, expected struct variant Fond::Image with 2 elements"),
      donne(lire_fond, R"(["image", "a.png", null])", Fond{Fond::Image{"a.png", {}}}),
      donne(lire_fond, R"({"type": "flou", "couleur": 5})", Fond{Fond::Flou{}}),
      donne(lire_fond, R"(["flou"])", Fond{Fond::Flou{}}),
      echoue(lire_fond, R"(["flou", 1])", "invalid length 1, expected 0 elements in sequence"),
  });
  EXPECT_EQ(decoder_options_fond("frameImage", Json()).valeur(), options_fond_par_defaut());
  // The background's own error passes through the record unchanged and gets the tool name in
  // front.
  EXPECT_EQ(message_refus(decoder_options_fond("frameImage", lire(R"({"fond": {"type": 1}})"))),
            "options de frameImage : invalid type: integer `1`, expected variant identifier");
}

// The merge record accepts `{}` and `[]` because its order defaults to an empty list; the
// organisation record requires `pages`, but an empty list there is enough.
TEST(OptionsPdfMetadonnees, Enregistrements) {
  using F = OptionsFusion;
  using O = OptionsOrganisation;
  using M = OptionsMetadonnees;
  // Bad values are reported before missing fields: {"cle": 5} lacks `groupe` as well, yet the
  // wrong type is named. Byte order applies too, so `memeLargeur` fails before the null in
  // `pages`. Whole numbers must be written as integers: usize refuses 2.0 as a wrong type. A
  // rotation of 2147483648 is one above the i32 maximum and so a wrong value, while 90.5 is a
  // wrong type. A page needs just its source, so `[0]` means rotation 0, but `[]` fails and quotes
  // both elements.
  verifier_table({
      donne("{}", F{}),
      donne("[]", F{}),
      donne(R"({"ordre": [2, 0, 1]})", F{{2, 0, 1}}),
      donne(R"([[1, 0]])", F{{1, 0}}),
      echoue<F>(R"({"ordre": [1.5]})", "invalid type: floating point `1.5`, expected usize"),
      echoue<F>(R"({"ordre": [2.0]})", "invalid type: floating point `2.0`, expected usize"),
      echoue<F>(R"({"ordre": [-1]})", "invalid value: integer `-1`, expected usize"),
      echoue<F>(R"({"ordre": null})", "invalid type: null, expected a sequence"),
      echoue<F>(R"([[1, 0], true])", "invalid length 2, expected fewer elements in array"),
      echoue<O>("{}", "missing field `pages`"),
      echoue<O>("[]", "invalid length 0, expected struct Options with 2 elements"),
      donne(R"({"pages": []})", O{}),
      donne(R"([[[3, 90]], true])", O{{{3, 90}}, true}),
      echoue<O>(R"({"pages": null, "memeLargeur": 1})", "invalid type: integer `1`, expected a boolean"),
      donne(R"({"pages": [{"source": 0, "extra": 1}, [0], {"source": 1, "rotation": -90}]})",
            O{{{0, 0}, {0, 0}, {1, -90}}, false}),
      echoue<O>(R"({"pages": [[]]})", "invalid length 0, expected struct Page with 2 elements"),
      echoue<O>(R"({"pages": [{"rotation": 90}]})", "missing field `source`"),
      echoue<O>(R"({"pages": [{"source": 0, "rotation": 2147483648}]})",
                "invalid value: integer `2147483648`, expected i32"),
      echoue<O>(R"({"pages": [{"source": 0, "rotation": 90.5}]})",
                "invalid type: floating point `90.5`, expected i32"),
      echoue<O>(R"({"pages": [3]})", "invalid type: integer `3`, expected struct Page"),
      donne("{}", M{}),
      donne("[true]", M{true, {}}),
      echoue<M>(R"({"toutRetirer": 1})", "invalid type: integer `1`, expected a boolean"),
      // Modification: "valeur" may be left out of an object, not out of an array
      donne(R"({"modifications": [{"groupe": "EXIF", "cle": "Artist"}, ["XMP", "Title", null],
                                  {"groupe": "IPTC", "cle": "By", "valeur": "moi"}]})",
            M{false, {{"EXIF", "Artist", {}}, {"XMP", "Title", {}}, {"IPTC", "By", "moi"}}}),
      echoue<M>(R"({"modifications": [["XMP", "Title"]]})",
                "invalid length 2, expected struct Modification with 3 elements"),
      echoue<M>(R"({"modifications": [{"cle": "Artist"}]})", "missing field `groupe`"),
      echoue<M>(R"({"modifications": [{"cle": 5}]})", "invalid type: integer `5`, expected a string"),
      echoue<M>(R"({"modifications": [7]})", "invalid type: integer `7`, expected struct Modification"),
  });
}

TEST(OptionsPdfMetadonnees, Decodeurs) {
  EXPECT_EQ(decoder_options_fusion(Json()).valeur(), OptionsFusion{});
  // Merging and organising have fixed prefixes, whereas the metadata decoder takes the tool name
  // as an argument.
  EXPECT_EQ(message_refus(decoder_options_fusion(lire(R"({"ordre": [-1]})"))),
            "options de fusion : invalid value: integer `-1`, expected usize");
  // Null is refused here as a wrong type. It is neither replaced by defaults, as in the merge
  // decoder above, nor read as an empty object, which would report `pages` as missing.
  EXPECT_EQ(message_refus(decoder_options_organisation(Json())),
            "options d'organisation : invalid type: null, expected struct Options");
  EXPECT_EQ(decoder_options_metadonnees("removeMetadata", Json()).valeur(), OptionsMetadonnees{});
  // The first array element is the boolean `toutRetirer`, and 1 is not converted to true.
  EXPECT_EQ(message_refus(decoder_options_metadonnees("removeMetadata", lire("[1]"))),
            "options de removeMetadata : invalid type: integer `1`, expected a boolean");
}

}  // namespace
}  // namespace vireol::options::tests
