/*
 * Turns a picture into words or zones: ImageMagick reduces it to grey bytes, a separate confined
 * program recognises text or faces in them, and its JSON answer is read back into boxes.
 * detecter_zones drives the whole path for one file: image_en_gris, then a detector taken from the
 * table, then zone_source, which undoes the reduction with the factor kept in ImageGrise. Until
 * that last step coordinates are in grey pixels. The two text functions first choose a language
 * from the environment and the installed files, then share lire_lignes, whose words pass through
 * the filter of lignes_de_texte.
 */
#include "moteurs/images/reconnaissance.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <system_error>

#include <nlohmann/json.hpp>

#include "moteurs/analyse/analyseurs.hpp"
#include "moteurs/images/cadre_outils.hpp"
#include "moteurs/images/module_reconnaissance.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

// An empty string counts as blank too, because all_of holds on an empty range; lignes_de_texte
// relies on it to ignore words without text when it looks for the tallest one.
bool est_blanc(const std::string& texte) {
  return std::all_of(texte.begin(), texte.end(),
                     [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n'; });
}

// Rounds halves away from zero into 0..4294967295, then raises 0 to 1.
uint32_t cote_reduit(double v) {
  double r = std::round(v);
  // The negated test also catches NaN, for which r >= 0 is false. Both clamps must come before the
  // cast: converting a NaN or an out-of-range double to uint32_t is undefined.
  if (!(r >= 0)) r = 0;
  if (r > 4294967295.0) r = 4294967295.0;
  return std::max<uint32_t>(uint32_t(r), 1);
}

// The "!" makes ImageMagick take both sides as given instead of fitting the picture's proportions,
// so that the output has exactly the byte count image_en_gris expects.
std::string geometrie(Reduction r) {
  return std::to_string(r.largeur) + "x" + std::to_string(r.hauteur) + "!";
}

}  // namespace

// Capping the scale at 1 leaves small pictures as they are. 4000x3000 with a limit of 2600 gives a
// scale of 0.65 and 2600x1950; 10000x2 with 2048 gives a height of 0.41, rounded to 0 and raised
// to 1, so neither side is ever 0.
Reduction reduction(uint32_t w, uint32_t h, uint32_t limite) {
  const double s = std::min(1.0, double(limite) / double(std::max(w, h)));
  return {cote_reduit(s * w), cote_reduit(h * s)};
}

// The turn comes before the resize, so the sides of r are those of the turned picture. Depth 8 and
// "gray:-" write one raw byte per pixel to the standard output, without a header.
std::vector<std::string> arguments_gris(const fs::path& image, Reduction r) {
  return {premiere_image_magick(image),
          "-auto-orient",
          "-resize",
          geometrie(r),
          "-colorspace",
          "Gray",
          "-depth",
          "8",
          "gray:-"};
}

ResultatV<ImageGrise> image_en_gris(NumeroTache tache, const fs::path& image, uint32_t limite,
                                    const LanceurProgramme& lancer) {
  const DimensionsImage d = ESSAYER(dimensions_image(tache, image, lancer));
  const Reduction r = reduction(d.largeur, d.hauteur, limite);
  auto capture = ESSAYER(lancer(tache, "magick", arguments_gris(image, r), portee_magick({image})));
  // Widened before the multiplication, so that two 32-bit sides cannot wrap. At one byte per
  // pixel, 2600x1950 must give 5070000 bytes.
  const uint64_t attendu = uint64_t(r.largeur) * r.hauteur;
  if (capture.sortie_standard.size() != attendu)
    return echec(Erreur::non_pris_en_charge(
        "image grise de " + std::to_string(capture.sortie_standard.size()) + " octets pour " +
        std::to_string(r.largeur) + "x" + std::to_string(r.hauteur)));
  ImageGrise g;
  g.pixels.assign(capture.sortie_standard.begin(), capture.sortie_standard.end());
  g.largeur = r.largeur;
  g.hauteur = r.hauteur;
  // Taken from the widths and applied by zone_source to both axes: 4000 reduced to 2600 gives
  // about 1.538, and a picture that was not reduced gives 1.
  g.facteur = double(d.largeur) / double(r.largeur);
  return g;
}

std::optional<Zone> boite_ligne(const std::vector<MotReconnu>& mots) {
  constexpr double infini = std::numeric_limits<double>::infinity();
  // The extremes start inverted, so the first word with real coordinates sets all four. With no
  // word they stay infinite and the width test below returns none.
  double gauche = infini, haut = infini, droite = -infini, bas = -infini;
  // A comparison with NaN is false: the extreme stays as it was.
  for (const MotReconnu& m : mots) {
    if (m.x < gauche) gauche = m.x;
    if (m.y < haut) haut = m.y;
    if (m.x + m.largeur > droite) droite = m.x + m.largeur;
    if (m.y + m.hauteur > bas) bas = m.y + m.hauteur;
  }
  // Words at x 10 (width 30) and x 50 (width 20) span 10 to 70, a box 60 wide. Only the width
  // decides: a line of no height still gives a box.
  if (!(droite > gauche)) return std::nullopt;
  return Zone{gauche, haut, droite - gauche, bas - haut};
}

Zone zone_source(const Zone& b, double ratio, double facteur) {
  double cote;
  // std::min with a NaN returns one or the other argument depending on their order, so a NaN side
  // is set aside by hand and the margin comes from the other side.
  if (std::isnan(b.largeur))
    cote = b.hauteur;
  else if (std::isnan(b.hauteur))
    cote = b.largeur;
  else
    cote = std::min(b.largeur, b.hauteur);
  // The margin is worked out in grey pixels and scaled with the box. For a 200x40 box at x 10,
  // ratio 0.08 and factor 2, m is 3.2: x becomes 13.6, the width 412.8 and the height 92.8. Near
  // an edge x or y can turn negative.
  const double m = ratio * cote;
  return {(b.x - m) * facteur, (b.y - m) * facteur, (b.largeur + 2 * m) * facteur,
          (b.hauteur + 2 * m) * facteur};
}

// ---------------------------------------------------------------------------------------------
// Languages.

fs::path dossier_langues() {
  const char* prefixe = std::getenv("TESSDATA_PREFIX");
  // A variable set to nothing counts as unset.
  if (prefixe && *prefixe) return prefixe;
  return "/usr/share/tesseract-ocr/5/tessdata";
}

std::vector<std::string> langues_installees(const fs::path& dossier) {
  std::vector<std::string> langues;
  std::error_code ec;
  // A folder that cannot be opened sets ec and the loop never starts: the list is empty, and the
  // callers end with erreur_sans_langue. An error midway keeps the names found so far.
  for (fs::directory_iterator it(dossier, ec), fin; !ec && it != fin; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() != ".traineddata") continue;
    // An error code of its own: writing into ec would let one unreadable entry end the whole loop.
    std::error_code ec2;
    if (!fs::is_regular_file(p, ec2)) continue;
    const std::string nom = p.stem().string();
    // "osd" is tesseract's data for orientation and script detection, not a language one can read
    // text in.
    if (!nom.empty() && nom != "osd") langues.push_back(nom);
  }
  std::sort(langues.begin(), langues.end());
  return langues;
}

