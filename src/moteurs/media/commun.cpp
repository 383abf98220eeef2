#include "moteurs/media/commun.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <system_error>

#include <nlohmann/json.hpp>

#include "binaires/executer.hpp"
#include "catalogue/catalogue.hpp"
#include "commun/decouper.hpp"
#include "commun/lecture_ecriture.hpp"
#include "commun/refus.hpp"
#include "nommage/contexte_tache.hpp"
#include "nommage/noms.hpp"

namespace vireol {

namespace fs = std::filesystem;
using nlohmann::json;

std::optional<double> lire_decimal(std::string_view texte) {
  if (!texte.empty() && texte.front() == '+') {
    texte.remove_prefix(1);
    if (!texte.empty() && texte.front() == '-') return std::nullopt;
  }
  double valeur = 0;
  auto [fin, erreur] = std::from_chars(texte.data(), texte.data() + texte.size(), valeur);
  if (erreur != std::errc() || fin != texte.data() + texte.size()) return std::nullopt;
  return valeur;
}

namespace {

// A non-negative JSON integer kept to its low 32 bits, else 0.
uint32_t entier_32(const json& valeur) {
  if (valeur.is_number_unsigned()) return static_cast<uint32_t>(valeur.get<uint64_t>());
  if (valeur.is_number_integer() && valeur.get<int64_t>() >= 0)
    return static_cast<uint32_t>(valeur.get<int64_t>());
  return 0;
}

// An unsigned 32-bit decimal text ("+" allowed in front, digits only, no overflow), else 0.
uint32_t frequence_de(const json& valeur) {
  if (!valeur.is_string()) return 0;
  std::string_view texte = valeur.get_ref<const std::string&>();
  if (!texte.empty() && texte.front() == '+') texte.remove_prefix(1);
  if (texte.empty()) return 0;
  uint32_t resultat = 0;
  for (char c : texte) {
    if (c < '0' || c > '9') return 0;
    uint32_t chiffre = static_cast<uint32_t>(c - '0');
    if (resultat > (std::numeric_limits<uint32_t>::max() - chiffre) / 10) return 0;
    resultat = resultat * 10 + chiffre;
  }
  return resultat;
}

std::string_view texte_ou_vide(const json& objet, const char* cle) {
  auto it = objet.find(cle);
  if (it == objet.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

const json& membre(const json& objet, const char* cle) {
  static const json nul;
  if (!objet.is_object()) return nul;
  auto it = objet.find(cle);
  return it == objet.end() ? nul : *it;
}

// The turn of a video stream: its display matrix's, else its "rotate" tag's, in degrees.
int32_t rotation_de(const json& flux) {
  const json& donnees = membre(flux, "side_data_list");
  if (donnees.is_array())
    for (const json& d : donnees) {
      const json& r = membre(d, "rotation");
      if (r.is_number()) return static_cast<int32_t>(std::lround(r.get<double>()));
    }
  return static_cast<int32_t>(
      std::lround(lire_decimal(texte_ou_vide(membre(flux, "tags"), "rotate")).value_or(0)));
}

bool est_pochette(const json& flux) {
  const json& attache = membre(membre(flux, "disposition"), "attached_pic");
  return attache.is_number_integer() && attache.get<int64_t>() == 1;
}

}  // namespace

uint32_t quarts_de_tour(const json& flux) {
  const json& liste = membre(flux, "side_data_list");
  if (!liste.is_array()) return 0;
  for (const json& donnee : liste) {
    const json& rotation = membre(donnee, "rotation");
    if (!rotation.is_number()) continue;
    // As FFmpeg reads it: the clockwise angle, within a degree of a quarter turn.
    double angle = std::fmod(-std::round(rotation.get<double>()), 360.0);
    if (angle < 0) angle += 360;
    for (uint32_t quarts = 1; quarts <= 3; ++quarts)
      if (std::fabs(angle - 90.0 * quarts) < 1) return quarts;
    return 0;
  }
  return 0;
}

std::string nombre_fixe(double valeur, int decimales) {
  char tampon[400];  // the largest double in fixed point has 309 digits before the point
  auto [fin, ec] = std::to_chars(tampon, tampon + sizeof tampon, valeur, std::chars_format::fixed,
                                 std::clamp(decimales, 0, 60));
  if (ec != std::errc()) return nombre_court(valeur);
  return std::string(tampon, fin);
}

std::string nombre_court(double valeur) {
  char tampon[64];
  auto [fin, ec] = std::to_chars(tampon, tampon + sizeof tampon, valeur);
  return ec == std::errc() ? std::string(tampon, fin) : std::string();
}

double plus_petit(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

std::string filtre_image_cale(const InfosMedia& infos, std::string_view filtre) {
  return (infos.image_eloignee ? "setpts=PTS-STARTPTS," : "") + std::string(filtre);
}

std::vector<std::string> arguments_cadence_calee(const InfosMedia& infos) {
  if (!infos.image_eloignee) return {};
  return {"-fps_mode", "vfr"};
}

std::vector<std::string> arguments_ffmpeg() { return {"-hide_banner", "-y", "-loglevel", "error"}; }

std::vector<std::string> arguments_sans_metadonnees() {
  return {"-map_metadata", "-1", "-map_metadata:s", "-1", "-map_chapters", "-1",
          "-fflags", "+bitexact"};
}

namespace {

// The encoders of an output extension.
std::vector<std::string> arguments_encodeur(std::string_view extension) {
  const std::vector<std::string> h264 = {"-c:v", "libx264", "-preset", "veryfast", "-crf",    "20",
                                         "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "160k"};
  if (extension == "mp4" || extension == "mov") {
    auto arguments = h264;
    arguments.insert(arguments.end(), {"-movflags", "+faststart"});
    return arguments;
  }
  if (extension == "mkv") return h264;
  if (extension == "avi")
    return {"-c:v", "mpeg4", "-q:v", "4", "-pix_fmt", "yuv420p", "-c:a", "libmp3lame", "-q:a", "4"};
  if (extension == "wmv") return {"-c:v", "wmv2", "-q:v", "4", "-c:a", "wmav2", "-b:a", "128k"};
  if (extension == "webm")
    return {"-c:v",      "libvpx-vp9", "-crf",     "32",      "-b:v", "0",       "-deadline",
            "good",      "-cpu-used",  "4",        "-row-mt", "1",    "-pix_fmt", "yuv420p",
            "-c:a",      "libopus",    "-b:a",     "128k"};
  if (extension == "mp3") return {"-c:a", "libmp3lame", "-q:a", "2"};
  if (extension == "m4a") return {"-c:a", "aac", "-b:a", "192k"};
  if (extension == "wav") return {"-c:a", "pcm_s16le"};
  if (extension == "ogg") return {"-c:a", "libvorbis", "-q:a", "5"};
  if (extension == "wma") return {"-c:a", "wmav2", "-b:a", "192k"};
  if (extension == "flac") return {"-c:a", "flac"};
  if (extension == "opus") return {"-c:a", "libopus", "-b:a", "128k"};
  if (extension == "aiff") return {"-c:a", "pcm_s16be"};
  return {};
}

}  // namespace

std::string entree_ffmpeg(const fs::path& chemin) { return "file:" + sortie_ffmpeg(chemin); }

std::string sortie_ffmpeg(const fs::path& chemin) {
  std::error_code ec;
  fs::path absolu = fs::absolute(chemin, ec);
  return (ec ? chemin : absolu).string();
}

Portee portee_media(const std::vector<fs::path>& lectures, const std::vector<fs::path>& sorties) {
  Portee portee;
  for (const auto& f : lectures) portee.lectures.emplace_back(sortie_ffmpeg(f));
  for (const auto& f : sorties) portee.sorties.emplace_back(sortie_ffmpeg(f));
  return portee;
}

std::vector<std::string> arguments_codec(std::string_view extension, uint32_t canaux,
                                         uint32_t frequence) {
  auto arguments = arguments_encodeur(extension);
  // The WMA encoder takes two channels at most and 48 kHz at most, and FFmpeg neither downmixes
  // nor resamples for it.
  if (extension == "wma" || extension == "wmv") {
    if (canaux > 2) arguments.insert(arguments.end(), {"-ac", "2"});
    if (frequence > 48000) arguments.insert(arguments.end(), {"-ar", "48000"});
  }
  return arguments;
}

std::vector<std::string> arguments_pochette(std::string_view extension,
                                            std::optional<uint32_t> pochette) {
  const bool garde = extension == "mp3" || extension == "m4a" || extension == "flac" ||
                     extension == "aiff";
  std::vector<std::string> arguments;
  if (garde && pochette)
    arguments = {"-map", "0:" + std::to_string(*pochette), "-c:v", "copy", "-disposition:v",
                 "attached_pic"};
  else
    arguments = {"-vn"};
  if (extension == "aiff") arguments.insert(arguments.end(), {"-write_id3v2", "1"});
  return arguments;
}

double lire_cadence(std::string_view texte) {
  auto barre = texte.find('/');
  if (barre == std::string_view::npos) return lire_decimal(texte).value_or(0);
  auto denominateur = lire_decimal(texte.substr(barre + 1));
  if (!denominateur || !(*denominateur > 0)) return 0;
  return lire_decimal(texte.substr(0, barre)).value_or(0) / *denominateur;
}

std::vector<std::string> arguments_sonde(const fs::path& chemin) {
  // Warnings too: FFprobe says so when it could only guess the duration from the bit rate.
  return {"-v",
          "warning",
          "-show_entries",
          "format=duration:stream=index,codec_type,codec_name,width,height,avg_frame_rate,"
          "r_frame_rate,"
          "channels,sample_rate:stream_disposition=attached_pic:stream_side_data=rotation:"
          "stream_tags=rotate",
          "-of",
          "json",
          entree_ffmpeg(chemin)};
}

ResultatV<InfosMedia> lire_sonde(std::string_view sortie_json, uint64_t taille,
                                 const fs::path& chemin) {
  json document = json::parse(sortie_json, nullptr, false);
  if (document.is_discarded()) document = json::object();

  InfosMedia infos;
  infos.taille = taille;
  infos.duree = lire_decimal(texte_ou_vide(membre(document, "format"), "duration")).value_or(0);

  const json& flux = membre(document, "streams");
  if (flux.is_array()) {
    uint32_t rang = 0;  // video streams seen so far, covers included
    for (size_t i = 0; i < flux.size(); ++i) {
      const json& f = flux[i];
      if (!f.is_object()) continue;
      std::string_view type = texte_ou_vide(f, "codec_type");
      if (type == "video") {
        if (est_pochette(f)) {
          if (!infos.pochette) {
            const json& index = membre(f, "index");
            infos.pochette = index.is_number_integer() ? entier_32(index)
                                                       : static_cast<uint32_t>(i);
            infos.codec_pochette = std::string(texte_ou_vide(f, "codec_name"));
          }
        } else if (!infos.video) {
          infos.video = true;
          infos.rang_video = rang;
          infos.largeur = entier_32(membre(f, "width"));
          infos.hauteur = entier_32(membre(f, "height"));
          if (quarts_de_tour(f) % 2 == 1) std::swap(infos.largeur, infos.hauteur);
          infos.cadence_base = lire_cadence(texte_ou_vide(f, "r_frame_rate"));
          infos.codec_video = std::string(texte_ou_vide(f, "codec_name"));
          infos.ips = lire_cadence(texte_ou_vide(f, "avg_frame_rate"));
          if (!(infos.ips > 0)) infos.ips = infos.cadence_base;
          infos.rotation = rotation_de(f) % 360;
        }
        ++rang;
      } else if (type == "audio" && !infos.audio) {
        infos.audio = true;
        infos.canaux = entier_32(membre(f, "channels"));
        infos.frequence = frequence_de(membre(f, "sample_rate"));
      }
    }
  }
  if (!infos.video && !infos.audio)
    return echec(Erreur::non_pris_en_charge(chemin.string() + " : ni son ni image lisible"));
  return infos;
}

ResultatV<InfosMedia> sonder_media(NumeroTache tache, const fs::path& chemin) {
  ESSAYER_VIDE(exiger_present(chemin));
  auto sonde = lancer_binaire(tache, "ffprobe", arguments_sonde(chemin), portee_media({chemin}));
  if (!sonde.ok())
    return echec(refus_programme_media(
        refus_sur_echec(sonde.erreur(), Refus::MediaIllisible, chemin), chemin));
  const Capture capture = std::move(sonde).valeur();
  std::error_code ec;
  uintmax_t taille = fs::file_size(chemin, ec);
  if (ec) return echec(Erreur::io(ec));
  InfosMedia infos = ESSAYER(lire_sonde(capture.sortie_standard, taille, chemin));
  if (!duree_devinee(capture.erreur_standard)) infos.duree_annoncee = infos.duree;
  if (duree_devinee(capture.erreur_standard))
    infos.duree = duree_lue(tache, chemin, infos).value_or(infos.duree);
  else if (!(infos.duree > 0))
    infos.duree = duree_ecrite(tache, chemin).value_or(0);
  return infos;
}

bool duree_devinee(std::string_view erreur_standard) {
  return erreur_standard.find("Estimating duration from bitrate") != std::string_view::npos;
}

std::optional<double> lire_temps_ecrit(std::string_view progression) {
  std::optional<double> dernier;
  for (size_t debut = 0; debut < progression.size();) {
    size_t fin = progression.find('\n', debut);
    if (fin == std::string_view::npos) fin = progression.size();
    if (auto us = temps_ecrit(progression.substr(debut, fin - debut))) dernier = *us / 1'000'000.0;
    debut = fin + 1;
  }
  return dernier;
}

std::optional<double> duree_lue(NumeroTache tache, const fs::path& chemin, const InfosMedia& infos) {
  // The sound when there is one, read to its end packet by packet (every packet's time, without
  // the cost of decoding: a 30-minute MP3 in a quarter of a second); else the picture, decoded,
  // whose time written is the last picture's start, so one frame is added.
  std::vector<std::string> a = {"-hide_banner", "-nostats", "-v", "error", "-progress", "pipe:1",
                                "-i", entree_ffmpeg(chemin)};
  if (infos.audio)
    a.insert(a.end(), {"-map", "0:a:0", "-c", "copy"});
  else
    a.insert(a.end(), {"-map", "0:v:" + std::to_string(infos.rang_video)});
  a.insert(a.end(), {"-f", "null", "-"});
  auto capture = lancer_binaire(tache, "ffmpeg", a, portee_media({chemin}));
  if (!capture.ok()) return std::nullopt;
  auto temps = lire_temps_ecrit(capture.valeur().sortie_standard);
  if (!temps || !(*temps > 0)) return std::nullopt;
  if (!infos.audio && infos.ips > 0) *temps += 1.0 / infos.ips;
  return temps;
}

std::vector<std::string> arguments_duree_ecrite(const fs::path& fichier) {
  return {"-v",
          "error",
          "-show_entries",
          "packet=stream_index,pts_time,dts_time,duration_time:stream=index,codec_type,start_time,"
          "duration:stream_disposition=attached_pic:format=start_time",
          "-of",
          "csv",
          entree_ffmpeg(fichier)};
}

namespace {

std::string secondes(double valeur) {
  return nombre_court(std::round(valeur * 1000.0) / 1000.0) + " s";
}

// What the packets of one stream cover.
struct Etendue {
  double debut = std::numeric_limits<double>::infinity();
  double fin = -std::numeric_limits<double>::infinity();
  // For a packet that tells no duration (some AVI and ASF ones), or one past belief (the last
  // packet of an Ogg stream may tell days): the stream's last told duration, else the step
  // between its last two times.
  double derniere_duree = 0;
  std::optional<double> precedent;
  // The smallest step between two of its times (a picture's time, whatever order pictures are
  // stored in), the latest time of a packet that told no duration before any other did, and its
  // latest time with the duration taken for it: such packets, and the last one of a stream whose
  // packets tell a millisecond (GStreamer's ASF pictures), last that step.
  double pas_min = std::numeric_limits<double>::infinity();
  double dernier_sans_duree = -std::numeric_limits<double>::infinity();
  double dernier = -std::numeric_limits<double>::infinity();
  double duree_dernier = 0;
};

// A stream as its "stream" line describes it.
struct Flux {
  bool retenu = false;  // of the type asked, and no cover
  bool pochette = false;
  std::string type;
  std::optional<double> debut;  // as its header states them
  std::optional<double> duree;
};

std::optional<double> fini(std::string_view texte) {
  auto v = lire_decimal(texte);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// A "stream" line: index, type, start, duration, attached picture.
void lire_ligne_flux(const std::vector<std::string>& champs, std::string_view type,
                     std::map<uint32_t, Flux>& flux, MesurePaquets& mesure) {
  const auto index = lire_decimal(champs[1]);
  if (!index || *index < 0) return;
  const bool sens = champs[2] == "audio" || champs[2] == "video";
  const bool genre = type.empty() ? sens : champs[2] == type;
  const bool pochette = champs[5] == "1";
  Flux& f = flux[static_cast<uint32_t>(*index)];
  f = {genre && !pochette, pochette, sens ? champs[2] : std::string(), fini(champs[3]),
       fini(champs[4])};
  mesure.flux |= f.retenu;
}

// A "packet" line: stream index, presentation time (else decoding time), duration.
void lire_ligne_paquet(const std::vector<std::string>& champs,
                       std::map<uint32_t, Etendue>& etendues, MesurePaquets& mesure) {
  const auto index = lire_decimal(champs[1]);
  auto t = lire_decimal(champs[2]);
  if (!t) t = lire_decimal(champs[3]);
  if (!index || *index < 0 || !t || !std::isfinite(*t)) return;
  double duree = lire_decimal(champs[4]).value_or(0);
  Etendue& e = etendues[static_cast<uint32_t>(*index)];
  const bool croyable = e.derniere_duree == 0 || duree <= std::max(10 * e.derniere_duree, 1.0);
  if (std::isfinite(duree) && duree > 0 && croyable) {
    e.derniere_duree = duree;
  } else {
    if (!croyable) mesure.duree_ecartee = true;
    if (e.derniere_duree > 0) {
      duree = e.derniere_duree;
    } else {
      duree = 0;
      e.dernier_sans_duree = std::max(e.dernier_sans_duree, *t);
    }
  }
  if (e.precedent && *t != *e.precedent)
    e.pas_min = std::min(e.pas_min, std::fabs(*t - *e.precedent));
  e.precedent = *t;
  e.debut = std::min(e.debut, *t);
  e.fin = std::max(e.fin, *t + duree);
  if (*t >= e.dernier) {
    e.dernier = *t;
    e.duree_dernier = duree;
  }
}

// The end of a stream's packets: its last time and the duration told for it, unless none was
// told, or a millisecond at most under a tenth of the stream's smallest step (a packet of no
// length): then the step.
double fin_etendue(const Etendue& e) {
  if (!std::isfinite(e.pas_min)) return std::max(e.fin, e.dernier_sans_duree);
  double fin = std::max(e.fin, e.dernier_sans_duree + e.pas_min);
  if (e.duree_dernier <= 0.001 && e.duree_dernier * 10 < e.pas_min)
    fin = std::max(fin, e.dernier + e.pas_min);
  return fin;
}

// The spans of the streams kept, and of all streams but covers, from their extents; and each
// stream of sound or picture with its distance from the others told. A stream whose first packet
// lies orders of magnitude away from the container's start, against the streams' own lengths
// (GStreamer's ASF muxer stamps its pictures from 1000 hours on), is `eloigne`.
void mesurer_etendues(const std::map<uint32_t, Etendue>& etendues,
                      const std::map<uint32_t, Flux>& flux, std::optional<double> debut_conteneur,
                      MesurePaquets& mesure) {
  constexpr double infini = std::numeric_limits<double>::infinity();
  double premier = infini, dernier = -infini;
  double premier_tous = infini, dernier_tous = -infini;
  double plus_long = 0;
  for (const auto& [index, e] : etendues) {
    auto it = flux.find(index);
    if (it == flux.end() || it->second.pochette) continue;
    const double fin = fin_etendue(e);
    premier_tous = std::min(premier_tous, e.debut);
    dernier_tous = std::max(dernier_tous, fin);
    plus_long = std::max(plus_long, fin - e.debut);
    if (!it->second.type.empty())
      mesure.etendues.push_back(
          {index, it->second.type, e.debut, fin, false, it->second.debut, it->second.duree});
    if (!it->second.retenu) continue;
    premier = std::min(premier, e.debut);
    dernier = std::max(dernier, fin);
  }
  if (dernier >= premier) mesure.duree = dernier - premier;
  if (dernier_tous >= premier_tous) mesure.toutes = dernier_tous - premier_tous;
  // Measured from its own first packet, as starting with the container.
  const double origine = debut_conteneur.value_or(premier_tous);
  mesure.origine = origine;
  double premier_recale = infini, dernier_recale = -infini;
  for (EtendueFlux& e : mesure.etendues) {
    e.eloigne = std::fabs(e.debut - origine) > 100 * std::max(plus_long, 1.0);
    premier_recale = std::min(premier_recale, e.eloigne ? origine : e.debut);
    dernier_recale = std::max(dernier_recale, e.eloigne ? origine + e.fin - e.debut : e.fin);
  }
  if (dernier_recale >= premier_recale) mesure.duree_recalee = dernier_recale - premier_recale;
}

}  // namespace

MesurePaquets lire_paquets(std::string_view csv, std::string_view type) {
  std::map<uint32_t, Etendue> etendues;
  std::map<uint32_t, Flux> flux;  // by stream index
  std::optional<double> debut_conteneur;
  MesurePaquets mesure;
  for (size_t debut = 0; debut < csv.size();) {
    size_t fin = csv.find('\n', debut);
    if (fin == std::string_view::npos) fin = csv.size();
    std::string_view ligne = csv.substr(debut, fin - debut);
    debut = fin + 1;
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    const auto champs = decouper_chaine(ligne, ',');
    if (champs.size() >= 6 && champs[0] == "stream")
      lire_ligne_flux(champs, type, flux, mesure);
    else if (champs.size() >= 5 && champs[0] == "packet")
      lire_ligne_paquet(champs, etendues, mesure);
    else if (champs.size() >= 2 && champs[0] == "format")
      debut_conteneur = fini(champs[1]);
  }
  mesurer_etendues(etendues, flux, debut_conteneur, mesure);
  return mesure;
}

std::optional<double> lire_duree_ecrite(std::string_view csv, std::string_view type) {
  return lire_paquets(csv, type).duree;
}

std::optional<double> duree_ecrite(NumeroTache tache, const fs::path& fichier, std::string_view type) {
  auto capture =
      lancer_binaire(tache, "ffprobe", arguments_duree_ecrite(fichier), portee_media({fichier}));
  if (!capture.ok()) return std::nullopt;
  return lire_duree_ecrite(capture.valeur().sortie_standard, type);
}

std::optional<uint64_t> taille_annoncee(std::string_view debut) {
  const auto octet = [&](size_t i) { return static_cast<uint64_t>(static_cast<uint8_t>(debut[i])); };
  const auto petit_boutiste = [&](size_t i, int n) {
    uint64_t v = 0;
    for (int k = n - 1; k >= 0; --k) v = v << 8 | octet(i + static_cast<size_t>(k));
    return v;
  };
  if (debut.size() >= 8 && (debut.starts_with("RIFF") || debut.starts_with("FORM"))) {
    const uint64_t taille = debut.starts_with("RIFF")
                                ? petit_boutiste(4, 4)
                                : octet(4) << 24 | octet(5) << 16 | octet(6) << 8 | octet(7);
    // Writers that could not go back to the header leave 0 or all ones there.
    if (taille == 0 || taille == 0xFFFFFFFF) return std::nullopt;
    return taille + 8;
  }
  // ASF: the file properties object's file size, unless it is a broadcast's (flag bit 0).
  using namespace std::string_view_literals;
  if (!debut.starts_with("\x30\x26\xB2\x75\x8E\x66\xCF\x11"sv)) return std::nullopt;
  const size_t proprietes =
      debut.find("\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65"sv);
  if (proprietes == std::string_view::npos || debut.size() < proprietes + 92) return std::nullopt;
  if (petit_boutiste(proprietes + 88, 4) & 1) return std::nullopt;
  const uint64_t taille = petit_boutiste(proprietes + 40, 8);
  if (taille == 0) return std::nullopt;
  return taille;
}

namespace {

// The checksum of an Ogg page whose own checksum field reads 0: CRC-32, polynomial 0x04C11DB7,
// not reflected, from 0.
uint32_t somme_ogg(std::string_view page) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  uint32_t crc = 0;
  for (size_t i = 0; i < page.size(); ++i) {
    const uint8_t octet = i >= 22 && i < 26 ? 0 : static_cast<uint8_t>(page[i]);
    crc = crc << 8 ^ table[(crc >> 24 ^ octet) & 0xFF];
  }
  return crc;
}

}  // namespace

bool ogg_termine(std::string_view fin) {
  const auto octet = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(fin[i])); };
  const auto mot = [&](size_t i) {
    return octet(i) | octet(i + 1) << 8 | octet(i + 2) << 16 | octet(i + 3) << 24;
  };
  const auto capture = [&](size_t i) { return fin.compare(i, 4, "OggS") == 0; };
  // The length of the page at `i` when its header and its segments lie within `fin`, else 0.
  const auto longueur_page = [&](size_t i) -> size_t {
    if (fin.size() - i < 27 || !capture(i) || octet(i + 4) != 0) return 0;
    const size_t segments = octet(i + 26);
    if (fin.size() - i < 27 + segments) return 0;
    size_t longueur = 27 + segments;
    for (size_t s = 0; s < segments; ++s) longueur += octet(i + 27 + s);
    return fin.size() - i < longueur ? 0 : longueur;
  };
  // `fin` starts within a page: its pages are those whose checksums hold, each followed by the
  // next, to its very end.
  for (size_t debut = fin.find("OggS"); debut != std::string_view::npos;) {
    std::map<uint32_t, bool> termines;
    size_t i = debut;
    while (i < fin.size()) {
      const size_t longueur = longueur_page(i);
      if (longueur == 0 || (i + longueur < fin.size() && !capture(i + longueur)) ||
          somme_ogg(fin.substr(i, longueur)) != mot(i + 22))
        break;
      termines[mot(i + 14)] |= (octet(i + 5) & 0x04) != 0;
      i += longueur;
    }
    if (i == fin.size())
      return std::all_of(termines.begin(), termines.end(), [](const auto& t) { return t.second; });
    debut = fin.find("OggS", i + 1);
  }
  return false;
}

ResultatVide exiger_media_entier(const fs::path& chemin) {
  const auto debut = lire_fichier_ordinaire(chemin, 64 * 1024);
  if (!debut.ok()) return {};
  std::error_code ec;
  const uintmax_t taille = fs::file_size(chemin, ec);
  if (ec) return {};
  // A header that counts more bytes than the file holds (a pad byte aside): the end of the file
  // is missing, even where FFprobe gives the length of what is left.
  const auto annoncee = taille_annoncee(debut.valeur());
  if (annoncee && *annoncee > taille + 1) return echec(refuser(Refus::Incomplet, chemin));
  // An Ogg file tells its length nowhere: FFprobe and FFmpeg take what is left for the whole.
  if (debut.valeur().starts_with("OggS")) {
    const auto fin = lire_fin_fichier_ordinaire(chemin, kFinOggLue);
    if (fin.ok() && !ogg_termine(fin.valeur())) return echec(refuser(Refus::Incomplet, chemin));
  }
  return {};
}

namespace {

// A header that counts the file's bytes (RIFF, AIFF, ASF) vouches for its end: exiger_media_entier
// holds the file to it, and the duration such a header states may count a little more than the
// packets hold (an ASF file's play duration, written so by some writers).
bool taille_garantie(const fs::path& chemin) {
  const auto debut = lire_fichier_ordinaire(chemin, 64 * 1024);
  return debut.ok() && taille_annoncee(debut.valeur()).has_value();
}

}  // namespace

std::optional<std::pair<double, double>> flux_tronque(const MesurePaquets& paquets, double annoncee,
                                                      double tolerance) {
  std::optional<std::pair<double, double>> tronque;
  double pire = tolerance;
  bool dites = false;
  for (const EtendueFlux& e : paquets.etendues) {
    if (!e.duree_annoncee || !(*e.duree_annoncee > 0)) continue;
    dites = true;
    const double promise = *e.duree_annoncee;
    const double manque = e.eloigne ? promise - (e.fin - e.debut)
                                    : e.debut_annonce.value_or(e.debut) + promise - e.fin;
    if (manque > pire) {
      pire = manque;
      tronque = {promise - manque, promise};
    }
  }
  if (dites || !paquets.duree || !std::isfinite(annoncee) ||
      !(annoncee - *paquets.duree > tolerance))
    return tronque;
  return std::pair{*paquets.duree, annoncee};
}

ResultatV<InfosMedia> sonder_source(NumeroTache tache, const fs::path& chemin) {
  InfosMedia infos = ESSAYER(sonder_media(tache, chemin));
  ESSAYER_VIDE(exiger_media_entier(chemin));
  auto capture =
      lancer_binaire(tache, "ffprobe", arguments_duree_ecrite(chemin), portee_media({chemin}));
  if (!capture.ok()) return infos;
  const MesurePaquets paquets = lire_paquets(capture.valeur().sortie_standard);
  // Streams of sound or picture without one packet (a file cut within its header): nothing to
  // convert.
  if (paquets.flux && !paquets.duree) return echec(refuser(Refus::MediaIllisible, chemin));
  if (!paquets.duree || !(*paquets.duree > 0)) return infos;
  // Each stream is held to the length its header states, as an output is to the source's, with
  // the encoder's allowance; a length the probe only guessed, or a packet telling days, states
  // nothing.
  if (infos.duree_annoncee > 0 && !paquets.duree_ecartee && !taille_garantie(chemin))
    if (const auto tronque = flux_tronque(paquets, infos.duree_annoncee, tolerance_duree(infos)))
      return echec(Erreur::non_pris_en_charge(
          nom_pour_refus(chemin) + " est incomplet : il s'arrête à " + secondes(tronque->first) +
          " sur les " + secondes(tronque->second) + " annoncées"));
  infos.duree = paquets.duree_recalee.value_or(*paquets.duree);
  // The chosen video stream is the first that is no cover, as the streams are listed.
  const auto image = std::find_if(paquets.etendues.begin(), paquets.etendues.end(),
                                  [](const EtendueFlux& e) { return e.type == "video"; });
  if (infos.video && image != paquets.etendues.end()) {
    infos.image_eloignee = image->eloigne;
    infos.duree_image = image->fin - image->debut;
    infos.debut_image = image->eloigne ? 0 : image->debut - paquets.origine;
  }
  return infos;
}

double tolerance_duree(const InfosMedia& source) {
  const double image = source.video && source.ips > 0 ? 1.0 / source.ips : 0;
  // An encoder adds its priming delay and the padding of its last packet: up to two packets of
  // 2048 samples (WMA, Vorbis; MP3 in AVI, where no header takes them back).
  const double paquet = source.audio ? 4096.0 / (source.frequence > 0 ? source.frequence : 8000) : 0;
  return std::max({image, paquet, 0.05});
}

Erreur resultat_inattendu(const fs::path& entree, const std::string& ecart) {
  return Erreur::io(entree.string() + " : le résultat " + ecart + ", il n'a pas été gardé");
}

namespace {

// A length `duree` written where `attendue` was promised (an unknown promise holds any).
bool hors_tolerance(double duree, double attendue, double tolerance) {
  return std::isfinite(attendue) && attendue > 0 && !(std::fabs(duree - attendue) <= tolerance);
}

Erreur duree_inattendue(const fs::path& entree, std::string_view quoi, double duree,
                        double attendue) {
  return resultat_inattendu(
      entree, std::string(quoi) + secondes(duree) + " au lieu de " + secondes(attendue));
}

}  // namespace

ResultatVide verifier_duree(NumeroTache tache, const fs::path& produit, double attendue,
                            double tolerance, const fs::path& entree) {
  if (!std::isfinite(attendue) || !(attendue > 0)) return {};
  double duree = 0;
  if (auto ecrite = duree_ecrite(tache, produit)) {
    duree = *ecrite;
  } else {
    auto infos = sonder_media(tache, produit);
    if (!infos.ok()) return echec(resultat_inattendu(entree, "est illisible"));
    duree = infos.valeur().duree;
  }
  if (!hors_tolerance(duree, attendue, tolerance)) return {};
  return echec(duree_inattendue(entree, "dure ", duree, attendue));
}

ResultatVide verifier_duree_et_image(NumeroTache tache, const fs::path& produit, double attendue,
                                     double image, double tolerance, const fs::path& entree) {
  auto capture =
      lancer_binaire(tache, "ffprobe", arguments_duree_ecrite(produit), portee_media({produit}));
  const auto duree =
      capture.ok() ? lire_duree_ecrite(capture.valeur().sortie_standard) : std::nullopt;
  // Unread: measured as verifier_duree measures it, the picture left unchecked.
  if (!duree) return verifier_duree(tache, produit, attendue, tolerance, entree);
  if (hors_tolerance(*duree, attendue, tolerance))
    return echec(duree_inattendue(entree, "dure ", *duree, attendue));
  const auto duree_image = lire_duree_ecrite(capture.valeur().sortie_standard, "video");
  if (!duree_image) return echec(resultat_inattendu(entree, "n'a pas d'image"));
  if (hors_tolerance(*duree_image, image, tolerance))
    return echec(duree_inattendue(entree, "a une image de ", *duree_image, image));
  return {};
}

ResultatVide verifier_image(NumeroTache tache, const fs::path& produit, const fs::path& entree) {
  auto lecture = lancer_binaire(tache, "ffmpeg",
                                {"-hide_banner", "-nostats", "-v", "error", "-i",
                                 entree_ffmpeg(produit), "-map", "0:v:0", "-f", "null", "-"},
                                portee_media({produit}));
  if (!lecture.ok())
    return echec(refus_programme_media(
        refus_sur_echec(lecture.erreur(), Refus::ImageProduite, entree), entree));
  if (!lecture.valeur().erreur_standard.empty()) return echec(refuser(Refus::ImageProduite, entree));
  return {};
}

uint64_t duree_progression(double secondes) {
  if (std::isnan(secondes)) return 0;
  double us = std::max(secondes, 0.0) * 1'000'000.0;
  // 2^64 as a double: anything at or above it does not fit.
  if (us >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(us);
}

ResultatV<std::string> extension_requise(const fs::path& chemin) {
  auto extension = extension_de(chemin.string());
  if (!extension) return echec(Erreur::non_pris_en_charge(chemin.string()));
  return *extension;
}

ResultatVide ecrire_sortie_media(ContexteTache& tache, const fs::path& reserve,
                                 const fs::path& entree, Ecrivain ecrivain) {
  auto ecrit = ecrire_sortie(tache, reserve, std::move(ecrivain));
  if (!ecrit.ok()) return echec(refus_programme_media(ecrit.erreur(), entree));
  return {};
}

ResultatV<fs::path> produire_sortie(ContexteTache& tache, const fs::path& entree, IdOutil id_outil,
                                    std::string_view extension, Ecrivain ecrivain) {
  fs::path reserve = ESSAYER(nom_libre(nom_sortie(entree, id_outil, extension), false));
  ESSAYER_VIDE(ecrire_sortie_media(tache, reserve, entree, std::move(ecrivain)));
  return reserve;
}

ResultatVide exiger_image(const fs::path& entree, const InfosMedia& infos) {
  if (!infos.video) return echec(Erreur::non_pris_en_charge(entree.string() + " n'a pas d'image"));
  return {};
}

ResultatVide exiger_son(const fs::path& entree, const InfosMedia& infos) {
  if (!infos.audio) return echec(Erreur::non_pris_en_charge(entree.string() + " n'a pas de son"));
  return {};
}

ResultatV<std::vector<fs::path>> pour_chaque_media(NumeroTache tache,
                                                   const std::vector<fs::path>& fichiers,
                                                   const RappelProgression& progression,
                                                   const TraiterMedia& un) {
  if (fichiers.empty()) return echec(Erreur::non_pris_en_charge("aucun fichier"));
  std::vector<fs::path> sorties;
  const float n = static_cast<float>(fichiers.size());
  for (size_t i = 0; i < fichiers.size(); ++i) {
    const InfosMedia infos = ESSAYER(sonder_source(tache, fichiers[i]));
    sorties.push_back(ESSAYER(un(fichiers[i], infos, progression_globale(progression, i, n))));
  }
  return sorties;
}

}  // namespace vireol
