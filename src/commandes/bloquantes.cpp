/*
 * Carries out the measurement commands of the tool pages and shapes their replies as JSON. Each
 * command names its entry in the measurement table through a member pointer; mesurer checks that
 * the entry is filled, calls it and rewords its failure, then an encoder or a path conversion
 * builds the reply. Nothing is kept between calls: the table, the job number and the progress
 * callback all come from the caller. Non-finite numbers become null, as JSON has no form for them.
 */
#include "commandes/bloquantes.hpp"

#include <charconv>
#include <cmath>
#include <utility>

#include "commandes/cadre.hpp"
#include "commandes/corps.hpp"
#include "commun/refus.hpp"

namespace vireol {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// At this resolution an A4 page, 8.27 by 11.69 inches, is about 331 by 468 pixels.
constexpr std::uint32_t kResolutionVignettes = 40;

// Puts the null in the value itself, so code that inspects the reply before it is written out sees
// it too.
ordered_json fini_ou_nul(double v) {
  return std::isfinite(v) ? ordered_json(v) : ordered_json(nullptr);
}

// Calls the measurement `Membre` of the table on `fichier`, or answers NonPrisEnCharge with the
// command's name when it is not filled. Its failure is told as a job's: of the user's file, in
// plain words.
template <auto Membre, typename... A>
auto mesurer(const MesuresBloquantes& mesures, std::string_view commande, NumeroTache tache,
             const fs::path& fichier, A&&... args)
    -> decltype((mesures.*Membre)(tache, fichier, std::forward<A>(args)...)) {
  const auto& mesure = mesures.*Membre;
  // Tested before the call, because calling an empty std::function throws instead of returning an
  // error.
  if (!mesure) return echec(corps_absent(commande));
  auto r = mesure(tache, fichier, std::forward<A>(args)...);
  // Only a failure is rewritten; a success goes back as the measurement gave it.
  if (!r.ok()) return echec(nommer_refus(r.erreur(), {fichier}));
  return r;
}

}  // namespace

ResultatV<ordered_json> pics_audio(const MesuresBloquantes& mesures, NumeroTache tache,
                                   const std::string& fichier, std::uint64_t points,
                                   std::optional<std::uint32_t> canal,
                                   const RappelProgression& progression) {
  // The number of points and the channel go through unchecked, so any bound on them is up to the
  // measurement or the caller.
  return encoder_pics(ESSAYER(mesurer<&MesuresBloquantes::pics_audio>(
      mesures, "pics_audio", tache, fs::path(fichier), points, canal, progression)));
}

ResultatV<ordered_json> sonie_audio(const MesuresBloquantes& mesures, NumeroTache tache,
                                    const std::string& fichier) {
  return encoder_sonie(ESSAYER(
      mesurer<&MesuresBloquantes::sonie_audio>(mesures, "sonie_audio", tache, fs::path(fichier))));
}

ResultatV<ordered_json> bornes_son(const MesuresBloquantes& mesures, NumeroTache tache,
                                   const std::string& fichier) {
  // A std::function has no default arguments, so the start and the absent end are spelt out.
  return encoder_bornes(ESSAYER(mesurer<&MesuresBloquantes::bornes_son>(
      mesures, "bornes_son", tache, fs::path(fichier), 0.0, std::optional<double>())));
}

ResultatV<ordered_json> proxy_video(const MesuresBloquantes& mesures, NumeroTache tache,
                                    const std::string& fichier,
                                    const RappelProgression& progression) {
  // The reply is a bare JSON string holding the proxy's path, not an object.
  return ordered_json(texte_chemin(ESSAYER(mesurer<&MesuresBloquantes::proxy_video>(
      mesures, "proxy_video", tache, fs::path(fichier), progression))));
}

ResultatV<ordered_json> apercu_image(const MesuresBloquantes& mesures, NumeroTache tache,
                                     const std::string& fichier, std::optional<double> temps,
                                     const std::string& fenetre) {
  // The measurement already gives text, so no path conversion is needed, unlike the proxy.
  return ordered_json(ESSAYER(mesurer<&MesuresBloquantes::apercu_image>(
      mesures, "apercu_image", tache, fs::path(fichier), temps, fenetre)));
}

