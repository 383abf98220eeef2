/*
 * Decodes the JSON options of the audio and video tools into typed records. Each
 * lire_enregistrement specialisation holds a schema listing its keys, target members and readers,
 * and decoder_selon applies it to the value. Zones and beep ranges have specialisations of their
 * own, which the enclosing records use as list element readers. The public decoders all go through
 * decoder_media, which gives them one shared error prefix; the audio trim record has a
 * specialisation but no such decoder here.
 */
#include "options/media.hpp"

namespace vireol::options {

namespace {
// Passed as the last argument of champ for keys that must be present. Fields without it fall back
// to the member initialisers, through the {} that ends each schema.
constexpr auto requis = Presence::requis;
}  // namespace

template <>
Lecture<OptionsCoupeAudio> lire_enregistrement<OptionsCoupeAudio>(const Json& v) {
  using O = OptionsCoupeAudio;
  // {"debut": 2.5} decodes to debut 2.5, fin nullopt and silences false. The absent end remains
  // distinguishable from an explicit 0, which the video trim has no need for since it requires
  // both bounds.
  static const Schema<O> schema{"struct Options",
                                {
                                    champ("debut", &O::debut, lire_f64),
                                    champ("fin", &O::fin, lire_optionnel<lire_f64>),
                                    champ("silences", &O::silences, lire_booleen),
                                },
                                {}};
  return decoder_selon(schema, v);
}

template <>
Lecture<OptionsImagesVideo> lire_enregistrement<OptionsImagesVideo>(const Json& v) {
  using O = OptionsImagesVideo;
  // The list is required, so an object without temps is refused instead of yielding an empty list
  // of instants. The values are kept as doubles, in a std::vector that preserves repeated
  // instants.
  static const Schema<O> schema{
      "struct Options", {champ("temps", &O::temps, lire_liste<lire_f64>, requis)}, {}};
  return decoder_selon(schema, v);
}

template <>
Lecture<OptionsRognageVideo> lire_enregistrement<OptionsRognageVideo>(const Json& v) {
  using O = OptionsRognageVideo;
  // decoder_u32_arrondi lets the page send fractional coordinates although the members are
  // integers: 10.4 is stored as 10. Swapping in lire_u32 would lose that rounding. Each field is
  // rounded separately, so x + largeur may differ from the rounded right edge: 10.4 and 20.4 give
  // 10 + 20 = 30, while 30.8 rounds to 31.
  static const Schema<O> schema{"struct Options",
                                {
                                    champ("x", &O::x, decoder_u32_arrondi, requis),
                                    champ("y", &O::y, decoder_u32_arrondi, requis),
                                    champ("largeur", &O::largeur, decoder_u32_arrondi, requis),
                                    champ("hauteur", &O::hauteur, decoder_u32_arrondi, requis),
                                },
                                {}};
  return decoder_selon(schema, v);
}

template <>
Lecture<ZoneVideo> lire_enregistrement<ZoneVideo>(const Json& v) {
  using O = ZoneVideo;
  // The rectangle is required and rounded, but the two time bounds are optional and keep their
  // fractions. Each bound may be absent on its own, so a zone can have a debut and no fin. The
  // label is "struct Zone", not the C++ name, and changing it would change the messages.
  static const Schema<O> schema{"struct Zone",
                                {
                                    champ("x", &O::x, decoder_u32_arrondi, requis),
                                    champ("y", &O::y, decoder_u32_arrondi, requis),
                                    champ("largeur", &O::largeur, decoder_u32_arrondi, requis),
                                    champ("hauteur", &O::hauteur, decoder_u32_arrondi, requis),
                                    champ("debut", &O::debut, lire_optionnel<lire_f64>),
                                    champ("fin", &O::fin, lire_optionnel<lire_f64>),
                                },
                                {}};
  return decoder_selon(schema, v);
}

template <>
Lecture<OptionsMasquageVideo> lire_enregistrement<OptionsMasquageVideo>(const Json& v) {
  using O = OptionsMasquageVideo;
  // Only zones is required: an object holding just that key gets StyleMasque::plein and "#000000".
  // The colour is a plain string here, so the record has one even when the style is flou.
  static const Schema<O> schema{
      "struct Options",
      {
          champ("style", &O::style, decoder_style_video),
          champ("couleur", &O::couleur, lire_texte),
          champ("zones", &O::zones, lire_liste<lire_enregistrement<ZoneVideo>>, requis),
      },
      {}};
  return decoder_selon(schema, v);
}

template <>
Lecture<OptionsCanaux> lire_enregistrement<OptionsCanaux>(const Json& v) {
  using O = OptionsCanaux;
  // Both gains are optional and independent: {"gauche": 0.5} gives Sortie::mono with gauche 0.5
  // and droite 1.0.
  static const Schema<O> schema{"struct Options",
                                {
                                    champ("sortie", &O::sortie, decoder_sortie),
                                    champ("gauche", &O::gauche, lire_f64),
                                    champ("droite", &O::droite, lire_f64),
                                },
                                {}};
  return decoder_selon(schema, v);
}

template <>
Lecture<OptionsCoupeVideo> lire_enregistrement<OptionsCoupeVideo>(const Json& v) {
  using O = OptionsCoupeVideo;
  // Both bounds are required, so the zeros in the record never stand in for a missing key. The
  // fields are read one by one, and this schema does not compare debut with fin.
  static const Schema<O> schema{"struct Options",
                                {
                                    champ("debut", &O::debut, lire_f64, requis),
                                    champ("fin", &O::fin, lire_f64, requis),
                                },
                                {}};
  return decoder_selon(schema, v);
}

template <>
Lecture<OptionsVitesse> lire_enregistrement<OptionsVitesse>(const Json& v) {
  using O = OptionsVitesse;
  // The speed is required because its initial value, 0, is not a meaningful default for a playback
  // rate.
  static const Schema<O> schema{"struct Options", {champ("vitesse", &O::vitesse, lire_f64, requis)}, {}};
  return decoder_selon(schema, v);
}

template <>
Lecture<OptionsNormalisation> lire_enregistrement<OptionsNormalisation>(const Json& v) {
  using O = OptionsNormalisation;
  // Each target can be overridden alone: {"plage": 7.5} keeps sonie at -16.0 and crete at -1.5.
  static const Schema<O> schema{"struct Options",
                                {
                                    champ("sonie", &O::sonie, lire_f64),
                                    champ("plage", &O::plage, lire_f64),
                                    champ("crete", &O::crete, lire_f64),
                                },
                                {}};
  return decoder_selon(schema, v);
}

template <>
Lecture<Plage> lire_enregistrement<Plage>(const Json& v) {
  // Used as the element reader of OptionsBip::plages. A range needs both ends, unlike a video
  // zone, whose time bounds may be left out.
  static const Schema<Plage> schema{"struct Plage",
                                    {
                                        champ("debut", &Plage::debut, lire_f64, requis),
                                        champ("fin", &Plage::fin, lire_f64, requis),
                                    },
                                    {}};
  return decoder_selon(schema, v);
}

template <>
Lecture<OptionsBip> lire_enregistrement<OptionsBip>(const Json& v) {
  using O = OptionsBip;
  // The ranges are required while the tone is not: without frequence the record keeps 1000.0.
  static const Schema<O> schema{"struct Options",
                                {
                                    champ("plages", &O::plages, lire_liste<lire_enregistrement<Plage>>, requis),
                                    champ("frequence", &O::frequence, lire_f64),
                                },
                                {}};
  return decoder_selon(schema, v);
}

template <>
Lecture<OptionsDecoupeVideo> lire_enregistrement<OptionsDecoupeVideo>(const Json& v) {
  using O = OptionsDecoupeVideo;
  // The schema accepts points, parts, both or neither, and stores what it finds. Choosing between
  // the two ways of splitting is left to the code that uses the record.
  static const Schema<O> schema{"struct Options",
                                {
                                    champ("points", &O::points, lire_liste<lire_f64>),
                                    champ("parts", &O::parts, lire_optionnel<lire_u32>),
                                },
                                {}};
  return decoder_selon(schema, v);
}

template <>
Lecture<OptionsVisualiseur> lire_enregistrement<OptionsVisualiseur>(const Json& v) {
  using O = OptionsVisualiseur;
  // The fields are read independently, so style "image" decodes even when the image key is absent.
  // Code that draws an image must therefore handle nullopt.
  static const Schema<O> schema{"struct Options",
                                {
                                    champ("style", &O::style, decoder_style_visuel),
                                    champ("forme", &O::forme, decoder_forme),
                                    champ("image", &O::image, lire_optionnel<lire_texte>),
                                },
                                {}};
  return decoder_selon(schema, v);
}

namespace {

// Keeps the prefix in one place for the ten decoders below. R must be given explicitly, since it
// appears only in the return type; it picks the schema through lire_enregistrement<R>. The prefix
// is fixed, so unlike the image decoders these need no tool identifier.
template <typename R>
ResultatV<R> decoder_media(const Json& options) {
  return decoder_avec_prefixe<R>(options, prefixe_options_invalides);
}

}  // namespace

// As in the decoders that follow, a non-template function gives callers a stable name while the
// internal helper stays private to this translation unit.
ResultatV<OptionsMasquageVideo> decoder_options_masquage_video(const Json& o) {
  return decoder_media<OptionsMasquageVideo>(o);
}
ResultatV<OptionsRognageVideo> decoder_options_rognage_video(const Json& o) {
  return decoder_media<OptionsRognageVideo>(o);
}
ResultatV<OptionsNormalisation> decoder_options_normalisation(const Json& o) {
  return decoder_media<OptionsNormalisation>(o);
}
ResultatV<OptionsBip> decoder_options_bip(const Json& o) { return decoder_media<OptionsBip>(o); }
ResultatV<OptionsDecoupeVideo> decoder_options_decoupe_video(const Json& o) {
  return decoder_media<OptionsDecoupeVideo>(o);
}
ResultatV<OptionsVitesse> decoder_options_vitesse(const Json& o) { return decoder_media<OptionsVitesse>(o); }
ResultatV<OptionsCoupeVideo> decoder_options_coupe_video(const Json& o) {
  return decoder_media<OptionsCoupeVideo>(o);
}
ResultatV<OptionsCanaux> decoder_options_canaux(const Json& o) { return decoder_media<OptionsCanaux>(o); }
ResultatV<OptionsImagesVideo> decoder_options_images_video(const Json& o) {
  return decoder_media<OptionsImagesVideo>(o);
}
ResultatV<OptionsVisualiseur> decoder_options_visualiseur(const Json& o) {
  return decoder_media<OptionsVisualiseur>(o);
}

}  // namespace vireol::options