namespace {

// The locale's language ("fr" of "fr_FR.UTF-8@euro") as tesseract names it.
std::string code_tesseract(std::string_view locale) {
  // Several codes may share one tesseract name (nb, nn and no all give "nor"), which is why
  // langues_utilisateur removes repeats after the translation, not before.
  static constexpr std::pair<std::string_view, std::string_view> table[] = {
      {"fr", "fra"},     {"en", "eng"}, {"de", "deu"}, {"es", "spa"}, {"it", "ita"}, {"pt", "por"},
      {"nl", "nld"},     {"ca", "cat"}, {"br", "bre"}, {"oc", "oci"}, {"eu", "eus"}, {"co", "cos"},
      {"da", "dan"},     {"sv", "swe"}, {"nb", "nor"}, {"nn", "nor"}, {"no", "nor"}, {"fi", "fin"},
      {"pl", "pol"},     {"cs", "ces"}, {"sk", "slk"}, {"hu", "hun"}, {"ro", "ron"}, {"el", "ell"},
      {"ru", "rus"},     {"uk", "ukr"}, {"tr", "tur"}, {"ar", "ara"}, {"he", "heb"}, {"ja", "jpn"},
      {"zh", "chi_sim"}, {"ko", "kor"}, {"vi", "vie"}};
  // Without any of these characters fin is npos and substr keeps the whole string. "C.UTF-8" is
  // cut to "C" and so counts as English below.
  const size_t fin = locale.find_first_of("_.@");
  const std::string_view langue = locale.substr(0, fin);
  if (langue.empty() || langue == "C" || langue == "POSIX") return "eng";
  for (const auto& [iso, tess] : table)
    if (langue == iso) return std::string(tess);
  // A code outside the table passes unchanged; it counts only if an installed language bears that
  // very name.
  return std::string(langue);
}

}  // namespace

