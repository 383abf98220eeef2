// Option records of the audio and video tools, and their decoders.
//
// Every decoder reads null as an empty object and reports a failure as
// NonPrisEnCharge "options invalides : <message>".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "options/compression.hpp"  // decoder_options_compression_media
#include "options/decodage.hpp"
#include "options/enumerations.hpp"

namespace vireol::options {

// trimAudio (decoded by its tool entry with decoder_avec_prefixe).
struct OptionsCoupeAudio {
  double debut = 0;
  // nullopt means that no end was given, which is not the same as an end at 0.
  std::optional<double> fin;
  bool silences = false;
  // Compares every member in declaration order. As with the other records holding doubles, a NaN
  // makes a record unequal even to its own copy.
  bool operator==(const OptionsCoupeAudio&) const = default;
};

// videoSnapshots: the instants to grab.
struct OptionsImagesVideo {
  // Must be supplied when an object is decoded; the empty vector is only the starting state.
  std::vector<double> temps;
  bool operator==(const OptionsImagesVideo&) const = default;
};

// cropVideo: the rectangle, rounded to whole pixels.
struct OptionsRognageVideo {
  // Unsigned, so subtracting a larger coordinate wraps around instead of going negative; compare
  // before subtracting.
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t largeur = 0;
  uint32_t hauteur = 0;
  bool operator==(const OptionsRognageVideo&) const = default;
};

// One masked zone of redactVideo, named "struct Zone" in messages.
struct ZoneVideo {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t largeur = 0;
  uint32_t hauteur = 0;
  // The time bounds are separate optionals: one may be set without the other, so test each before
  // reading it.
  std::optional<double> debut;
  std::optional<double> fin;
  bool operator==(const ZoneVideo&) const = default;
};

// redactVideo.
struct OptionsMasquageVideo {
  StyleMasque style = StyleMasque::plein;
  // Applies when the key is absent. The image counterpart uses an optional instead and has no
  // built-in colour.
  std::string couleur = "#000000";
  std::vector<ZoneVideo> zones;
  bool operator==(const OptionsMasquageVideo&) const = default;
};

// audioChannels.
struct OptionsCanaux {
  Sortie sortie = Sortie::mono;
  // Each side starts at 1.0 and can be changed without giving the other.
  double gauche = 1.0;
  double droite = 1.0;
  bool operator==(const OptionsCanaux&) const = default;
};

// trimVideo.
struct OptionsCoupeVideo {
  // Neither zero is a fallback for a missing key, because the decoder requires both bounds.
  double debut = 0;
  double fin = 0;
  bool operator==(const OptionsCoupeVideo&) const = default;
};

// changeVideoSpeed.
struct OptionsVitesse {
  // A starting value only, since the decoder requires the key. Code that builds this record
  // directly must set it before dividing by it.
  double vitesse = 0;
  bool operator==(const OptionsVitesse&) const = default;
};

// normalizeAudio.
struct OptionsNormalisation {
  // These initialisers are also the decoding defaults, because the schema starts from a
  // value-initialised record. Changing one changes the result for options that omit that key.
  double sonie = -16.0;
  double plage = 11.0;
  double crete = -1.5;
  bool operator==(const OptionsNormalisation&) const = default;
};

// One bleeped range of redactAudio.
struct Plage {
  double debut = 0;
  double fin = 0;
  bool operator==(const Plage&) const = default;
};

// redactAudio.
struct OptionsBip {
  std::vector<Plage> plages;
  // Shared by all ranges of the record; a Plage carries no frequency of its own.
  double frequence = 1000.0;
  bool operator==(const OptionsBip&) const = default;
};

// splitVideo.
struct OptionsDecoupeVideo {
  // May be empty after a successful decode, since neither this key nor parts is required.
  std::vector<double> points;
  // nullopt is distinct from 0, so check for a value before using the count.
  std::optional<uint32_t> parts;
  bool operator==(const OptionsDecoupeVideo&) const = default;
};

// audioToVideo.
struct OptionsVisualiseur {
  StyleVisuel style = StyleVisuel::onde;
  Forme forme = Forme::paysage;
  // Filled independently of style, so StyleVisuel::image does not guarantee a value here.
  std::optional<std::string> image;
  bool operator==(const OptionsVisualiseur&) const = default;
};

// These specialisations must be declared before any use that would instantiate the primary
// template, in every translation unit that uses them. Keeping them in the header beside the
// records ensures this for code that includes it; a new record needs its declaration here as well
// as a definition.
template <> Lecture<OptionsCoupeAudio> lire_enregistrement<OptionsCoupeAudio>(const Json& v);
template <> Lecture<OptionsImagesVideo> lire_enregistrement<OptionsImagesVideo>(const Json& v);
template <> Lecture<OptionsRognageVideo> lire_enregistrement<OptionsRognageVideo>(const Json& v);
template <> Lecture<ZoneVideo> lire_enregistrement<ZoneVideo>(const Json& v);
template <> Lecture<OptionsMasquageVideo> lire_enregistrement<OptionsMasquageVideo>(const Json& v);
template <> Lecture<OptionsCanaux> lire_enregistrement<OptionsCanaux>(const Json& v);
template <> Lecture<OptionsCoupeVideo> lire_enregistrement<OptionsCoupeVideo>(const Json& v);
template <> Lecture<OptionsVitesse> lire_enregistrement<OptionsVitesse>(const Json& v);
template <> Lecture<OptionsNormalisation> lire_enregistrement<OptionsNormalisation>(const Json& v);
template <> Lecture<Plage> lire_enregistrement<Plage>(const Json& v);
template <> Lecture<OptionsBip> lire_enregistrement<OptionsBip>(const Json& v);
template <> Lecture<OptionsDecoupeVideo> lire_enregistrement<OptionsDecoupeVideo>(const Json& v);
template <> Lecture<OptionsVisualiseur> lire_enregistrement<OptionsVisualiseur>(const Json& v);

// The record type is fixed by the function called, not by the JSON, so the caller must pick the
// decoder that matches its tool.
ResultatV<OptionsMasquageVideo> decoder_options_masquage_video(const Json& options);
ResultatV<OptionsRognageVideo> decoder_options_rognage_video(const Json& options);
ResultatV<OptionsNormalisation> decoder_options_normalisation(const Json& options);
ResultatV<OptionsBip> decoder_options_bip(const Json& options);
ResultatV<OptionsDecoupeVideo> decoder_options_decoupe_video(const Json& options);
ResultatV<OptionsVitesse> decoder_options_vitesse(const Json& options);
ResultatV<OptionsCoupeVideo> decoder_options_coupe_video(const Json& options);
ResultatV<OptionsCanaux> decoder_options_canaux(const Json& options);
ResultatV<OptionsImagesVideo> decoder_options_images_video(const Json& options);
ResultatV<OptionsVisualiseur> decoder_options_visualiseur(const Json& options);

}  // namespace vireol::options
