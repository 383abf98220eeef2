/*
 * Reads the three option records of the compress tool from the page's JSON. Each specialisation of
 * lire_enregistrement holds a schema built on its first call and hands the value to decoder_selon,
 * which takes an object or an array. The media and image entry points turn a failure into a
 * prefixed error, whereas the PDF one replaces it with the defaults.
 */
#include "options/compression.hpp"

namespace vireol::options {

template <>
Lecture<OptionsCompressionMedia> lire_enregistrement<OptionsCompressionMedia>(const Json& v) {
  using O = OptionsCompressionMedia;
  // For the fields after prereglage, a missing key and a null both leave the option empty. hauteur
  // takes integers only, so 1080.0 fails as a floating point value.
  static const Schema<O> schema{"struct Options",
                                {
                                    champ("prereglage", &O::prereglage, decoder_prereglage_media),
                                    champ("hauteur", &O::hauteur, lire_optionnel<lire_u32>),
                                    champ("octets", &O::octets, lire_optionnel<lire_u64>),
                                    champ("reduction", &O::reduction, lire_optionnel<lire_f64>),
                                },
                                {}};
  return decoder_selon(schema, v);
}

template <>
Lecture<OptionsCompressionImage> lire_enregistrement<OptionsCompressionImage>(const Json& v) {
  using O = OptionsCompressionImage;
  // The order matters for the array form: the second element is cote, and a shorter array leaves
  // the remaining fields at their defaults.
  static const Schema<O> schema{"struct Options",
                                {
                                    champ("prereglage", &O::prereglage, decoder_prereglage_image),
                                    champ("cote", &O::cote, lire_optionnel<lire_u32>),
                                    champ("octets", &O::octets, lire_optionnel<lire_u64>),
                                    champ("reduction", &O::reduction, lire_optionnel<lire_f64>),
                                },
                                {}};
  return decoder_selon(schema, v);
}

template <>
Lecture<OptionsCompressionPdf> lire_enregistrement<OptionsCompressionPdf>(const Json& v) {
  using O = OptionsCompressionPdf;
  static const Schema<O> schema{"struct Options",
                                {
                                    champ("prereglage", &O::prereglage, lire_optionnel<lire_texte>),
                                    champ("octets", &O::octets, lire_optionnel<lire_u64>),
                                    champ("reduction", &O::reduction, lire_optionnel<lire_f64>),
                                },
                                {}};
  return decoder_selon(schema, v);
}

ResultatV<OptionsCompressionMedia> decoder_options_compression_media(const Json& options) {
  return decoder_avec_prefixe<OptionsCompressionMedia>(options, prefixe_options_invalides);
}

ResultatV<OptionsCompressionImage> decoder_options_compression_image(IdOutil id_outil,
                                                                     const Json& options) {
  return decoder_avec_prefixe<OptionsCompressionImage>(options, prefixe_outil(id_outil));
}

OptionsCompressionPdf decoder_options_compression_pdf(const Json& options) {
  if (options.is_null()) return {};
  // One bad field discards the whole record: with octets at -1, lire_u64 fails and a valid
  // prereglage in the same object is dropped too.
  return lire_enregistrement<OptionsCompressionPdf>(options).valeur_ou({});
}

}  // namespace vireol::options