std::vector<std::string> langues_utilisateur(const std::function<const char*(const char*)>& lire) {
  std::vector<std::string> locales;
  // LANGUAGE is a list separated by ":"; of the three others the first set one counts.
  if (const char* liste = lire("LANGUAGE"); liste && *liste) {
    std::string_view reste(liste);
    while (!reste.empty()) {
      const size_t deux_points = reste.find(':');
      const std::string_view morceau = reste.substr(0, deux_points);
      if (!morceau.empty()) locales.emplace_back(morceau);
      if (deux_points == std::string_view::npos) break;
      // Empty pieces are skipped: "fr::en" gives "fr" and "en". A trailing ":" leaves nothing and
      // ends the loop.
      reste.remove_prefix(deux_points + 1);
    }
  }
  // The order is the one in which locale variables override each other, LC_ALL first. The value
  // found goes after those of LANGUAGE, so it serves as a fallback.
  for (const char* nom : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* v = lire(nom); v && *v) {
      locales.emplace_back(v);
      break;
    }
  }
  std::vector<std::string> langues;
  // Guarantees at least one language: "C" becomes "eng".
  if (locales.empty()) locales.emplace_back("C");
  // LANGUAGE "fr_CA:fr:en" with LANG "fr_FR.UTF-8" gives "fra", "eng": the first occurrence keeps
  // its rank.
  for (const std::string& l : locales) {
    std::string code = code_tesseract(l);
    if (std::find(langues.begin(), langues.end(), code) == langues.end())
      langues.push_back(std::move(code));
  }
  return langues;
}

std::optional<std::string> langue_detection(const std::vector<std::string>& utilisateur,
                                            const std::vector<std::string>& installees) {
  // The outer loop follows the user's order, so preference wins over the sorted order of the
  // installed names. Other installed languages are not tried when none matches.
  for (const std::string& l : utilisateur)
    if (std::find(installees.begin(), installees.end(), l) != installees.end()) return l;
  return std::nullopt;
}

std::optional<std::string> langue_lecture(const std::vector<std::string>& utilisateur,
                                          const std::vector<std::string>& installees) {
  if (std::find(installees.begin(), installees.end(), "fra") != installees.end()) return "fra";
  return langue_detection(utilisateur, installees);
}

Erreur erreur_sans_langue() {
  return Erreur::non_pris_en_charge(
      "aucune langue de reconnaissance de texte installée (paquets tesseract-ocr-fra, "
      "tesseract-ocr-eng)");
}

std::vector<std::vector<MotReconnu>> lignes_de_texte(const std::vector<std::vector<MotLu>>& lues) {
  // The tallest word is sought in a first pass over all the lines, because a picture region can
  // come before the text it is measured against. With a tallest word of 30, a region 24 high is
  // kept and one 400 high dropped; without any word the bound stays 0.
  double plus_haut = 0;
  for (const auto& ligne : lues)
    for (const MotLu& m : ligne)
      if (m.bloc == BlocMot::texte && !est_blanc(m.mot.texte))
        plus_haut = std::max(plus_haut, m.mot.hauteur);
  std::vector<std::vector<MotReconnu>> lignes;
  for (const auto& ligne : lues) {
    std::vector<MotReconnu> gardes;
    for (const MotLu& m : ligne)
      if (m.bloc == BlocMot::texte || (m.bloc == BlocMot::image && m.mot.hauteur <= plus_haut))
        gardes.push_back(m.mot);
    if (!gardes.empty()) lignes.push_back(std::move(gardes));
  }
  return lignes;
}

// ---------------------------------------------------------------------------------------------
// tesseract.

