#include "moteurs/pdf/largeur.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "commun/lecture_ecriture.hpp"
#include "commun/produit.hpp"
#include "moteurs/pdf/liens_pdf.hpp"
#include "nommage/travail.hpp"

namespace vireol {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A number with exactly three decimals, whatever the locale.
std::string trois_decimales(double x) {
  char tampon[64];
  auto [fin, ec] = std::to_chars(tampon, tampon + sizeof tampon, x, std::chars_format::fixed, 3);
  if (ec != std::errc()) return "0.000";
  return std::string(tampon, fin);
}

std::string dix_chiffres(size_t n) {
  std::string s = std::to_string(n);
  return std::string(s.size() < 10 ? 10 - s.size() : 0, '0') + s;
}

// A dictionary entry of a page, looked up on its ancestors when the page lacks it.
std::optional<json> attribut_page(const InfosQpdf& infos, const std::string& page,
                                  const char* cle) {
  auto noeud = valeur_objet(infos.objets, page);
  for (int profondeur = 0; noeud && noeud->is_object() && profondeur < 64; ++profondeur) {
    if (auto v = noeud->find(cle); v != noeud->end()) {
      if (v->is_string()) return valeur_objet(infos.objets, v->get<std::string>());
      return *v;
    }
    auto parent = noeud->find("/Parent");
    if (parent == noeud->end() || !parent->is_string()) break;
    noeud = valeur_objet(infos.objets, parent->get<std::string>());
  }
  return std::nullopt;
}

// A rectangle [x0 y0 x1 y1] of four numbers, normalised; nothing otherwise.
std::optional<std::array<double, 4>> rectangle(const std::optional<json>& v) {
  if (!v || !v->is_array() || v->size() != 4) return std::nullopt;
  std::array<double, 4> r{};
  for (size_t i = 0; i < 4; ++i) {
    if (!(*v)[i].is_number()) return std::nullopt;
    r[i] = (*v)[i].get<double>();
  }
  return std::array<double, 4>{std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]),
                               std::max(r[1], r[3])};
}

// The box qpdf fits onto the page beneath in an overlay: the trim box, else the crop box,
// else the media box.
std::optional<std::array<double, 4>> boite_posee(const InfosQpdf& infos, const std::string& page) {
  for (const char* cle : {"/TrimBox", "/CropBox", "/MediaBox"})
    if (auto r = rectangle(attribut_page(infos, page, cle))) return r;
  return std::nullopt;
}

// The page's turn, 0, 90, 180 or 270 (anything else counts as 0).
int rotation_page(const InfosQpdf& infos, const std::string& page) {
  auto v = attribut_page(infos, page, "/Rotate");
  if (!v || !v->is_number_integer()) return 0;
  const long long r = ((v->get<long long>() % 360) + 360) % 360;
  return r % 90 == 0 ? static_cast<int>(r) : 0;
}

// Where a point (x, y) of a turned page lands once qpdf has turned the page, shrunk it
// and centred it on the box beneath.
struct Placement {
  std::array<double, 4> source;  // the page's box
  int rotation = 0;
  std::array<double, 4> cible;  // the box beneath

  std::pair<double, double> point(double x, double y) const {
    const double l = source[2] - source[0], h = source[3] - source[1];
    const double u = x - source[0], v = y - source[1];
    double X = u, Y = v, ld = l, hd = h;
    switch (rotation) {
      case 90:
        X = v;
        Y = l - u;
        ld = h;
        hd = l;
        break;
      case 180:
        X = l - u;
        Y = h - v;
        break;
      case 270:
        X = h - v;
        Y = u;
        ld = h;
        hd = l;
        break;
      default:
        break;
    }
    const double lc = cible[2] - cible[0], hc = cible[3] - cible[1];
    const double e = std::min(lc / ld, hc / hd);
    return {cible[0] + (lc - ld * e) / 2 + X * e, cible[1] + (hc - hd * e) / 2 + Y * e};
  }

