// Reading a file's metadata as groups of labelled fields: ImageMagick's description completed by
// ExifTool for pictures, FFprobe for audio and video, qpdf for PDF. Labels are French; keys
// stay those of the program that read them.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "binaires/executer.hpp"
#include "commun/erreur.hpp"
#include "commun/metadonnees.hpp"

namespace vireol::metadonnees {

enum class GenreMetadonnees { Jpeg, Webp, Image, Media, Pdf };

// From the file's extension; NonPrisEnCharge "métadonnées <extension>" for any other file.
ResultatV<GenreMetadonnees> genre_metadonnees(const std::filesystem::path& fichier);

// ExifTool run with its arguments, reaching what the `Portee` declares (lancer_exiftool).
using LanceurExiftool = std::function<ResultatV<Capture>(
    NumeroTache tache, const std::vector<std::string>& arguments, const Portee& portee)>;

// The external programs of the readers, each reaching what its `Portee` declares; tests replace
// them.
struct ProgrammesMetadonnees {
  std::function<ResultatV<Capture>(NumeroTache tache, std::string_view nom,
                                   const std::vector<std::string>&, const Portee&)>
      lancer = lancer_binaire;
  std::function<bool(std::string_view nom)> present;  // binaire_present when empty
  LanceurExiftool exiftool = lancer_exiftool;
  // The EXIF tags ExifTool can write (balises_exif_ecrivables when empty).
  std::function<const std::vector<std::string>&()> ecrivables;
};

// The groups of any supported file, empty groups left out.
ResultatV<std::vector<GroupeMetadonnees>> lire_metadonnees(NumeroTache tache,
                                                           const std::filesystem::path& fichier);

// Pictures: "exif", "texte", "profils", "fichier". ExifTool missing or failing only leaves its
// tags and the editable EXIF fields out.
ResultatV<std::vector<GroupeMetadonnees>> lire_metadonnees_image(
    NumeroTache tache, const std::filesystem::path& fichier,
    const ProgrammesMetadonnees& programmes = {});

// The names of the properties ImageMagick reads in a picture's first frame (its text chunks
// and comments, and what it derives from the profiles and EXIF).
ResultatV<std::vector<std::string>> proprietes_image(NumeroTache tache,
                                                     const std::filesystem::path& fichier,
                                                     const ProgrammesMetadonnees& programmes = {});

// Audio and video: "fichier", then "piste:<n>" per stream and "chapitre:<n>" per chapter.
ResultatV<std::vector<GroupeMetadonnees>> lire_metadonnees_media(
    NumeroTache tache, const std::filesystem::path& fichier,
    const ProgrammesMetadonnees& programmes = {});

// The groups of FFprobe's JSON description (not JSON: no group).
std::vector<GroupeMetadonnees> groupes_ffprobe(std::string_view json);

// PDF: "document" (the information dictionary), "xmp" when an XMP stream exists.
ResultatV<std::vector<GroupeMetadonnees>> lire_metadonnees_pdf(
    NumeroTache tache, const std::filesystem::path& fichier);

// The French label of a key (any case), else its readable form.
std::string libelle_cle(std::string_view cle);
// A key made readable: "_" becomes a space, a space goes before an upper-case letter that
// follows a lower-case one ("DateTimeOriginal" gives "Date Time Original").
std::string etiquette_cle(std::string_view cle);
// Audio and video tags that only go with everything else (encoder, duration, brands...).
bool cle_technique(std::string_view cle);

}  // namespace vireol::metadonnees
