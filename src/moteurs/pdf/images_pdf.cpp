/*
 * Finds the pictures in qpdf's JSON listing of a PDF that can be encoded again, has ImageMagick
 * encode them as JPEG, and gathers the smaller results into one JSON update for qpdf. Selection
 * judges the dictionaries first; a second listing, when given, then ties each candidate to its
 * data file. The lookup helpers hand out pointers into the caller's JSON, which must outlive them,
 * and null stands for an absent value. Encoding relies on the data file, the length and the
 * dictionary recorded during selection, so it needs pictures selected with that second listing.
 */
#include "moteurs/pdf/images_pdf.hpp"

#include <regex>
#include <set>

#include "commun/produit.hpp"
#include "moteurs/images/conversion.hpp"
#include "moteurs/images/fichiers.hpp"

namespace vireol {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The whole string must match: "8 0 R" is a reference, a name such as "/DeviceRGB" is not. The
// pattern is static so that it is compiled once.
bool est_reference(const json& v) {
  static const std::regex motif(R"(\d+ \d+ R)");
  return v.is_string() && std::regex_match(v.get_ref<const std::string&>(), motif);
}

// Null covers both a missing key and a value that is not an object, so lookups can be chained
// without testing types first.
const json* membre(const json& objet, const std::string& cle) {
  if (!objet.is_object()) return nullptr;
  auto it = objet.find(cle);
  return it == objet.end() ? nullptr : &*it;
}

// The stored object of a reference ({"value": …} or {"stream": …}), or nothing.
const json* objet_de(const json& objets, const json& reference) {
  if (!est_reference(reference)) return nullptr;
  return membre(objets, "obj:" + reference.get<std::string>());
}

// A value with an indirect reference replaced by the referenced object's value.
const json* resoudre(const json& objets, const json* v) {
  // Follows one step, not a chain of references. A reference to a stream gives null, since its
  // object holds "stream" instead of "value".
  if (v == nullptr || !est_reference(*v)) return v;
  const json* o = objet_de(objets, *v);
  return o == nullptr ? nullptr : membre(*o, "value");
}

// A stream's dictionary by reference.
const json* dictionnaire_flux(const json& objets, const json& reference) {
  const json* o = objet_de(objets, reference);
  const json* flux = o == nullptr ? nullptr : membre(*o, "stream");
  return flux == nullptr ? nullptr : membre(*flux, "dict");
}

// Accepts whole numbers from zero up, direct or by reference; -1, 8.0 and text give nothing. The
// sign is tested before the cast, which would turn -1 into a huge length or width.
std::optional<uint64_t> entier(const json& objets, const json* v) {
  v = resoudre(objets, v);
  if (v == nullptr || !v->is_number_integer()) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  int64_t n = v->get<int64_t>();
  if (n < 0) return std::nullopt;
  return static_cast<uint64_t>(n);
}

// The components of a colour space that qualifies: 1 or 3, else 0.
int composantes(const json& objets, const json* espace) {
  espace = resoudre(objets, espace);
  if (espace == nullptr) return 0;
  if (espace->is_string()) {
    if (*espace == "/DeviceGray") return 1;
    if (*espace == "/DeviceRGB") return 3;
    return 0;
  }
  // An ICC space looks like ["/ICCBased", "9 0 R"], with the component count under /N in the
  // profile stream's dictionary. The size is tested before either element is read. A profile of
  // four components gives 0.
  if (!espace->is_array() || espace->size() < 2 || (*espace)[0] != "/ICCBased") return 0;
  const json* profil = dictionnaire_flux(objets, (*espace)[1]);
  if (profil == nullptr) return 0;
  auto n = entier(objets, membre(*profil, "/N"));
  return n == 1u || n == 3u ? static_cast<int>(*n) : 0;
}

// The one filter of a stream ("" when it has none, "?" for a chain).
std::string filtre(const json& objets, const json& dictionnaire) {
  const json* f = resoudre(objets, membre(dictionnaire, "/Filter"));
  if (f == nullptr || f->is_null()) return "";
  if (f->is_array() && f->empty()) return "";
  // An array of one filter counts as that filter: ["/DCTDecode"] gives "/DCTDecode", while two
  // filters in a row give "?".
  if (f->is_array() && f->size() == 1) f = &(*f)[0];
  return f->is_string() ? f->get<std::string>() : "?";
}

// The objects are the second element of the "qpdf" array, after the header. A listing without them
// yields a static empty object, so callers get a valid reference and simply find nothing.
const json& objets_de(const json& document) {
  static const json vide = json::object();
  const json* qpdf = membre(document, "qpdf");
  if (qpdf == nullptr || !qpdf->is_array() || qpdf->size() < 2 || !(*qpdf)[1].is_object())
    return vide;
  return (*qpdf)[1];
}

// The pictures another picture names as its masks (/SMask, /Mask): they keep their encoding.
void noter_masques(const json& d, std::set<std::string>& masques) {
  for (const char* cle : {"/SMask", "/Mask"}) {
    const json* m = membre(d, cle);
    // A colour-key /Mask is an array of numbers, not a reference, so it adds nothing here.
    if (m != nullptr && est_reference(*m)) masques.insert(m->get<std::string>());
  }
}

// The picture of the object `nom` (dictionary `d`) when its dictionary qualifies it, without
// its data.
std::optional<ImageRecodable> image_qualifiee(const json& objets, const std::string& nom,
                                              const json& d) {
  if (!nom.starts_with("obj:")) return std::nullopt;
  // An absent or unreadable depth also differs from 8 and is turned away.
  if (entier(objets, membre(d, "/BitsPerComponent")) != 8u) return std::nullopt;
  if (membre(d, "/Decode") != nullptr) return std::nullopt;
  const json* masque_image = resoudre(objets, membre(d, "/ImageMask"));
  if (masque_image != nullptr && *masque_image != false) return std::nullopt;
  const json* masque = resoudre(objets, membre(d, "/Mask"));
  if (masque != nullptr && masque->is_array()) return std::nullopt;
  auto largeur = entier(objets, membre(d, "/Width"));
  auto hauteur = entier(objets, membre(d, "/Height"));
  // The upper bound is tested on the 64-bit values, so the casts to 32 bits below lose nothing. A
  // picture of 127 by 4000 fails on its width.
  if (!largeur || !hauteur || *largeur < cote_minimal_recodage ||
      *hauteur < cote_minimal_recodage || *largeur > 0xFFFFFFFFu || *hauteur > 0xFFFFFFFFu)
    return std::nullopt;
  int n = composantes(objets, membre(d, "/ColorSpace"));
  if (n == 0) return std::nullopt;
  auto longueur = entier(objets, membre(d, "/Length"));
  if (!longueur || *longueur == 0) return std::nullopt;
  std::string f = filtre(objets, d);
  // /FlateDecode or no filter passes here; lier_donnees later judges such a picture by what qpdf's
  // decoding left.
  if (f == "/JPXDecode" || f == "/JBIG2Decode" || f == "/CCITTFaxDecode" || f == "?")
    return std::nullopt;

  ImageRecodable image;
  // "obj:8 0 R" becomes "8 0 R", the same form as the noted masks, so the two can be compared.
  image.reference = nom.substr(4);
  image.dictionnaire = d;
  image.largeur = static_cast<uint32_t>(*largeur);
  image.hauteur = static_cast<uint32_t>(*hauteur);
  image.composantes = n;
  image.longueur = *longueur;
  return image;
}

// The data file qpdf wrote for the picture of the object `nom`; false when it is neither a JPEG
// nor plain pixels of the picture's exact size.
bool lier_donnees(ImageRecodable& image, const std::string& nom, const json& avec_donnees) {
  const json& objets_donnees = objets_de(avec_donnees);
  const json* o = membre(objets_donnees, nom);
  const json* f2 = o == nullptr ? nullptr : membre(*o, "stream");
  const json* fichier = f2 == nullptr ? nullptr : membre(*f2, "datafile");
  const json* d2 = f2 == nullptr ? nullptr : membre(*f2, "dict");
  if (fichier == nullptr || !fichier->is_string() || d2 == nullptr) return false;
  image.donnees = fichier->get<std::string>();
  // The filter comes from the second listing, not from image.dictionnaire: a stream stored with
  // /FlateDecode has no filter left once qpdf has decoded it.
  std::string decode = filtre(objets_donnees, *d2);
  if (decode == "/DCTDecode") {
    image.jpeg = true;
  } else if (decode.empty()) {
    std::error_code ec;
    // Raw pixels carry no header, so the file size is the check: 200 by 150 in RGB must be 90000
    // bytes. Widening comes first because 70000 by 70000 already overflows 32 bits.
    const uint64_t attendu = uint64_t{image.largeur} * image.hauteur * uint64_t(image.composantes);
    if (fs::file_size(image.donnees, ec) != attendu || ec) return false;
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::vector<ImageRecodable> images_recodables(const json& sans_donnees, const json* avec_donnees) {
  const json& objets = objets_de(sans_donnees);
  std::set<std::string> masques;
  std::vector<ImageRecodable> images;
  for (const auto& [nom, objet] : objets.items()) {
    const json* flux = membre(objet, "stream");
    const json* d = flux == nullptr ? nullptr : membre(*flux, "dict");
    if (d == nullptr || !d->is_object()) continue;
    const json* sous_type = resoudre(objets, membre(*d, "/Subtype"));
    if (sous_type == nullptr || *sous_type != "/Image") continue;
    // Noted before the picture is judged: even one that does not qualify must keep its masks
    // untouched.
    noter_masques(*d, masques);
    auto image = image_qualifiee(objets, nom, *d);
    if (!image) continue;
    if (avec_donnees != nullptr && !lier_donnees(*image, nom, *avec_donnees)) continue;
    images.push_back(std::move(*image));
  }
  // Waits for the end of the loop, because a mask may be listed before the picture that names it.
  std::erase_if(images, [&](const ImageRecodable& i) { return masques.contains(i.reference); });
  return images;
}

std::vector<std::string> arguments_recodage(const ImageRecodable& image, int q,
                                            const fs::path& sortie) {
  std::vector<std::string> a;
  if (image.jpeg) {
    a.push_back("jpeg:" + chemin_magick(image.donnees));
  } else {
    // Raw input has no header, so size and depth must be given before the file they describe. A
    // JPEG carries its own.
    a.insert(a.end(), {"-size", std::to_string(image.largeur) + "x" + std::to_string(image.hauteur),
                       "-depth", "8"});
    a.push_back((image.composantes == 1 ? "gray:" : "rgb:") + chemin_magick(image.donnees));
  }
  a.insert(a.end(), {"-strip", "-type", image.composantes == 1 ? "Grayscale" : "TrueColor",
                     "-quality", std::to_string(q), "jpeg:" + chemin_magick(sortie)});
  return a;
}

ResultatV<std::optional<FichierPropre>> preparer_recodage(NumeroTache tache,
                                                          const std::vector<ImageRecodable>& images,
                                                          int q, const json& entete,
                                                          const fs::path& dossier,
                                                          const ProgrammesPdf& programmes) {
  json mises_a_jour = json::object();
  for (const auto& image : images) {
    // "8 0 R" at quality 60 is written to "r8-q60.jpg".
    const std::string numero = image.reference.substr(0, image.reference.find(' '));
    const fs::path sortie = dossier / ("r" + numero + "-q" + std::to_string(q) + ".jpg");
    auto run = programmes.lancer(tache, "magick", arguments_recodage(image, q, sortie),
                                 Portee{.lectures = {image.donnees}, .sorties = {sortie}});
    // An error for which est_echec() holds skips this picture; another kind, such as a missing
    // program, ends the whole call.
    if (!run.ok()) {
      // A picture ImageMagick refuses (its limits, an odd JPEG) keeps its data.
      if (run.erreur().est_echec()) continue;
      return echec(std::move(run).erreur());
    }
    // Measured, then read by qpdf: ImageMagick's own picture, never what it left in its place
    // (nothing there keeps the picture's data, as a refused picture does).
    if (auto produit = verifier_produit(sortie); !produit.ok()) {
      if (produit.erreur() == refus_produit()) return echec(refus_sans_nom(Refus::DocumentProduit));
      continue;
    }
    std::error_code ec;
    const uint64_t taille = fs::file_size(sortie, ec);
    // The new file must be strictly smaller than the stored, still encoded length: 40000 bytes
    // against 40000 changes nothing.
    if (ec || taille == 0 || taille >= image.longueur) continue;
    json d = image.dictionnaire;
    // These entries describe the old encoding and would misread the new data. The others, such as
    // /ColorSpace and /SMask, stay valid because size and component count do not change.
    for (const char* cle : {"/Length", "/DecodeParms", "/DL", "/Filter"}) d.erase(cle);
    d["/Filter"] = "/DCTDecode";
    mises_a_jour["obj:" + image.reference] = {
        {"stream", {{"dict", std::move(d)}, {"datafile", sortie.string()}}}};
  }
  if (mises_a_jour.empty()) return std::optional<FichierPropre>();
  std::string texte;
  try {
    // The header and the objects take the same two places that objets_de reads. dump() throws when
    // a string, here possibly a path, is not valid UTF-8.
    texte = json{{"qpdf", json::array({entete, std::move(mises_a_jour)})}}.dump();
  } catch (const json::exception&) {
    return echec(Erreur::non_pris_en_charge("chemin de travail illisible"));
  }
  // Apart from `dossier`, which the programs have written.
  return std::optional<FichierPropre>(
      ESSAYER(ecrire_fichier_propre("q" + std::to_string(q) + ".json", texte)));
}

}  // namespace vireol