  json rect(const std::array<double, 4>& r) const {
    auto [ax, ay] = point(r[0], r[1]);
    auto [bx, by] = point(r[2], r[3]);
    return json::array({std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)});
  }
};

// The object of an update, taken from the updates already made or from the document.
json objet_a_modifier(const json& mises_a_jour, const InfosQpdf& infos,
                      const std::string& reference) {
  const std::string nom = "obj:" + reference;
  if (auto m = mises_a_jour.find(nom); m != mises_a_jour.end()) return (*m)["value"];
  return valeur_objet(infos.objets, reference).value_or(json());
}

void mettre_a_l_echelle(json& destination, double s) {
  if (destination.size() < 2 || !destination[1].is_string()) return;
  const std::string& vue = destination[1].get_ref<const std::string&>();
  size_t debut = 0, fin = 0;
  if (vue == "/XYZ")
    debut = 2, fin = 4;
  else if (vue == "/FitH" || vue == "/FitV" || vue == "/FitBH" || vue == "/FitBV")
    debut = 2, fin = 3;
  else if (vue == "/FitR")
    debut = 2, fin = 6;
  for (size_t i = debut; i < fin && i < destination.size(); ++i)
    if (destination[i].is_number()) destination[i] = destination[i].get<double>() * s;
}

}  // namespace

std::optional<double> largeur_minimale(const std::vector<TaillePage>& tailles) {
  std::optional<double> m;
  for (const auto& t : tailles)
    if (!std::isnan(t.largeur) && (!m || t.largeur < *m)) m = t.largeur;
  return m;
}

