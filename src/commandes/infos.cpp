#include "commandes/infos.hpp"

#include "moteurs/pdf/pages.hpp"

#include <cerrno>

#include <sys/stat.h>

#include "binaires/executer.hpp"
#include "catalogue/catalogue.hpp"
#include "commandes/corps.hpp"
#include "commandes/lecture_texte.hpp"
#include "commun/refus.hpp"
#include "moteurs/images/cadre_outils.hpp"
#include "moteurs/images/conversion.hpp"
#include "moteurs/media/commun.hpp"
#include "moteurs/pdf/erreurs_pdf.hpp"
#include "nommage/chemins.hpp"

namespace vireol {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const json& membre(const json& objet, const char* cle) {
  static const json nul;
  if (!objet.is_object()) return nul;
  auto it = objet.find(cle);
  return it == objet.end() ? nul : *it;
}

// A non-negative JSON integer, kept to its low 32 bits.
std::optional<std::uint32_t> entier_positif(const json& v) {
  if (v.is_number_unsigned()) return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0)
    return static_cast<std::uint32_t>(v.get<std::int64_t>());
  return std::nullopt;
}

// "a/b" with a > 0 and b > 0 gives a / b; anything else nothing.
std::optional<double> cadence(const json& v) {
  if (!v.is_string()) return std::nullopt;
  std::string_view texte = v.get_ref<const std::string&>();
  auto barre = texte.find('/');
  if (barre == std::string_view::npos) return std::nullopt;
  auto a = lire_flottant(texte.substr(0, barre));
  auto b = lire_flottant(texte.substr(barre + 1));
  if (!a || !b || !(*a > 0) || !(*b > 0)) return std::nullopt;
  return *a / *b;
}

std::string chemin_absolu(const fs::path& chemin) {
  std::error_code ec;
  fs::path absolu = fs::absolute(chemin, ec);
  return (ec ? chemin : absolu).string();
}

// Whether FFprobe decodes the first picture of the file. Its size is read from the header alone,
// which a file cut short before its first picture may still hold (a GIF's always does).
ResultatV<bool> premiere_image_decodee(NumeroTache tache, const fs::path& fichier) {
  const Capture capture = ESSAYER(lancer_binaire(
      tache, "ffprobe",
      {"-v", "error", "-select_streams", "v:0", "-read_intervals", "%+#1", "-count_frames",
       "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", entree_ffmpeg(fichier)},
      portee_media({fichier})));
  const std::string texte = utf8_avec_remplacement(capture.sortie_standard);
  const auto images = lire_u32_decimal(sans_blancs(texte));
  return images && *images >= 1;
}