ResultatV<ordered_json> detecter_zones(const MesuresBloquantes& mesures, NumeroTache tache,
                                       const std::string& fichier, const std::string& genre) {
  return encoder_zones(ESSAYER(mesurer<&MesuresBloquantes::detecter_zones>(
      mesures, "detecter_zones", tache, fs::path(fichier), genre)));
}

ResultatV<ordered_json> vignettes_pdf(const MesuresBloquantes& mesures, NumeroTache tache,
                                      const std::string& fichier, const std::string& fenetre,
                                      const RappelProgression& progression) {
  auto images = ESSAYER(
      mesurer<&MesuresBloquantes::vignettes_pdf>(mesures, "vignettes_pdf", tache, fs::path(fichier),
                                                 kResolutionVignettes, fenetre, progression));
  // Made an array from the start, so a result without images is sent as [] and not as null. The
  // images keep the order the measurement gave.
  ordered_json chemins = ordered_json::array();
  for (const auto& image : images) chemins.push_back(texte_chemin(image));
  return chemins;
}

ResultatV<ordered_json> lire_metadonnees(const MesuresBloquantes& mesures, NumeroTache tache,
                                         const std::string& fichier) {
  return encoder_metadonnees(ESSAYER(mesurer<&MesuresBloquantes::lire_metadonnees>(
      mesures, "lire_metadonnees", tache, fs::path(fichier))));
}

ordered_json encoder_sonie(const Sonie& s) {
  ordered_json j;
  // The integrated loudness decides for the whole reply. With integre at minus infinity and plage
  // at 0, the range is sent as null too, rather than as a 0 that would look measured.
  const bool mesuree = std::isfinite(s.integre);
  j["integre"] = fini_ou_nul(s.integre);
  j["plage"] = mesuree ? fini_ou_nul(s.plage) : ordered_json(nullptr);
  j["crete"] = mesuree ? fini_ou_nul(s.crete) : ordered_json(nullptr);
  return j;
}

ordered_json encoder_bornes(const Bornes& b) {
  ordered_json j;
  j["debut"] = fini_ou_nul(b.debut);
  j["fin"] = fini_ou_nul(b.fin);
  return j;
}

ordered_json encoder_pics(const std::vector<float>& pics) {
  ordered_json j = ordered_json::array();
  for (float pic : pics) {
    if (!std::isfinite(pic)) {
      // The null keeps the peak's place, so the positions after it still match their points in the
      // sound.
      j.push_back(nullptr);
      continue;
    }
    // The double whose shortest form is the float's own shortest form.
    char tampon[32];
    // For the float 0.1, widening alone would give 0.10000000149011612; writing "0.1" and reading
    // it back gives the double 0.1, which prints short. The buffer is ample, as the shortest form
    // of a float takes well under 32 characters.
    auto [fin, ec] = std::to_chars(tampon, tampon + sizeof tampon, pic);
    // The widened value is the fallback if the text can't be written.
    double valeur = pic;
    if (ec == std::errc()) (void)std::from_chars(tampon, fin, valeur);
    j.push_back(valeur);
  }
  return j;
}

ordered_json encoder_zones(const std::vector<options::Zone>& zones) {
  // As with the peaks, no zones gives [] and not null.
  ordered_json j = ordered_json::array();
  for (const auto& z : zones) {
    ordered_json o;
    o["x"] = fini_ou_nul(z.x);
    o["y"] = fini_ou_nul(z.y);
    o["largeur"] = fini_ou_nul(z.largeur);
    o["hauteur"] = fini_ou_nul(z.hauteur);
    j.push_back(std::move(o));
  }
  return j;
}

ordered_json encoder_metadonnees(const std::vector<GroupeMetadonnees>& groupes) {
  ordered_json j = ordered_json::array();
  for (const auto& g : groupes) {
    // Built afresh for each group, since it is moved away below. A group without fields still has
    // "champs", as an empty array.
    ordered_json champs = ordered_json::array();
    for (const auto& c : g.champs) {
      ordered_json o;
      o["cle"] = c.cle;
      o["libelle"] = c.libelle;
      o["valeur"] = c.valeur;
      o["modifiable"] = c.modifiable;
      champs.push_back(std::move(o));
    }
    // An ordered_json keeps insertion order, so the order of these assignments is the order of the
    // keys in the reply.
    ordered_json o;
    o["id"] = g.id;
    o["titre"] = g.titre;
    o["champs"] = std::move(champs);
    j.push_back(std::move(o));
  }
  return j;
}

}  // namespace vireol