std::string octets_vierge(const std::vector<TaillePage>& tailles) {
  const size_t n = tailles.size();
  std::string o = "%PDF-1.4\n";
  std::vector<size_t> positions;
  auto objet = [&](size_t k, const std::string& dictionnaire) {
    positions.push_back(o.size());
    o += std::to_string(k) + " 0 obj\n" + dictionnaire + "\nendobj\n";
  };
  objet(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string enfants;
  for (size_t k = 3; k < n + 3; ++k) enfants += (k > 3 ? " " : "") + std::to_string(k) + " 0 R";
  objet(2, "<< /Type /Pages /Kids [" + enfants + "] /Count " + std::to_string(n) + " >>");
  for (size_t i = 0; i < n; ++i)
    objet(i + 3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " +
                     trois_decimales(tailles[i].largeur) + " " +
                     trois_decimales(tailles[i].hauteur) + "] /Resources << >> >>");
  const size_t x = o.size();
  o += "xref\n0 " + std::to_string(n + 3) + "\n0000000000 65535 f \n";
  for (size_t p : positions) o += dix_chiffres(p) + " 00000 n \n";
  o += "trailer\n<< /Size " + std::to_string(n + 3) + " /Root 1 0 R >>\nstartxref\n" +
       std::to_string(x) + "\n%%EOF\n";
  return o;
}

namespace {

// The links of a page (its annotations `a` before, `b` after) lead again to their pages, where
// they were on them (the pages scaled by `echelles`).
void relier_liens(const InfosQpdf& avant, const InfosQpdf& apres, const std::vector<std::string>& a,
                  const std::vector<std::string>& b, const std::vector<double>& echelles,
                  json& mises_a_jour) {
  for (size_t j = 0; j < a.size(); ++j) {
    const auto k = page_destination(avant, a[j]);
    if (!k) continue;
    auto l2 = lien_annotation(apres, b[j]);
    if (!l2 || *k >= apres.pages.size()) continue;
    json destination = l2->destination;
    mettre_a_l_echelle(destination, *k < echelles.size() ? echelles[*k] : 1.0);
    if (!destination.empty()) destination[0] = apres.pages[*k];
    json objet = objet_a_modifier(mises_a_jour, apres, l2->reference);
    ecrire_destination(objet, destination);
    mises_a_jour["obj:" + l2->reference] = json{{"value", objet}};
  }
}

// qpdf shrinks the link areas of a turned page (the page `i`) without turning them: they are
// placed again as the page's content was placed.
void replacer_liens_tournes(const InfosQpdf& avant, const InfosQpdf& apres, size_t i,
                            const std::vector<std::string>& a, const std::vector<std::string>& b,
                            json& mises_a_jour) {
  const int rotation = rotation_page(avant, avant.pages[i]);
  if (rotation == 0) return;
  const auto source = boite_posee(avant, avant.pages[i]);
  const auto dessous = boite_posee(apres, apres.pages[i]);
  if (!source || !dessous) return;
  const Placement placement{*source, rotation, *dessous};
  for (size_t j = 0; j < a.size(); ++j) {
    auto annotation = valeur_objet(avant.objets, a[j]);
    if (!annotation || !annotation->is_object() ||
        annotation->value("/Subtype", json()) != json("/Link"))
      continue;
    auto r = rectangle(annotation->contains("/Rect") ? std::optional<json>((*annotation)["/Rect"])
                                                     : std::nullopt);
    if (!r) continue;
    json objet = objet_a_modifier(mises_a_jour, apres, b[j]);
    if (!objet.is_object()) continue;
    objet["/Rect"] = placement.rect(*r);
    mises_a_jour["obj:" + b[j]] = json{{"value", objet}};
  }
}

}  // namespace

ResultatV<std::optional<fs::path>> egaliser_largeurs(NumeroTache tache, const fs::path& travail,
                                                     const fs::path& organise,
                                                     const MesuresPagesPdf& mesures,
                                                     const ProgrammesPdf& programmes) {
  using Rendu = std::optional<fs::path>;
  const auto tailles = ESSAYER(mesures.tailles_pages(tache, organise.string()));
  const auto m = largeur_minimale(tailles);
  if (!m) return Rendu{};
  const bool egales = std::all_of(tailles.begin(), tailles.end(), [&](const TaillePage& t) {
    return std::isnan(t.largeur) || std::abs(t.largeur - *m) < 0.5;
  });
  if (egales) return Rendu{};

  // Target sizes and scales; a page whose width is not a number keeps its size.
  std::vector<TaillePage> cibles;
  std::vector<double> echelles;
  for (const auto& t : tailles) {
    const bool lisible = !std::isnan(t.largeur) && t.largeur != 0;
    const double s = lisible ? *m / t.largeur : 1.0;
    echelles.push_back(s);
    cibles.push_back({*m, std::isnan(t.hauteur) ? *m : t.hauteur * s});
  }

  // The blank pages are written apart from the work folder, which qpdf has written before.
  const auto vierge = ESSAYER(ecrire_fichier_propre("vierge.pdf", octets_vierge(cibles)));
  const fs::path largeur = travail / "largeur.pdf";
  ESSAYER_VIDE(
      programmes.lancer(tache, "qpdf",
                        {"--warning-exit-0", vierge.chemin.string(), "--overlay", organise.string(),
                         "--", largeur.string()},
                        Portee{.lectures = {vierge.chemin, organise}, .sorties = {largeur}}));
  // Read again by qpdf: its own document, nothing it left in its place.
  ESSAYER_VIDE(verifier_intermediaire(largeur, Refus::DocumentProduit));

  const InfosQpdf avant = ESSAYER(lire_json_qpdf(tache, organise, programmes));
  const InfosQpdf apres = ESSAYER(lire_json_qpdf(tache, largeur, programmes));

  json mises_a_jour = json::object();
  for (size_t i = 0; i < avant.pages.size() && i < apres.pages.size(); ++i) {
    const auto a = annotations_page(avant, i);
    const auto b = annotations_page(apres, i);
    if (a.size() != b.size()) continue;
    relier_liens(avant, apres, a, b, echelles, mises_a_jour);
    replacer_liens_tournes(avant, apres, i, a, b, mises_a_jour);
  }

  if (mises_a_jour.empty()) return Rendu{largeur};
  const fs::path relie = travail / "relie.pdf";
  ESSAYER_VIDE(appliquer_mise_a_jour(tache, "liens.json", apres.entete, mises_a_jour, largeur,
                                     relie, programmes));
  return Rendu{relie};
}

}  // namespace vireol