nlohmann::ordered_json ou_nul(const std::optional<double>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}
nlohmann::ordered_json ou_nul(const std::optional<std::uint32_t>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json encoder_infos(const InfosFichier& infos) {
  nlohmann::ordered_json j;
  j["taille"] = infos.taille;
  j["duree"] = ou_nul(infos.duree);
  j["largeur"] = ou_nul(infos.largeur);
  j["hauteur"] = ou_nul(infos.hauteur);
  j["pages"] = ou_nul(infos.pages);
  j["audio"] = infos.audio;
  j["ips"] = ou_nul(infos.ips);
  j["canaux"] = ou_nul(infos.canaux);
  return j;
}

std::vector<std::string> arguments_sonde_infos(const fs::path& fichier) {
  // Warnings too: FFprobe says so when it could only guess the duration from the bit rate.
  return {"-v",
          "warning",
          "-show_entries",
          "format=duration:stream=codec_type,width,height,r_frame_rate,channels:stream_side_data="
          "rotation",
          "-of",
          "json",
          entree_ffmpeg(fichier)};
}

void lire_sonde_infos(std::string_view sortie_json, InfosFichier& infos) {
  json document = json::parse(sortie_json, nullptr, false);
  if (document.is_discarded()) return;

  const json& duree = membre(membre(document, "format"), "duration");
  if (duree.is_string()) infos.duree = lire_flottant(duree.get_ref<const std::string&>());

  const json& flux = membre(document, "streams");
  if (!flux.is_array()) return;
  for (const json& f : flux) {
    const json& type = membre(f, "codec_type");
    if (type == "video" && !infos.largeur) {
      // A stream without a width leaves the next video stream free to overwrite all three.
      infos.largeur = entier_positif(membre(f, "width"));
      infos.hauteur = entier_positif(membre(f, "height"));
      // The size the windows draw on is the picture as shown (and as the tools turn it).
      if (quarts_de_tour(f) % 2 == 1) std::swap(infos.largeur, infos.hauteur);
      infos.ips = cadence(membre(f, "r_frame_rate"));
    } else if (type == "audio") {
      if (!infos.audio) infos.canaux = entier_positif(membre(f, "channels"));
      infos.audio = true;
    }
  }
}

ResultatV<InfosFichier> infos_fichier(const fs::path& fichier) {
  struct stat etat {};
  if (::stat(fichier.c_str(), &etat) != 0) return echec(Erreur::io_errno(errno));
  ESSAYER_VIDE(refuser_special(fichier));
  InfosFichier resultat;
  resultat.taille = static_cast<std::uint64_t>(etat.st_size);
  // A file's details are read for no job: only quitting stops their programs.
  constexpr NumeroTache tache(aucune_tache);

  auto cle = extension_de(fichier.string());
  if (!cle) return resultat;
  if (*cle == "pdf") {
    // A damaged or protected document is told as the PDF tools tell it.
    Portee document;
    document.lectures.emplace_back(chemin_absolu(fichier));
    Capture capture = ESSAYER(
        pour_l_utilisateur(lancer_binaire(tache, "pdfinfo", {chemin_absolu(fichier)}, document),
                           {{fichier, fichier}}));
    resultat.pages = lire_pages_pdfinfo(utf8_avec_remplacement(capture.sortie_standard));
    return resultat;
  }
  auto famille = famille_de(*cle);
  if (*cle != "svg" && (famille == "audio_video" || famille == "images")) {
    // A GIF is a picture to its user, though the media engines convert it.
    const bool image = famille == "images" || *cle == "gif";
    const Refus cause = image ? Refus::ImageIllisible : Refus::MediaIllisible;
    // A HEIC or an AVIF is measured as the conversions read it: the picture libheif's decoder
    // writes of it (upright and cropped), which a file cut short does not give.
    std::optional<SourceMagick> decodee_par_libheif;
    if (decode_par_libheif(*cle)) decodee_par_libheif = ESSAYER(image_magick(tache, fichier));
    const fs::path mesure = decodee_par_libheif ? decodee_par_libheif->chemin() : fichier;
    auto sonde =
        lancer_binaire(tache, "ffprobe", arguments_sonde_infos(mesure), portee_media({mesure}));
    if (!sonde.ok()) return echec(refus_sur_echec(sonde.erreur(), cause, fichier));
    Capture capture = ESSAYER(std::move(sonde));
    lire_sonde_infos(capture.sortie_standard, resultat);
    if (image) {
      // A picture cut short is refused as the jobs refuse it, though its first frame or upper
      // part decodes.
      ESSAYER_VIDE(exiger_image_entiere(fichier));
      auto decodee = premiere_image_decodee(tache, mesure);
      if (!decodee.ok()) return echec(refus_sur_echec(decodee.erreur(), cause, fichier));
      if (!decodee.valeur()) return echec(refuser(cause, fichier));
    }
    // The length the jobs work with: measured from the packets (a damaged Ogg's last page may
    // tell days), read to the end when the file only gives a guess (an MP3 without its Xing
    // header); a file cut short is refused by its name, as every job refuses it.
    if (famille == "audio_video") {
      const InfosMedia source = ESSAYER(sonder_source(tache, fichier));
      if (source.duree > 0) resultat.duree = source.duree;
    }
  }
  return resultat;
}

ResultatV<nlohmann::ordered_json> infos(const std::string& fichier) {
  auto lues = infos_fichier(fichier);
  if (!lues.ok()) return echec(nommer_refus(lues.erreur(), {fichier}));
  return encoder_infos(lues.valeur());
}

}  // namespace vireol
