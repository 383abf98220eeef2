// Text and faces found in a picture: the picture reduced to 8-bit grey pixels by ImageMagick,
// lines of text and words read by tesseract, faces found by OpenCV's frontal-face cascade; and
// the zones the redaction window masks, in pixels of the source picture.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/erreur.hpp"
#include "moteurs/images/conversion.hpp"
#include "nommage/numero_tache.hpp"
#include "options/images.hpp"

namespace vireol {

using options::Zone;

// A picture as one plane of grey bytes, rows top to bottom with no padding.
struct ImageGrise {
  std::vector<uint8_t> pixels;
  uint32_t largeur = 0;
  uint32_t hauteur = 0;
  double facteur = 1;  // source width / reduced width
};

// One recognised word, in pixels of the grey picture.
struct MotReconnu {
  double x = 0;
  double y = 0;
  double largeur = 0;
  double hauteur = 0;
  std::string texte;
  bool operator==(const MotReconnu&) const = default;
};

// The largest side handed to the recogniser (tesseract has no maximum of its own to ask) and
// to the face detector.
inline constexpr uint32_t limite_texte = 2600;
inline constexpr uint32_t limite_visages = 2048;

// The reduced size of a w by h picture for a limit, and the ImageMagick geometry "<W>x<H>!".
struct Reduction {
  uint32_t largeur = 1;
  uint32_t hauteur = 1;
  bool operator==(const Reduction&) const = default;
};
Reduction reduction(uint32_t w, uint32_t h, uint32_t limite);
std::vector<std::string> arguments_gris(const std::filesystem::path& image, Reduction r);

// The first frame of the picture, turned by its orientation tag, reduced so that its larger side
// is at most `limite` (never enlarged) and made grey by ImageMagick. A standard output of the
// wrong length: NonPrisEnCharge "image grise de <n> octets pour <W>x<H>".
ResultatV<ImageGrise> image_en_gris(NumeroTache tache, const std::filesystem::path& image,
                                    uint32_t limite,
                                    const LanceurProgramme& lancer = lancer_binaire);

// The smallest box holding every word of a line (NaN coordinates leave an extreme unchanged);
// none when it has no width.
std::optional<Zone> boite_ligne(const std::vector<MotReconnu>& mots);

// tesseract's layout gives the regions of a page that hold no text as words without text: a
// picture region (where it also puts stray bits of text lines it took for drawings), a rule,
// noise.
enum class BlocMot { texte, image, autre };
struct MotLu {
  MotReconnu mot;
  BlocMot bloc = BlocMot::texte;
};
// The lines of text of a reading: words of text blocks; a picture region only when it is no
// taller than the tallest word read (so a photo, or a page without any word, gives no line);
// the others never. Lines left empty are dropped.
std::vector<std::vector<MotReconnu>> lignes_de_texte(const std::vector<std::vector<MotLu>>& lues);

// A box of the grey picture widened by `ratio` of its smaller side on each side, in source pixels.
Zone zone_source(const Zone& boite, double ratio, double facteur);

// Recognition languages (tesseract's codes).
// The folder of the installed languages: $TESSDATA_PREFIX, else Debian's folder of tesseract 5.
std::filesystem::path dossier_langues();
// The ".traineddata" names of a folder, sorted, "osd" left out.
std::vector<std::string> langues_installees(const std::filesystem::path& dossier);
// The user's languages from LANGUAGE, LC_ALL, LC_MESSAGES and LANG ("fr_FR.UTF-8" → "fra"),
// in order, without repeats; C, POSIX or nothing count as English.
std::vector<std::string> langues_utilisateur(const std::function<const char*(const char*)>& lire);
// The language of the text detection: the first of the user's languages that is installed.
std::optional<std::string> langue_detection(const std::vector<std::string>& utilisateur,
                                            const std::vector<std::string>& installees);
// The language of the reading of pages: French when installed, else as the detection.
std::optional<std::string> langue_lecture(const std::vector<std::string>& utilisateur,
                                          const std::vector<std::string>& installees);
// NonPrisEnCharge "aucune langue de reconnaissance de texte installée (paquets …)".
Erreur erreur_sans_langue();

// The recogniser and the face detector, behind a table that tests replace. Each takes the job it
// works for and the grey bytes with their width and height.
struct Reconnaisseurs {
  using Octets = std::vector<uint8_t>;
  // Boxes of the lines of text, in grey pixels, without margin.
  std::function<ResultatV<std::vector<Zone>>(NumeroTache, const Octets&, uint32_t, uint32_t)>
      detecter_texte;
  // Boxes of the faces, in grey pixels, without margin.
  std::function<ResultatV<std::vector<Zone>>(NumeroTache, const Octets&, uint32_t, uint32_t)>
      detecter_visages;
  // The words, line by line, in grey pixels.
  std::function<ResultatV<std::vector<MotReconnu>>(NumeroTache, const Octets&, uint32_t, uint32_t)>
      reconnaitre_texte;
  LanceurProgramme lancer = lancer_binaire;
};

// tesseract and OpenCV, in the program vireol-reconnaissance (moteurs/images/
// module_reconnaissance.hpp), run confined for each call under the limits below; cancelling the
// job stops it. A library's failure: NonPrisEnCharge "<détection du texte, reconnaissance du
// texte, détection des visages> : <its text>"; the program ended by a signal or out of memory:
// Echec {"vireol-reconnaissance", …} (refus_analyseur tells it of the user's file).
const Reconnaisseurs& reconnaisseurs_systeme();

inline constexpr uint64_t limite_memoire_reconnaissance = 2ULL << 30;
inline constexpr uint32_t limite_temps_reconnaissance = 300;

ResultatV<std::vector<Zone>> detecter_texte(NumeroTache tache, const std::vector<uint8_t>& pixels,
                                            uint32_t largeur, uint32_t hauteur);
ResultatV<std::vector<Zone>> detecter_visages(NumeroTache tache, const std::vector<uint8_t>& pixels,
                                              uint32_t largeur, uint32_t hauteur);
ResultatV<std::vector<MotReconnu>> reconnaitre_texte(NumeroTache tache,
                                                     const std::vector<uint8_t>& pixels,
                                                     uint32_t largeur, uint32_t hauteur);

// The path of the frontal-face model (Debian's opencv-data).
std::filesystem::path modele_visages();

// The zones of `genre` ("texte" or "visages") of a picture, in its pixels once turned by its
// orientation tag, each widened by a margin; not clipped to the picture. The recognition
// program's end told of `fichier` (refus_analyseur): "<nom> est trop grand pour être converti"
// past its limits, "<nom> n'est pas une image lisible" when it crashes.
ResultatV<std::vector<Zone>> detecter_zones(NumeroTache tache, const std::filesystem::path& fichier,
                                            std::string_view genre,
                                            const Reconnaisseurs& r = reconnaisseurs_systeme());

}  // namespace vireol
