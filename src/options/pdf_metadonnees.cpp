/*
 * Decodes the options of PDF merging, page organisation and metadata editing. Each record has a
 * schema that decoder_selon applies, and the lists of pages and modifications use the
 * specialisation of their element as reader. The three public decoders at the end differ in their
 * error prefix, and the organisation one also in how it asks for null to be handled.
 */
#include "options/pdf_metadonnees.hpp"

namespace vireol::options {

namespace {
// Marks keys that must be present; fields without it start from the schema's last argument.
constexpr auto requis = Presence::requis;
}  // namespace

template <>
Lecture<OptionsFusion> lire_enregistrement<OptionsFusion>(const Json& v) {
  // The order is optional, so callers must tell an absent ordre from a full one by its content.
  // Decoding sees only the JSON and does not compare the indices with a number of files.
  static const Schema<OptionsFusion> schema{
      "struct Options", {champ("ordre", &OptionsFusion::ordre, lire_liste<lire_usize>)}, {}};
  return decoder_selon(schema, v);
}

template <>
Lecture<Page> lire_enregistrement<Page>(const Json& v) {
  // source is read as an unsigned size, while rotation uses a signed reader, so a negative
  // rotation such as -90 can be represented. Only source is required.
  static const Schema<Page> schema{"struct Page",
                                   {
                                       champ("source", &Page::source, lire_usize, requis),
                                       champ("rotation", &Page::rotation, lire_i32),
                                   },
                                   {}};
  return decoder_selon(schema, v);
}

template <>
Lecture<OptionsOrganisation> lire_enregistrement<OptionsOrganisation>(const Json& v) {
  using O = OptionsOrganisation;
  // The JSON key is memeLargeur while the member is meme_largeur. The string is the external
  // contract, so renaming the member must leave it alone.
  static const Schema<O> schema{"struct Options",
                                {
                                    champ("pages", &O::pages, lire_liste<lire_enregistrement<Page>>, requis),
                                    champ("memeLargeur", &O::meme_largeur, lire_booleen),
                                },
                                {}};
  return decoder_selon(schema, v);
}

template <>
Lecture<Modification> lire_enregistrement<Modification>(const Json& v) {
  using O = Modification;
  // valeur uses a presence mode of its own, neither requis nor the default, together with an
  // optional reader. Keep that mode when editing the list: requis would impose the rule that
  // applies to groupe and cle.
  static const Schema<O> schema{
      "struct Modification",
      {
          champ("groupe", &O::groupe, lire_texte, requis),
          champ("cle", &O::cle, lire_texte, requis),
          champ("valeur", &O::valeur, lire_optionnel<lire_texte>, Presence::requis_en_tableau),
      },
      {}};
  return decoder_selon(schema, v);
}

template <>
Lecture<OptionsMetadonnees> lire_enregistrement<OptionsMetadonnees>(const Json& v) {
  using O = OptionsMetadonnees;
  // Both keys are optional and read separately, so a record can ask to remove everything and also
  // carry modifications.
  static const Schema<O> schema{
      "struct Options",
      {
          champ("toutRetirer", &O::tout_retirer, lire_booleen),
          champ("modifications", &O::modifications, lire_liste<lire_enregistrement<Modification>>),
      },
      {}};
  return decoder_selon(schema, v);
}

ResultatV<OptionsFusion> decoder_options_fusion(const Json& options) {
  return decoder_avec_prefixe<OptionsFusion>(options, "options de fusion : ");
}

// SiNul::decoder replaces the default null handling that the other two decoders keep. This record
// has a required field, pages, so the argument matters when options is null.
ResultatV<OptionsOrganisation> decoder_options_organisation(const Json& options) {
  return decoder_avec_prefixe<OptionsOrganisation>(options, "options d'organisation : ", SiNul::decoder);
}

// Takes the tool identifier because its prefix is built from it, whereas the two decoders above
// use fixed text.
ResultatV<OptionsMetadonnees> decoder_options_metadonnees(IdOutil id_outil, const Json& options) {
  return decoder_avec_prefixe<OptionsMetadonnees>(options, prefixe_outil(id_outil));
}

}  // namespace vireol::options