namespace {

using LignesMots = std::vector<std::vector<MotReconnu>>;

Erreur erreur_contexte(std::string_view contexte, std::string_view message) {
  return Erreur::non_pris_en_charge(std::string(contexte) + " : " + std::string(message));
}

std::vector<std::string> langues_du_systeme() {
  return langues_utilisateur([](const char* nom) { return std::getenv(nom); });
}

// Whether the grey bytes are largeur × hauteur of them.
ResultatVide verifier_pixels(const std::vector<uint8_t>& pixels, uint32_t largeur, uint32_t hauteur,
                             std::string_view contexte) {
  // Zero sides are refused apart, since an empty buffer would match their product of 0.
  if (uint64_t(largeur) * hauteur != pixels.size() || largeur == 0 || hauteur == 0)
    return echec(erreur_contexte(contexte, "image grise de " + std::to_string(pixels.size()) +
                                               " octets pour " + std::to_string(largeur) + "x" +
                                               std::to_string(hauteur)));
  return {};
}

// The largest int, held as uint32_t so that it compares with the sides without mixing signs.
constexpr uint32_t cote_max = uint32_t(std::numeric_limits<int>::max());

// The recognition program's run on the grey bytes (checked by the caller), its answer read back;
// the library's own failure told after `contexte`.
ResultatV<nlohmann::json> reconnaitre(NumeroTache tache, std::vector<std::string> arguments,
                                      Portee portee, const std::vector<uint8_t>& pixels,
                                      uint32_t largeur, uint32_t hauteur,
                                      std::string_view contexte) {
  // The sides go last, after the mode and its own arguments: {"visages", <model>, "640", "480"}.
  // The callers' lists must keep to that order.
  arguments.push_back(std::to_string(largeur));
  arguments.push_back(std::to_string(hauteur));
  // What it reads besides the pixels on its standard input (the languages, the model) is all
  // `portee` declares.
  Commande commande = commande_analyseur(module_reconnaissance::NOM_PROGRAMME, std::move(arguments),
                                         std::move(portee), limite_memoire_reconnaissance,
                                         limite_temps_reconnaissance);
  const std::string entree(pixels.begin(), pixels.end());
  const Capture capture = ESSAYER(lancer_analyseur(tache, commande, &entree));
  nlohmann::json reponse = ESSAYER(reponse_analyseur(capture, commande.nom));
  // The program can end normally and still report a library failure under "erreur"; this is tested
  // before any caller looks for its list.
  if (const auto erreur = reponse.find("erreur"); erreur != reponse.end())
    return echec(erreur_contexte(
        contexte, erreur->is_string() ? erreur->get<std::string>() : "réponse illisible"));
  return reponse;
}

// A box of the answer, or none when it is not one.
std::optional<Zone> zone_lue(const nlohmann::json& boite) {
  const char* cles[] = {"x", "y", "largeur", "hauteur"};
  double v[4];
  for (int i = 0; i < 4; ++i) {
    // One key missing or not a number, null included, rejects the whole box rather than leaving a
    // side at 0.
    const auto c = boite.is_object() ? boite.find(cles[i]) : boite.end();
    if (c == boite.end() || !c->is_number()) return std::nullopt;
    v[i] = c->get<double>();
  }
  return Zone{v[0], v[1], v[2], v[3]};
}

// The list `cle` of the answer; an answer without it is the program's failure.
ResultatV<nlohmann::json> liste_de(const nlohmann::json& reponse, const char* cle) {
  // On an answer that is not an object find returns end(), so it takes the same path as a missing
  // key.
  const auto liste = reponse.find(cle);
  if (liste == reponse.end() || !liste->is_array())
    return echec(
        Erreur::echec(module_reconnaissance::NOM_PROGRAMME, "réponse illisible", analyseur::FAIT));
  return *liste;
}

// Recognises the grey bytes in `langue` and gives the words line by line.
ResultatV<LignesMots> lire_lignes(NumeroTache tache, const std::vector<uint8_t>& pixels,
                                  uint32_t largeur, uint32_t hauteur, const std::string& langue,
                                  std::string_view contexte) {
  ESSAYER_VIDE(verifier_pixels(pixels, largeur, hauteur, contexte));
  if (largeur > cote_max) return echec(erreur_contexte(contexte, "image trop large"));
  const fs::path langues = dossier_langues();
  // The folder is given twice: as an argument, to tell the program where to look, and in the
  // scope, to let the confined program read it.
  const nlohmann::json reponse =
      ESSAYER(reconnaitre(tache, {"lire", langue, langues.string()}, portee_analyseur({langues}),
                          pixels, largeur, hauteur, contexte));
  std::vector<std::vector<MotLu>> lues;
  for (const auto& ligne : ESSAYER(liste_de(reponse, "lignes"))) {
    auto& mots = lues.emplace_back();
    // A line that is not an array is read as empty, and lignes_de_texte later drops it. In the
    // same way a malformed word is skipped alone, without losing the rest of the answer.
    for (const auto& m : ligne.is_array() ? ligne : nlohmann::json::array()) {
      const auto boite = zone_lue(m);
      const auto texte = m.find("texte"), bloc = m.find("bloc");
      if (!boite || texte == m.end() || !texte->is_string() || bloc == m.end()) continue;
      // A block of any other value becomes BlocMot::autre, which lignes_de_texte leaves out.
      mots.push_back({MotReconnu{boite->x, boite->y, boite->largeur, boite->hauteur,
                                 texte->get<std::string>()},
                      *bloc == "texte"   ? BlocMot::texte
                      : *bloc == "image" ? BlocMot::image
                                         : BlocMot::autre});
    }
  }
  return lignes_de_texte(lues);
}

}  // namespace

