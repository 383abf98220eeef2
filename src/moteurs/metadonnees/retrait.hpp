// The removeMetadata tool: one copy of each file without its metadata, or with chosen fields
// changed, written beside it as "<stem> Sans métadonnées.<ext>". PDF through qpdf, JPEG and
// WebP rewritten in process, other pictures through ImageMagick, audio and video through
// FFmpeg; EXIF field edits afterwards with ExifTool.
#pragma once

#include <cstdint>
#include <functional>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "binaires/executer.hpp"
#include "binaires/progression.hpp"
#include "commun/erreur.hpp"
#include "moteurs/metadonnees/lecture.hpp"
#include "nommage/contexte_tache.hpp"
#include "options/pdf_metadonnees.hpp"

namespace vireol::metadonnees {

// The tool's entry: the outputs in input order. Field edits need a single input; each edit must
// name a field the reader marks modifiable (its group id exactly, its key in any case).
ResultatV<std::vector<std::filesystem::path>> retirer_metadonnees(
    ContexteTache& tache, const std::vector<std::filesystem::path>& fichiers,
    const nlohmann::json& options, const RappelProgression& rappel);

// The writer of the inputs that do not go through ImageMagick: `sortie` is the temporary output.
// A picture of kind Image is copied byte for byte.
ResultatVide nettoyer_fichier(NumeroTache tache, GenreMetadonnees genre,
                              const std::filesystem::path& entree,
                              const std::filesystem::path& sortie,
                              const options::OptionsMetadonnees& options);

// ImageMagick: the first frame, without its profiles but the ICC one and without its
// properties (text chunks, comments, EXIF read as text) when everything goes; then the edits of
// the group "texte".
ResultatVide nettoyer_image(NumeroTache tache, const std::filesystem::path& entree,
                            const std::filesystem::path& sortie,
                            const options::OptionsMetadonnees& options,
                            const ProgrammesMetadonnees& programmes = {});

// FFmpeg: every stream copied bit-exact; when everything goes, no tags, no chapters, no data
// streams (where cameras keep their GPS tracks), no cover pictures and no attachments (a cover
// is a photo with its own EXIF; copied back, a Matroska cover would even turn into a video
// track); then the edits of the groups "fichier", "piste:<n>" and "chapitre:<n>".
ResultatVide nettoyer_media(NumeroTache tache, const std::filesystem::path& entree,
                            const std::filesystem::path& sortie,
                            const options::OptionsMetadonnees& options,
                            const ProgrammesMetadonnees& programmes = {});

// The ImageMagick argument lists of nettoyer_image and the FFmpeg ones of nettoyer_media.
ResultatV<std::vector<std::string>> arguments_nettoyer_image(
    NumeroTache tache, const std::filesystem::path& entree, const std::filesystem::path& sortie,
    const options::OptionsMetadonnees& options, const ProgrammesMetadonnees& programmes = {});
// `pochettes`: the indexes of the cover streams that removing everything leaves out;
// `temps_codes` and `chapitres`: those of the timecode tracks and of the chapter tracks, which a
// copy cannot write as they are (the muxer writes them anew, from the picture's "timecode" tag
// and from the chapters) and which editing fields leaves out.
std::vector<std::string> arguments_nettoyer_media(const std::filesystem::path& entree,
                                                  const std::filesystem::path& sortie,
                                                  const options::OptionsMetadonnees& options,
                                                  const std::vector<uint32_t>& pochettes = {},
                                                  const std::vector<uint32_t>& temps_codes = {},
                                                  const std::vector<uint32_t>& chapitres = {});

// The indexes of the attached pictures in FFprobe's JSON of the streams and their dispositions
// (a Matroska image attachment is read as one); none when the text is not such a JSON.
std::vector<uint32_t> flux_pochettes(std::string_view json_ffprobe);
// The indexes of the timecode tracks (data streams tagged "tmcd") in the same JSON.
std::vector<uint32_t> flux_temps_codes(std::string_view json_ffprobe);
// The indexes of the chapter tracks of an MP4 or a MOV (data streams tagged "text" or "tx3g":
// FFmpeg reads the chapters from them and hands them on as data, where a subtitle track stays a
// subtitle stream) in the same JSON.
std::vector<uint32_t> flux_chapitres(std::string_view json_ffprobe);

// FFmpeg's error line in what it wrote on its standard error: the first line, without the part
// of FFmpeg and the memory address it begins with.
std::string ligne_erreur_ffmpeg(std::string_view sortie);

// A value as ImageMagick's -set must receive it to store it unchanged: "\" doubled, "%" doubled,
// a leading "@" escaped.
std::string valeur_magick(std::string_view valeur);

// Writes the EXIF edits into `sortie` with ExifTool; a warning other than a minor one fails
// with "valeur refusée par ExifTool : <warning>".
ResultatVide modifier_champs_exif(NumeroTache tache, const std::filesystem::path& sortie,
                                  const std::vector<options::Modification>& modifications,
                                  const LanceurExiftool& exiftool = lancer_exiftool);

// Six texts as six program arguments, in order.
std::vector<std::string> arguments_fixes(std::string_view a, std::string_view b, std::string_view c,
                                         std::string_view d, std::string_view e, std::string_view f);

}  // namespace vireol::metadonnees
