/*
 * Decodes the JSON options of the image tools into typed records. Each lire_enregistrement
 * specialisation describes its record as a schema of key, member, reader and presence, plus a
 * record of starting values, and leaves the work to decoder_selon. Records nest by passing one
 * specialisation as the element reader of a list, as the collage does with its cells. The public
 * decoders at the end wrap the same specialisations and add the tool's prefix, so that a failure
 * tells which tool's options were refused.
 */
#include "options/images.hpp"

namespace vireol::options {

namespace {
// Marks the fields whose key must be present. A champ without this argument may be left out, and
// its member then keeps the value from the schema's last argument.
constexpr auto requis = Presence::requis;
}  // namespace

// Relies on the member initialisers of OptionsCollage, so changing a default there changes both
// this function and the schema below that calls it.
OptionsCollage options_collage_par_defaut() { return OptionsCollage{}; }

template <>
Lecture<OptionsAnnotation> lire_enregistrement<OptionsAnnotation>(const Json& v) {
  // The static local is built once, on the first call, and reused by later ones; C++ makes that
  // initialisation thread-safe. The trailing {} is a record made from its member initialisers.
  static const Schema<OptionsAnnotation> schema{
      "struct Options", {champ("calque", &OptionsAnnotation::calque, lire_texte)}, {}};
  return decoder_selon(schema, v);
}

template <>
Lecture<Cellule> lire_enregistrement<Cellule>(const Json& v) {
  // A cell has no usable fallback, so a single absent key refuses it. The label "struct Cellule"
  // sets it apart from the enclosing record, which is labelled "struct Options".
  static const Schema<Cellule> schema{"struct Cellule",
                                      {
                                          champ("fichier", &Cellule::fichier, lire_texte, requis),
                                          champ("x", &Cellule::x, lire_f64, requis),
                                          champ("y", &Cellule::y, lire_f64, requis),
                                          champ("largeur", &Cellule::largeur, lire_f64, requis),
                                          champ("hauteur", &Cellule::hauteur, lire_f64, requis),
                                      },
                                      {}};
  return decoder_selon(schema, v);
}

template <>
Lecture<OptionsCollage> lire_enregistrement<OptionsCollage>(const Json& v) {
  // Only the cells have required keys. {"coins": 4.5} therefore decodes to a 0 by 0 collage with
  // fond "#ffffff", ajustement "remplir" and no cells, and code using the record must expect those
  // zeros.
  static const Schema<OptionsCollage> schema{
      "struct Options",
      {
          champ("largeur", &OptionsCollage::largeur, lire_u32),
          champ("hauteur", &OptionsCollage::hauteur, lire_u32),
          champ("fond", &OptionsCollage::fond, lire_texte),
          champ("coins", &OptionsCollage::coins, lire_f64),
          champ("ajustement", &OptionsCollage::ajustement, lire_texte),
          champ("cellules", &OptionsCollage::cellules, lire_liste<lire_enregistrement<Cellule>>),
      },
      options_collage_par_defaut()};
  return decoder_selon(schema, v);
}

template <>
Lecture<OptionsRognage> lire_enregistrement<OptionsRognage>(const Json& v) {
  // Unlike Zone, which has the same four members, nothing is required here: {"x": 10.5} leaves y,
  // largeur and hauteur at 0.
  static const Schema<OptionsRognage> schema{"struct Options",
                                             {
                                                 champ("x", &OptionsRognage::x, lire_f64),
                                                 champ("y", &OptionsRognage::y, lire_f64),
                                                 champ("largeur", &OptionsRognage::largeur, lire_f64),
                                                 champ("hauteur", &OptionsRognage::hauteur, lire_f64),
                                             },
                                             {}};
  return decoder_selon(schema, v);
}

template <>
Lecture<OptionsRetouche> lire_enregistrement<OptionsRetouche>(const Json& v) {
  // Wrapping the text reader in lire_optionnel matches the std::optional member, so an absent lut
  // stays nullopt instead of becoming an empty string.
  static const Schema<OptionsRetouche> schema{
      "struct Options",
      {
          champ("lut", &OptionsRetouche::lut, lire_optionnel<lire_texte>),
          champ("clarte", &OptionsRetouche::clarte, lire_f64),
          champ("grain", &OptionsRetouche::grain, lire_f64),
          champ("bruit", &OptionsRetouche::bruit, lire_f64),
      },
      {}};
  return decoder_selon(schema, v);
}

template <>
Lecture<Zone> lire_enregistrement<Zone>(const Json& v) {
  // Coordinates stay doubles here, whereas the video zones go through a rounding reader.
  static const Schema<Zone> schema{"struct Zone",
                                   {
                                       champ("x", &Zone::x, lire_f64, requis),
                                       champ("y", &Zone::y, lire_f64, requis),
                                       champ("largeur", &Zone::largeur, lire_f64, requis),
                                       champ("hauteur", &Zone::hauteur, lire_f64, requis),
                                   },
                                   {}};
  return decoder_selon(schema, v);
}

template <>
Lecture<OptionsMasquageImage> lire_enregistrement<OptionsMasquageImage>(const Json& v) {
  // Without couleur the member is nullopt, which leaves the choice of a colour to the code that
  // applies the mask. An absent style gives StyleMasque::plein.
  static const Schema<OptionsMasquageImage> schema{
      "struct Options",
      {
          champ("zones", &OptionsMasquageImage::zones, lire_liste<lire_enregistrement<Zone>>),
          champ("style", &OptionsMasquageImage::style, decoder_style_image),
          champ("couleur", &OptionsMasquageImage::couleur, lire_optionnel<lire_texte>),
      },
      {}};
  return decoder_selon(schema, v);
}

// The record type is spelled out because it cannot be deduced from the JSON argument. It selects
// the specialisation to run, while id_outil serves only to build the error prefix.
ResultatV<OptionsAnnotation> decoder_options_annotation(IdOutil id_outil, const Json& options) {
  return decoder_avec_prefixe<OptionsAnnotation>(options, prefixe_outil(id_outil));
}

ResultatV<OptionsCollage> decoder_options_collage(IdOutil id_outil, const Json& options) {
  return decoder_avec_prefixe<OptionsCollage>(options, prefixe_outil(id_outil));
}

ResultatV<OptionsRognage> decoder_options_rognage(IdOutil id_outil, const Json& options) {
  return decoder_avec_prefixe<OptionsRognage>(options, prefixe_outil(id_outil));
}

ResultatV<OptionsRetouche> decoder_options_retouche(IdOutil id_outil, const Json& options) {
  return decoder_avec_prefixe<OptionsRetouche>(options, prefixe_outil(id_outil));
}

ResultatV<OptionsMasquageImage> decoder_options_masquage_image(IdOutil id_outil,
                                                               const Json& options) {
  return decoder_avec_prefixe<OptionsMasquageImage>(options, prefixe_outil(id_outil));
}

}  // namespace vireol::options
