// Option records of the PDF tools (merge, organise) and of metadata removal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "options/decodage.hpp"

namespace vireol::options {

// mergePDF: positions of the inputs in the merged file.
struct OptionsFusion {
  std::vector<uint64_t> ordre;
  bool operator==(const OptionsFusion&) const = default;
};

// One page of the organised PDF ("struct Page").
struct Page {
  uint64_t source = 0;
  int32_t rotation = 0;
  bool operator==(const Page&) const = default;
};

// organizePDF.
struct OptionsOrganisation {
  std::vector<Page> pages;
  bool meme_largeur = false;  // key "memeLargeur"
  bool operator==(const OptionsOrganisation&) const = default;
};

// One metadata field to write ("struct Modification"); no value removes it.
struct Modification {
  std::string groupe;
  std::string cle;
  std::optional<std::string> valeur;
  bool operator==(const Modification&) const = default;
};

// removeMetadata.
struct OptionsMetadonnees {
  bool tout_retirer = false;  // key "toutRetirer"
  std::vector<Modification> modifications;
  bool operator==(const OptionsMetadonnees&) const = default;
};

template <> Lecture<OptionsFusion> lire_enregistrement<OptionsFusion>(const Json& v);
template <> Lecture<Page> lire_enregistrement<Page>(const Json& v);
template <> Lecture<OptionsOrganisation> lire_enregistrement<OptionsOrganisation>(const Json& v);
template <> Lecture<Modification> lire_enregistrement<Modification>(const Json& v);
template <> Lecture<OptionsMetadonnees> lire_enregistrement<OptionsMetadonnees>(const Json& v);

// Null gives an empty order; a failure is "options de fusion : <message>".
ResultatV<OptionsFusion> decoder_options_fusion(const Json& options);

// Null is decoded like any value (and fails); a failure is
// "options d'organisation : <message>".
ResultatV<OptionsOrganisation> decoder_options_organisation(const Json& options);

// Null gives the defaults; a failure is "options de <id_outil> : <message>".
ResultatV<OptionsMetadonnees> decoder_options_metadonnees(IdOutil id_outil, const Json& options);

}  // namespace vireol::options
