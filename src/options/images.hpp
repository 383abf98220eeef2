// Option records of the image tools: annotate, collage, crop, edit, redact.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "options/decodage.hpp"
#include "options/enumerations.hpp"

namespace vireol::options {

// annotateImage: the annotation layer the page drew.
struct OptionsAnnotation {
  std::string calque;
  bool operator==(const OptionsAnnotation&) const = default;
};

// One cell of a collage ("struct Cellule"; every field required).
struct Cellule {
  std::string fichier;
  double x = 0;
  double y = 0;
  double largeur = 0;
  double hauteur = 0;
  bool operator==(const Cellule&) const = default;
};

// createCollage; the initial values are those of options_collage_par_defaut.
struct OptionsCollage {
  uint32_t largeur = 0;
  uint32_t hauteur = 0;
  std::string fond = "#ffffff";
  double coins = 0;
  std::string ajustement = "remplir";
  std::vector<Cellule> cellules;
  bool operator==(const OptionsCollage&) const = default;
};

// cropImage: the crop rectangle, unrounded.
struct OptionsRognage {
  double x = 0;
  double y = 0;
  double largeur = 0;
  double hauteur = 0;
  bool operator==(const OptionsRognage&) const = default;
};

// editImage.
struct OptionsRetouche {
  std::optional<std::string> lut;
  double clarte = 0;
  double grain = 0;
  double bruit = 0;
  bool operator==(const OptionsRetouche&) const = default;
};

// One masked rectangle of redactImage ("struct Zone"; every field required).
struct Zone {
  double x = 0;
  double y = 0;
  double largeur = 0;
  double hauteur = 0;
  bool operator==(const Zone&) const = default;
};

// redactImage.
struct OptionsMasquageImage {
  std::vector<Zone> zones;
  StyleMasque style = StyleMasque::plein;
  std::optional<std::string> couleur;
  bool operator==(const OptionsMasquageImage&) const = default;
};

OptionsCollage options_collage_par_defaut();

template <> Lecture<OptionsAnnotation> lire_enregistrement<OptionsAnnotation>(const Json& v);
template <> Lecture<Cellule> lire_enregistrement<Cellule>(const Json& v);
template <> Lecture<OptionsCollage> lire_enregistrement<OptionsCollage>(const Json& v);
template <> Lecture<OptionsRognage> lire_enregistrement<OptionsRognage>(const Json& v);
template <> Lecture<OptionsRetouche> lire_enregistrement<OptionsRetouche>(const Json& v);
template <> Lecture<Zone> lire_enregistrement<Zone>(const Json& v);
template <> Lecture<OptionsMasquageImage> lire_enregistrement<OptionsMasquageImage>(const Json& v);

// The image tools' decoders: null gives the default record; a failure is
// NonPrisEnCharge "options de <id_outil> : <message>".
ResultatV<OptionsAnnotation> decoder_options_annotation(IdOutil id_outil, const Json& options);
ResultatV<OptionsCollage> decoder_options_collage(IdOutil id_outil, const Json& options);
ResultatV<OptionsRognage> decoder_options_rognage(IdOutil id_outil, const Json& options);
ResultatV<OptionsRetouche> decoder_options_retouche(IdOutil id_outil, const Json& options);
ResultatV<OptionsMasquageImage> decoder_options_masquage_image(IdOutil id_outil,
                                                               const Json& options);

}  // namespace vireol::options
