/*
 * Fills and reads the wheel's state, without drawing it or starting a job. recalculer derives the
 * size, the sectors and the message from the files and the mode, secteur_sous turns a pointer
 * position into a sector index, and basculer_accueil uses the hovered index to swap the home wheel
 * for another. lancement_du_secteur turns an index into a launch, and encoder_etat_roue writes the
 * state as JSON. The state lives in the caller's EtatRoue, and an index means something only until
 * the sectors are next recalculated.
 */
#include "glisser/modele.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "binaires/localiser.hpp"
#include "catalogue/catalogue.hpp"

namespace vireol {

namespace {

// Radii from the centre in wheel units, before the screen scale. A point at exactly 48.64 belongs
// to the ring, as the centre test is strict, so the two areas never overlap.
constexpr double rayon_centre = 48.64;
constexpr double rayon_exterieur = 119.52;

struct SecteurAccueil {
  std::string_view id, libelle, nom;
  ModeRoue mode;
  // Becomes the sector's `manque` when its wheel would be empty, which also blocks the switch to
  // it.
  std::string_view vide;
};

// The order sets the place on the wheel: secteur_sous puts the first at the left, the second at
// the upper right and the third at the lower right.
constexpr SecteurAccueil secteurs_accueil[] = {
    {"conversions", "CONVERTIR", "Convertir", ModeRoue::Conversions,
     "Aucune conversion pour ce format"},
    {"outils", "OUTILS", "Outils", ModeRoue::Outils, "Aucun outil pour ce format"},
    {"actions", "ACTIONS", "Actions", ModeRoue::Actions, "Aucune action pour ce format"},
};

constexpr std::string_view actions[] = {"airDrop", "float",    "copy",
                                        "move",    "copyPath", "openTerminal"};

// The wheel shows "Poppler" for every Poppler tool and the short name for programs
// without a display name of their own.
std::string nom_affiche_roue(std::string_view nom) {
  if (nom == "7z") return "7-Zip";
  if (nom == "magick") return "ImageMagick";
  if (nom == "ffmpeg") return "FFmpeg";
  if (nom == "ffprobe") return "FFprobe";
  if (nom == "soffice") return "LibreOffice";
  if (nom == "exiftool") return "ExifTool";
  if (nom == "pdfinfo" || nom == "pdftoppm" || nom == "pdftotext" || nom == "pdfimages" ||
      nom == "pdftocairo")
    return "Poppler";
  if (nom == "heif-convert" || nom == "heif-enc") return "libheif";
  return std::string(nom);
}

std::string majuscules_ascii(std::string_view s) {
  std::string r(s);
  for (auto& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

// Keys of the selection, or none when an item has no key.
std::optional<std::vector<std::string>> cles_completes(const std::vector<std::string>& fichiers) {
  std::vector<std::string> cles;
  for (const auto& f : fichiers)
    if (auto c = extension_element(f)) cles.push_back(*c);
  // One item without a key leaves the list short and voids the whole selection, so no sector is
  // built from only part of the files.
  if (cles.empty() || cles.size() < fichiers.size()) return std::nullopt;
  return cles;
}

template <typename F>
std::vector<std::string> communs(const std::vector<std::string>& cles, F&& liste_de) {
  std::vector<std::vector<std::string>> listes;
  for (const auto& c : cles) {
    auto l = liste_de(c);
    listes.emplace_back(l.begin(), l.end());
  }
  return elements_communs(listes);
}

// Converts window pixels to wheel units from the centre: at scale 2 and diameter 300, the point
// (400, 300) gives dx 50, dy 0 and radius 50. dy grows downwards.
double rayon(const EtatRoue& e, double x, double y, double& dx, double& dy) {
  dx = x / e.echelle - e.diametre / 2;
  dy = y / e.echelle - e.diametre / 2;
  return std::hypot(dx, dy);
}

}  // namespace

PresenceBinaire presence_par_defaut() {
  return [](std::string_view nom) { return binaire_present(nom); };
}

// Indexed by the enum's value, so this table and the one in nom_debug_mode must follow the order
// of ModeRoue.
std::string_view nom_mode(ModeRoue mode) {
  static constexpr std::string_view noms[] = {"conversions", "outils", "actions", "accueil"};
  return noms[static_cast<int>(mode)];
}

std::string_view nom_debug_mode(ModeRoue mode) {
  static constexpr std::string_view noms[] = {"Conversions", "Outils", "Actions", "Accueil"};
  return noms[static_cast<int>(mode)];
}

std::string libelle_cible(std::string_view cible) {
  return cible == "gz" ? "GZIP" : majuscules_ascii(cible);
}

std::optional<std::string> extension_element(const std::string& chemin) {
  auto cle = extension_de(chemin);
  struct stat st;
  // A path that cannot be read keeps the key its name gives. stat follows symbolic links, so a
  // link to a folder counts as a folder.
  if (::stat(chemin.c_str(), &st) != 0) return cle;
  if (S_ISDIR(st.st_mode)) {
    if (cle == "rtfd") return cle;
    return std::nullopt;
  }
  // A FIFO, a socket or a device named like a file ("tube.png") converts into nothing.
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  return cle;
}

std::optional<std::string> binaire_manquant(const std::vector<std::string>& cles,
                                            std::string_view cible,
                                            const PresenceBinaire& present) {
  for (const auto& cle : cles)
    for (auto programme : binaires_requis(cle, cible))
      if (!present(programme)) return nom_affiche_roue(programme) + " manquant";
  return std::nullopt;
}

std::vector<Secteur> secteurs_du_mode(ModeRoue mode, const std::vector<std::string>& fichiers,
                                      const PresenceBinaire& present) {
  std::vector<Secteur> secteurs;
  switch (mode) {
    case ModeRoue::Conversions: {
      auto cles = cles_completes(fichiers);
      if (!cles) break;
      for (const auto& cible : communs(*cles, [](const std::string& c) { return cibles_de(c); })) {
        std::string libelle = libelle_cible(cible);
        // A missing program does not remove the sector: it stays with the reason in `manque`, and
        // lancement_du_secteur refuses it.
        secteurs.push_back(
            {cible, libelle, "Convertir en " + libelle, binaire_manquant(*cles, cible, present)});
      }
      break;
    }
    case ModeRoue::Outils: {
      auto cles = cles_completes(fichiers);
      if (!cles) break;
      size_t n = fichiers.size();
      for (const auto& id :
           communs(*cles, [n](const std::string& c) { return outils_de(c, n); })) {
        auto l = libelle_de(id);
        secteurs.push_back({id, std::string(l.roue), std::string(l.nom), std::nullopt});
      }
      break;
    }
    case ModeRoue::Actions:
      for (auto id : actions) {
        auto l = libelle_de(id);
        secteurs.push_back({std::string(id), std::string(l.roue), std::string(l.nom), std::nullopt});
      }
      break;
    case ModeRoue::Accueil:
      // Each home sector is tested by building its own wheel. The recursion stops after one level
      // because the table has no Accueil entry.
      for (const auto& s : secteurs_accueil) {
        std::optional<std::string> manque;
        if (secteurs_du_mode(s.mode, fichiers, present).empty()) manque = std::string(s.vide);
        secteurs.push_back(
            {std::string(s.id), std::string(s.libelle), std::string(s.nom), std::move(manque)});
      }
      break;
  }
  return secteurs;
}

void recalculer(EtatRoue& etat, const PresenceBinaire& present) {
  etat.elements = etat.fichiers.size();
  etat.taille.reset();
  if (!etat.fichiers.empty()) {
    // The total is given only when every item could be measured: one folder or unreadable path
    // leaves `taille` empty rather than a partial sum.
    uint64_t total = 0;
    bool lisible = true;
    for (const auto& f : etat.fichiers) {
      struct stat st;
      if (::stat(f.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        lisible = false;
        break;
      }
      total += static_cast<uint64_t>(st.st_size);
    }
    if (lisible) etat.taille = total;
  }
  if (etat.pret && etat.sans_fichier && etat.fichiers.empty()) {
    etat.secteurs.clear();
    etat.message = std::string(texte_aucun_fichier);
    etat.survol.reset();
  } else if (etat.pret) {
    etat.secteurs = secteurs_du_mode(etat.mode, etat.fichiers, present);
    if (etat.secteurs.empty())
      etat.message = std::string(etat.mode == ModeRoue::Outils ? texte_aucun_outil
                                                                : texte_aucune_conversion);
    else
      etat.message.reset();
    // The hover is an index into the previous list, so index 5 is dropped when only 4 sectors
    // remain.
    if (etat.survol && *etat.survol >= etat.secteurs.size()) etat.survol.reset();
  } else {
    etat.secteurs.clear();
    etat.message.reset();
  }
}

std::optional<size_t> secteur_sous(const EtatRoue& etat, double x, double y) {
  double dx, dy;
  double r = rayon(etat, x, y, dx, dy);
  if (!etat.pret || etat.secteurs.empty() || r > rayon_exterieur || r < rayon_centre)
    return std::nullopt;
  const double pi = std::numbers::pi;
  size_t n = etat.secteurs.size();
  double a0 = n == 3 ? pi : pi / 2;
  double theta = std::atan2(-dy, dx);
  double pas = 2 * pi / static_cast<double>(n);
  // The clockwise angle from the first sector's centre; fmod keeps the sign of its first operand,
  // hence the added turn. With 4 sectors and theta at 100°, 90 - 100 gives -10, then 350; 350 / 90
  // rounds to 4 and the modulo brings it back to sector 0.
  double w = std::fmod(a0 - theta, 2 * pi);
  if (w < 0) w += 2 * pi;
  size_t i = static_cast<size_t>(std::round(w / pas)) % n;
  double centre = a0 - static_cast<double>(i) * pas;
  // Brings the difference back between -pi and pi: -170° against a centre at 180° is 10° away, not
  // -350°.
  double delta = std::atan2(std::sin(theta - centre), std::cos(theta - centre));
  // Leaves a dead strip of 2 units on each side of a border, equally wide at any radius, hence the
  // arcsine. With 4 sectors at radius 100 the limit is 45° less about 1.15°. r is at least 48.64
  // here, so asin gets a valid value.
  if (std::fabs(delta) <= pi / static_cast<double>(n) - std::asin(2 / r)) return i;
  return std::nullopt;
}

bool au_centre(const EtatRoue& etat, double x, double y) {
  double dx, dy;
  return rayon(etat, x, y, dx, dy) < rayon_centre;
}

// While `centre_vu` is false, a hovered sector does not switch the wheel: the pointer must pass
// through the centre first. The caller sets `survol` beforehand, as it is read here before being
// computed.
bool basculer_accueil(EtatRoue& etat, double x, double y, const PresenceBinaire& present) {
  if (etat.mode != ModeRoue::Accueil) return false;
  double dx, dy;
  if (rayon(etat, x, y, dx, dy) < rayon_centre) {
    etat.centre_vu = true;
    return false;
  }
  if (!etat.survol || *etat.survol >= etat.secteurs.size()) return false;
  const auto& s = etat.secteurs[*etat.survol];
  auto mode = mode_du_secteur(s.id);
  if (s.manque || !mode || !etat.centre_vu) return false;
  // The new mode must fill the sectors before the same point is tested again, as their number and
  // angles may differ.
  etat.mode = *mode;
  recalculer(etat, present);
  etat.survol = secteur_sous(etat, x, y);
  return true;
}

std::optional<Lancement> lancement_du_secteur(const EtatRoue& etat, size_t index) {
  if (index >= etat.secteurs.size() || etat.secteurs[index].manque ||
      etat.mode == ModeRoue::Accueil)
    return std::nullopt;
  const auto& id = etat.secteurs[index].id;
  switch (etat.mode) {
    case ModeRoue::Conversions:
      // From the wheel, `reveler` keeps its default of true, where a launch built by
      // preparer_demande passes false.
      return lancement::Convertir{etat.fichiers, id};
    case ModeRoue::Outils:
      if (outil_immediat(id)) return lancement::Outil{id, etat.fichiers};
      return lancement::Fenetre{id, etat.fichiers};
    case ModeRoue::Actions:
      return lancement::Action{id, etat.fichiers};
    case ModeRoue::Accueil:
      break;
  }
  return std::nullopt;
}

// Only the home sectors' ids have a mode; another id, such as "copy", gives none.
std::optional<ModeRoue> mode_du_secteur(std::string_view id) {
  for (const auto& s : secteurs_accueil)
    if (s.id == id) return s.mode;
  return std::nullopt;
}

nlohmann::ordered_json encoder_secteur(const Secteur& s) {
  nlohmann::ordered_json j;
  j["id"] = s.id;
  j["libelle"] = s.libelle;
  j["nom"] = s.nom;
  j["manque"] = s.manque ? nlohmann::ordered_json(*s.manque) : nlohmann::ordered_json(nullptr);
  return j;
}

// Empty optionals are written as null rather than left out, so the keys are the same each time, in
// insertion order. The file paths, the scale and the drag's fields are not sent.
nlohmann::ordered_json encoder_etat_roue(const EtatRoue& e) {
  using oj = nlohmann::ordered_json;
  oj j;
  j["ouverte"] = e.ouverte;
  j["ouverture"] = e.ouverture;
  j["mode"] = nom_mode(e.mode);
  j["pret"] = e.pret;
  j["clavier"] = e.clavier;
  j["secteurs"] = oj::array();
  for (const auto& s : e.secteurs) j["secteurs"].push_back(encoder_secteur(s));
  j["survol"] = e.survol ? oj(*e.survol) : oj(nullptr);
  j["taille"] = e.taille ? oj(*e.taille) : oj(nullptr);
  j["elements"] = e.elements;
  j["message"] = e.message ? oj(*e.message) : oj(nullptr);
  j["flou"] = e.flou;
  return j;
}

}  // namespace vireol