ResultatV<std::vector<Zone>> detecter_texte(NumeroTache tache, const std::vector<uint8_t>& pixels,
                                            uint32_t largeur, uint32_t hauteur) {
  // Chosen again at each call, so a language installed meanwhile counts at the next one.
  const auto langue = langue_detection(langues_du_systeme(), langues_installees(dossier_langues()));
  if (!langue) return echec(erreur_sans_langue());
  const LignesMots lignes =
      ESSAYER(lire_lignes(tache, pixels, largeur, hauteur, *langue, "détection du texte"));
  // There can be fewer boxes than lines, as boite_ligne gives none for a line without width.
  std::vector<Zone> boites;
  for (const auto& mots : lignes)
    if (auto boite = boite_ligne(mots)) boites.push_back(*boite);
  return boites;
}

ResultatV<std::vector<MotReconnu>> reconnaitre_texte(NumeroTache tache,
                                                     const std::vector<uint8_t>& pixels,
                                                     uint32_t largeur, uint32_t hauteur) {
  const auto langue = langue_lecture(langues_du_systeme(), langues_installees(dossier_langues()));
  if (!langue) return echec(erreur_sans_langue());
  LignesMots lignes =
      ESSAYER(lire_lignes(tache, pixels, largeur, hauteur, *langue, "reconnaissance du texte"));
  // The words keep the order of the lines, but the flat list no longer marks where a line ends.
  std::vector<MotReconnu> mots;
  for (auto& ligne : lignes)
    for (auto& mot : ligne) mots.push_back(std::move(mot));
  return mots;
}

// ---------------------------------------------------------------------------------------------
// OpenCV.

fs::path modele_visages() {
  return "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";
}

ResultatV<std::vector<Zone>> detecter_visages(NumeroTache tache, const std::vector<uint8_t>& pixels,
                                              uint32_t largeur, uint32_t hauteur) {
  constexpr std::string_view contexte = "détection des visages";
  ESSAYER_VIDE(verifier_pixels(pixels, largeur, hauteur, contexte));
  if (largeur > cote_max || hauteur > cote_max)
    return echec(erreur_contexte(contexte, "image trop grande"));
  const fs::path modele = modele_visages();
  std::error_code ec;
  // Tested before the run, so that a missing model is reported with its path and no program is
  // started for nothing.
  if (!fs::is_regular_file(modele, ec))
    return echec(erreur_contexte(contexte, "modèle introuvable " + modele.string()));
  const nlohmann::json reponse =
      ESSAYER(reconnaitre(tache, {"visages", modele.string()}, portee_analyseur({modele}), pixels,
                          largeur, hauteur, contexte));
  std::vector<Zone> boites;
  for (const auto& b : ESSAYER(liste_de(reponse, "boites")))
    if (const auto zone = zone_lue(b)) boites.push_back(*zone);
  return boites;
}

const Reconnaisseurs& reconnaisseurs_systeme() {
  // Built once, at the first call, and shared afterwards. The values follow the order of the
  // fields; the two detectors have the same signature, so swapping them would still compile.
  static const Reconnaisseurs r{detecter_texte, detecter_visages, reconnaitre_texte,
                                lancer_binaire};
  return r;
}

ResultatV<std::vector<Zone>> detecter_zones(NumeroTache tache, const fs::path& fichier,
                                            std::string_view genre, const Reconnaisseurs& r) {
  // The kind is checked before the picture is converted, so an unknown one costs no ImageMagick
  // run.
  const bool texte = genre == "texte";
  if (!texte && genre != "visages")
    return echec(Erreur::non_pris_en_charge("détection " + std::string(genre)));
  const ImageGrise g =
      ESSAYER(image_en_gris(tache, fichier, texte ? limite_texte : limite_visages, r.lancer));
  const auto& detecteur = texte ? r.detecter_texte : r.detecter_visages;
  // Calling an empty std::function would throw; a table that lacks this detector gets an ordinary
  // error instead.
  if (!detecteur) return echec(Erreur::non_pris_en_charge("détection " + std::string(genre)));
  const auto boites = detecteur(tache, g.pixels, g.largeur, g.hauteur);
  if (!boites.ok()) return echec(refus_analyseur(boites.erreur(), fichier, Refus::ImageIllisible));
  // Faces get a wider margin than text: a 100x100 face has 12 added on each side, and with a
  // factor of 2 becomes 248x248 in the source.
  std::vector<Zone> zones;
  zones.reserve(boites.valeur().size());
  for (const Zone& b : boites.valeur())
    zones.push_back(zone_source(b, texte ? 0.08 : 0.12, g.facteur));
  return zones;
}

}  // namespace vireol
