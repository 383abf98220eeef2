// What the audio and video tools share: the first arguments of every FFmpeg command line,
// the codec and cover-picture arguments of an output extension, the FFprobe probe, the
// duration handed to the FFmpeg runner for progress, and the per-file output writer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "binaires/confinement.hpp"
#include "binaires/progression.hpp"
#include "catalogue/registre_outils.hpp"
#include "commun/erreur.hpp"
#include "nommage/sortie.hpp"

namespace vireol {

// What FFprobe tells of a media file.
struct InfosMedia {
  // Container duration in seconds, 0 when unknown; for sonder_source, the length of the packets.
  double duree = 0;
  // The duration the container itself states (FFprobe neither guessing it from the bit rate nor
  // finding none), 0 otherwise; `duree` may have been read from the content instead.
  double duree_annoncee = 0;
  uint64_t taille = 0;     // file size in bytes
  double ips = 0;          // frames per second of the chosen video stream
  // The lowest rate at which every time of the chosen video stream falls on a frame
  // (FFprobe's r_frame_rate), 0 when unknown; and that stream's codec ("gif", "h264"...).
  double cadence_base = 0;
  std::string codec_video;
  // Of the chosen video stream as it is shown: a stream stored on its side with a rotation (every
  // portrait video of a phone) has its width and height swapped, as FFmpeg turns the picture
  // before any filter sees it.
  uint32_t largeur = 0;
  uint32_t hauteur = 0;
  uint32_t canaux = 0;     // of the first audio stream
  uint32_t frequence = 0;  // Hz, of the first audio stream
  bool video = false;      // a video stream other than a cover picture exists
  bool audio = false;      // an audio stream exists
  // Rank of the chosen video stream among the file's video streams (covers counted):
  // it is mapped as "0:v:<rang_video>", so a cover stored first is never taken for the video.
  uint32_t rang_video = 0;
  // Stream index of the first cover picture (an attached picture), mapped as "0:<index>".
  std::optional<uint32_t> pochette;
  std::string codec_pochette;  // that cover's codec ("mjpeg", "png"...)
  // The turn a player gives the chosen video stream, in degrees (its display matrix, else its
  // "rotate" tag); 0 when none. A portrait clip from a phone is stored landscape and turned so.
  int32_t rotation = 0;
  // For sonder_source: the picture's times lie orders of magnitude away from the sound's (a
  // GStreamer ASF file stamps its pictures from 1000 hours on), and FFmpeg, which takes them for
  // times wrapped round, drops every picture unless they are brought back to the start.
  bool image_eloignee = false;
  // For sonder_source: the length of the chosen video stream's packets, 0 when unknown, and the
  // time of its first picture from the file's start.
  double duree_image = 0;
  double debut_image = 0;
};

// Numbers written into FFmpeg's arguments and filters, whatever the process's locale (GTK sets
// LC_NUMERIC from the user's, where printf and streams write "1,5", which FFmpeg reads as a
// filter separator). Every builder writes its numbers through these two.
// Fixed point with `decimales` digits after the point ("12.500000"); "inf", "-inf", "nan".
std::string nombre_fixe(double valeur, int decimales);
// The shortest text that reads back as the same double ("-50", "0.25", "1e+300"); "-inf"...
std::string nombre_court(double valeur);

// The audio filter that starts a sound at the file's start, silence filling what comes before its
// first sample (a phone's clip whose sound starts after the picture), so that it stays in step
// where a container or a filter keeps no start time of its own.
inline constexpr std::string_view filtre_son_cale = "aresample=async=1:first_pts=0";

// The smaller of the two; when one is not a number, the other.
double plus_petit(double a, double b);

// A picture's filter chain `filtre`, the picture first brought back to the file's start when its
// times lie far from the sound's (image_eloignee: "setpts=PTS-STARTPTS,"); and the output
// arguments that then keep each picture at its own time ("-fps_mode" "vfr": the rate such a file
// states is its packets', 1000 per second, which a constant-rate output fills with copies).
std::string filtre_image_cale(const InfosMedia& infos, std::string_view filtre);
std::vector<std::string> arguments_cadence_calee(const InfosMedia& infos);

// "-hide_banner", "-y", "-loglevel", "error": the start of every command line of the tools.
std::vector<std::string> arguments_ffmpeg();

// Output arguments that carry nothing of the source's tags over: no container, stream or
// chapter metadata, and no writing-program tag ("-fflags +bitexact"). Without its "timecode"
// tag, an mp4 or mov output gets no timecode track either.
std::vector<std::string> arguments_sans_metadonnees();

// How a path reaches FFmpeg or FFprobe as an input: "file:" and the absolute path, so that
// no name is read as an option or a protocol.
std::string entree_ffmpeg(const std::filesystem::path& chemin);

// How a path reaches FFmpeg as an output: the absolute path (never read as an option).
std::string sortie_ffmpeg(const std::filesystem::path& chemin);

// The reach of an FFmpeg or FFprobe run: the files it reads (`lectures`) and those it makes
// (`sorties`), each as entree_ffmpeg and sortie_ffmpeg write it (absolute), so that an output is
// found in the arguments as it is declared.
Portee portee_media(const std::vector<std::filesystem::path>& lectures,
                    const std::vector<std::filesystem::path>& sorties = {});

// Encoder arguments of an output extension (exact lower-case comparison; empty for an
// extension without its own choice, gif among them). Placed just before the output path. A
// source of more than two channels (`canaux`, 0 when unknown) is downmixed to stereo, and one
// sampled above 48 kHz (`frequence`, 0 when unknown) resampled to 48 kHz, for the WMA encoder
// (wma, wmv).
std::vector<std::string> arguments_codec(std::string_view extension, uint32_t canaux = 0,
                                         uint32_t frequence = 0);

// Cover-picture arguments of an audio-only output, placed right after "-map" "0:a:0":
// mp3, m4a, flac and aiff copy the cover found by the probe (aiff also writes an ID3v2
// tag); without a cover, and for every other extension, video is left out ("-vn").
std::vector<std::string> arguments_pochette(std::string_view extension,
                                            std::optional<uint32_t> pochette);

// A decimal number written alone in the text, as FFprobe writes them (an optional leading "+"),
// or none.
std::optional<double> lire_decimal(std::string_view texte);

// Frames per second from an FFprobe rate ("30000/1001", "25/1", "25", "0/0"); 0 when unreadable.
double lire_cadence(std::string_view texte);

// Runs FFprobe on the file and reads its streams; NonPrisEnCharge "<path> : ni son ni image
// lisible" when it has neither a video nor an audio stream, "<name> n'est pas un fichier audio
// ou vidéo lisible" when FFprobe cannot read it, "<name> est introuvable" when it is not there.
ResultatV<InfosMedia> sonder_media(NumeroTache tache, const std::filesystem::path& chemin);

// The probe also reads the sound (else the picture) to its end when FFprobe could only guess the
// duration from the bit rate (an MP3 without its Xing header, a raw AAC stream): `duree` is then
// the length read, or the guess when the reading fails. A file that stores no duration at all (a
// Matroska file written to a pipe) is measured from its packets.
bool duree_devinee(std::string_view erreur_standard);
// The time FFmpeg last wrote ("out_time_us=" of its "-progress" report), in seconds.
std::optional<double> lire_temps_ecrit(std::string_view progression);
std::optional<double> duree_lue(NumeroTache tache, const std::filesystem::path& chemin,
                                const InfosMedia& infos);

// What a file holds, measured from its packets rather than from what a header says (an ASF
// header counts the picture's start into its duration): from the earliest packet of its sound
// and picture streams (covers left out) to the end of the latest, or of the streams of one type
// only ("audio", "video"). None when FFprobe cannot read the file or it holds no timed packet.
std::optional<double> duree_ecrite(NumeroTache tache, const std::filesystem::path& fichier,
                                   std::string_view type = {});
// The reading of FFprobe's CSV listing of packets and streams (exposed for tests).
std::optional<double> lire_duree_ecrite(std::string_view csv, std::string_view type = {});
// What the packets of one stream of sound or picture (covers aside) cover, and what its header
// states of it. `eloigne`: its first packet lies orders of magnitude away from the container's
// start, against the streams' own lengths.
struct EtendueFlux {
  uint32_t index = 0;
  std::string type;  // "audio", "video"
  double debut = 0;
  double fin = 0;
  bool eloigne = false;
  std::optional<double> debut_annonce;  // its header's start and duration, when stated
  std::optional<double> duree_annoncee;
};
struct MesurePaquets {
  std::optional<double> duree;  // as lire_duree_ecrite
  double toutes = 0;            // from the first to the last packet of any stream but covers
  bool duree_ecartee = false;   // a packet told a duration past belief, which was not taken
  bool flux = false;            // a stream of the type asked (covers aside) was listed
  std::vector<EtendueFlux> etendues;
  // The span of the streams of sound and picture, each stream `eloigne` measured from its own
  // first packet as starting with the container (a source's length; an output is measured as
  // it is, `duree`).
  std::optional<double> duree_recalee;
  double origine = 0;  // the container's start, else the first packet's time
};
MesurePaquets lire_paquets(std::string_view csv, std::string_view type = {});
// Of a source's packets (lire_paquets of every stream), the stream that ends furthest short of
// the length its header states, beyond `tolerance`: its length and the length stated (a stream
// `eloigne` measured from its own first packet). Streams whose headers state none (Matroska's)
// are held together to the container's length, `annoncee`. Exposed for tests.
std::optional<std::pair<double, double>> flux_tronque(const MesurePaquets& paquets, double annoncee,
                                                      double tolerance);

// A source as the engines take it: the probe, its length measured from its packets (as every
// output is, so that a header's own reckoning, an ASF header's that counts a little more, never
// tells them apart). A file one of whose streams of sound or picture ends short of the length its
// header states for it (the container's, for streams stated by none) by more than an output may
// stray (tolerance_duree) is cut (a download stopped early, a copy cut short): NonPrisEnCharge
// "<nom> est incomplet : il s'arrête à X s sur les Y s annoncées". A packet telling days (the
// last one of a damaged Ogg stream), a duration guessed from the bit rate and a header that counts
// the file's bytes make no such promise.
// A header that counts more bytes than the file holds (RIFF: WAV, AVI; AIFF; ASF: WMA, WMV) or Ogg
// pages that stop short (exiger_media_entier) make it Refus::Incomplet too; streams of sound or
// picture without one packet, Refus::MediaIllisible.
ResultatV<InfosMedia> sonder_source(NumeroTache tache, const std::filesystem::path& chemin);

// The size in bytes a RIFF, AIFF or ASF file's header gives the whole file, read from its first
// bytes; none for another file or a header that leaves it unsaid.
std::optional<uint64_t> taille_annoncee(std::string_view debut);

// Whether an Ogg file ends as its writer closed it, from its last bytes `fin` (all of them for a
// short file; 128 KiB, two pages of the largest size, otherwise): they end with whole pages
// (lengths and checksums holding) and each stream with a page among them has its end-of-stream
// page there. A file cut anywhere ends with a torn page or before its streams' last pages.
bool ogg_termine(std::string_view fin);
inline constexpr size_t kFinOggLue = 128 * 1024;

// A file whose end is missing, told by its header's byte count (taille_annoncee) or by its Ogg
// pages (ogg_termine): Refus::Incomplet. Any other file, or one that cannot be read here, passes.
ResultatVide exiger_media_entier(const std::filesystem::path& chemin);
std::vector<std::string> arguments_duree_ecrite(const std::filesystem::path& fichier);

// How far an output's length may stray from the one promised: a frame of the source's picture or
// the priming and padding of its sound's encoder (two packets), and at least 50 ms.
double tolerance_duree(const InfosMedia& source);

// Checks the file a tool has just written, before it is put in place: its length as written
// (duree_ecrite; FFprobe's probe when the packets cannot be read) must be `attendue` within
// `tolerance`; an unknown expected length
// (0, not finite) is not checked. Otherwise Io "<input> : le résultat dure X s au lieu de Y s, il
// n'a pas été gardé", and the runner removes the file.
ResultatVide verifier_duree(NumeroTache tache, const std::filesystem::path& produit, double attendue,
                            double tolerance, const std::filesystem::path& entree);
// verifier_duree, and the picture of the file too: its video stream lasts `image` within
// `tolerance` (not checked when `image` is unknown, 0). A file without one is refused: Io
// "<input> : le résultat n'a pas d'image, il n'a pas été gardé".
ResultatVide verifier_duree_et_image(NumeroTache tache, const std::filesystem::path& produit,
                                     double attendue, double image, double tolerance,
                                     const std::filesystem::path& entree);
// Checks a picture a tool has just written from `entree`, before it is put in place: FFmpeg decodes
// it whole without a word of error. Otherwise Io "<nom> : l'image produite est
// vide ou illisible".
ResultatVide verifier_image(NumeroTache tache, const std::filesystem::path& produit,
                            const std::filesystem::path& entree);
// The text of an output that is not what was promised: "<input> : le résultat <ecart>, il n'a
// pas été gardé".
Erreur resultat_inattendu(const std::filesystem::path& entree, const std::string& ecart);

// Quarter turns (0 to 3) FFmpeg gives a picture of this FFprobe stream object before its filters:
// those of the display matrix in its "side_data_list" ("rotation" counts counterclockwise; an
// angle other than a quarter turn is not applied). Odd counts swap the shown width and height.
uint32_t quarts_de_tour(const nlohmann::json& flux);

// The arguments of that FFprobe run, and the reading of its output (exposed for tests).
std::vector<std::string> arguments_sonde(const std::filesystem::path& chemin);
ResultatV<InfosMedia> lire_sonde(std::string_view sortie_json, uint64_t taille,
                                 const std::filesystem::path& chemin);

// The expected output duration handed to lancer_ffmpeg: max(seconds, 0) in whole
// microseconds, truncated, saturated at the largest value, 0 when not a number.
uint64_t duree_progression(double secondes);

// Normalised extension of an input, or NonPrisEnCharge with the path's text.
ResultatV<std::string> extension_requise(const std::filesystem::path& chemin);

// Has the writer fill a temporary file that then takes the place of `reserve` (ecrire_sortie),
// a program's end told by the input's name (refus_programme_media).
ResultatVide ecrire_sortie_media(ContexteTache& tache, const std::filesystem::path& reserve,
                                 const std::filesystem::path& entree, Ecrivain ecrivain);

// Writes one output of a tool beside its input: reserves a free variant of
// "<stem> <tool's output word>.<extension>" and has the writer fill a temporary file that
// then takes its place. Returns the output; on failure nothing of it remains.
ResultatV<std::filesystem::path> produire_sortie(ContexteTache& tache,
                                                 const std::filesystem::path& entree,
                                                 IdOutil id_outil, std::string_view extension,
                                                 Ecrivain ecrivain);

// Tools that work on the picture refuse a file that has none (a sound kept in an MP4) with
// NonPrisEnCharge "<path> n'a pas d'image", rather than FFmpeg's words about a missing stream.
ResultatVide exiger_image(const std::filesystem::path& entree, const InfosMedia& infos);
// The sound's tools and measurements, likewise: NonPrisEnCharge "<path> n'a pas de son".
ResultatVide exiger_son(const std::filesystem::path& entree, const InfosMedia& infos);

// The loop of the tools that make one output per input: an empty list fails with
// NonPrisEnCharge "aucun fichier"; each file, in order, is probed and handed to `un` with its
// probe and its share of the progress ((i + x) / n for file i of n). The first failure ends
// the run and is returned (outputs already written are left to the run's batch, LotSorties,
// which removes them); otherwise the outputs in order.
using TraiterMedia = std::function<ResultatV<std::filesystem::path>(
    const std::filesystem::path& entree, const InfosMedia& infos, const RappelProgression& rappel)>;
ResultatV<std::vector<std::filesystem::path>> pour_chaque_media(
    NumeroTache tache, const std::vector<std::filesystem::path>& fichiers,
    const RappelProgression& progression, const TraiterMedia& un);

}  // namespace vireol
