#include "outils/dispatcher.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "binaires/annulation.hpp"
#include "catalogue/catalogue.hpp"
#include "commun/refus.hpp"
#include "nommage/chemins.hpp"
#include "options/images.hpp"
#include "options/media.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

Erreur absente(std::string_view nom) { return Erreur::non_pris_en_charge(std::string(nom)); }

RappelProgression sans_effet() { return [](float) {}; }

// compress: files grouped by family in order of first appearance; every record the
// groups need is decoded before any of them writes anything.
ResultatV<Chemins> compresser(ContexteTache& tache, const Chemins& fichiers,
                              const nlohmann::json& options, const RappelProgression& progression,
                              const EntreesOutils& e) {
  constexpr IdOutil compression = "compress";
  struct Groupe {
    std::string famille;
    Chemins fichiers;
  };
  std::vector<Groupe> groupes;
  for (const auto& f : fichiers) {
    auto cle = extension_de(f.string()).value_or("");
    auto famille = famille_de(cle);
    // Only the formats the wheel offers it for: the others (gif, aiff, svg...) have no
    // compressor that keeps their format.
    const auto offerts = outils_de(cle, 1);
    if (!famille || std::find(offerts.begin(), offerts.end(), compression.texte()) == offerts.end())
      return echec(Erreur::non_pris_en_charge("compresser " + cle));
    auto g = std::find_if(groupes.begin(), groupes.end(),
                          [&](const Groupe& x) { return x.famille == *famille; });
    if (g == groupes.end()) {
      groupes.push_back({std::string(*famille), {}});
      g = groupes.end() - 1;
    }
    g->fichiers.push_back(f);
  }

  std::optional<options::OptionsCompressionMedia> media;
  for (const auto& g : groupes) {
    if (g.famille == "audio_video")
      media = ESSAYER(options::decoder_options_compression_media(options));
    if (g.famille == "images")
      ESSAYER_VIDE(options::decoder_options_compression_image(compression, options));
  }

  Chemins sorties;
  for (size_t i = 0; i < groupes.size(); ++i) {
    RappelProgression rappel =
        progression_globale(progression ? progression : sans_effet(), i,
                            static_cast<float>(groupes.size()));
    const auto& g = groupes[i];
    ResultatV<Chemins> r = echec(absente(compression));
    if (g.famille == "pdf" && e.compresser_pdf)
      r = e.compresser_pdf(tache, g.fichiers, options, rappel);
    else if (g.famille == "images" && e.compresser_images)
      r = e.compresser_images(tache, g.fichiers, options, rappel);
    else if (g.famille == "audio_video" && e.compresser_media)
      r = e.compresser_media(tache, g.fichiers, rappel, *media);
    auto produits = ESSAYER(std::move(r));
    sorties.insert(sorties.end(), produits.begin(), produits.end());
  }
  return sorties;
}

// The rounded product, kept inside [bas, haut] (computed in floating point, so no
// bound can wrap around).
double borne(double valeur, double bas, double haut) {
  double v = std::round(valeur);
  if (std::isnan(v)) v = 0;
  return std::clamp(v, bas, haut);
}

ResultatV<Chemins> rogner(ContexteTache& tache, const Chemins& fichiers,
                          const nlohmann::json& options, const RappelProgression& progression,
                          const EntreesOutils& e) {
  constexpr IdOutil rognage = "cropImage";
  auto cadre = ESSAYER(options::decoder_options_rognage(rognage, options));
  if (fichiers.empty()) return echec(Erreur::non_pris_en_charge("aucun fichier"));
  if (!e.dimensions_image || !e.creer_sortie_image || !e.extension_sortie_image)
    return echec(absente(rognage));
  auto premiere = ESSAYER(e.dimensions_image(tache.id(), fichiers.front()));
  const double l0 = premiere.largeur, h0 = premiere.hauteur;
  Chemins sorties;
  for (size_t k = 0; k < fichiers.size(); ++k) {
    auto dim = k == 0 ? premiere : ESSAYER(e.dimensions_image(tache.id(), fichiers[k]));
    const double w = dim.largeur, h = dim.hauteur;
    const double sx = w / l0, sy = h / h0;
    constexpr double max32 = std::numeric_limits<uint32_t>::max();
    double x = borne(cadre.x * sx, 0, std::max(0.0, w - 1));
    double y = borne(cadre.y * sy, 0, std::max(0.0, h - 1));
    double l = std::min(borne(cadre.largeur * sx, 0, max32), w - x);
    double ht = std::min(borne(cadre.hauteur * sy, 0, max32), h - y);
    if (l <= 0 || ht <= 0) return echec(Erreur::non_pris_en_charge("cadre de rognage vide"));
    auto sortie = ESSAYER(
        e.creer_sortie_image(tache, fichiers[k], rognage, e.extension_sortie_image(fichiers[k]),
                             static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                             static_cast<uint32_t>(l), static_cast<uint32_t>(ht)));
    sorties.push_back(std::move(sortie));
    if (progression)
      progression(static_cast<float>(k + 1) / static_cast<float>(fichiers.size()));
  }
  return sorties;
}

}  // namespace

std::string texte_vitesse_hors_bornes(double vitesse) {
  char tampon[400];
  auto [fin, ec] = std::to_chars(tampon, tampon + sizeof tampon, vitesse, std::chars_format::fixed);
  std::string v = ec == std::errc() ? std::string(tampon, fin) : std::to_string(vitesse);
  return "vitesse " + v + " hors de 0,25 à 4";
}

namespace {

// Every tool and conversion works on files that are there and whole: a missing one, a folder
// whose name looks like a file ("x.png") unless its format is a folder (an RTFD package), a
// FIFO, a socket or a device (whose reader would wait for ever), and a picture cut short are
// refused by name before any program reads them.
ResultatVide exiger_fichier(const fs::path& chemin, const EntreesOutils& e) {
  if (e.exiger_present) ESSAYER_VIDE(e.exiger_present(chemin));
  ESSAYER_VIDE(refuser_special(chemin));
  std::error_code ec;
  if (fs::is_directory(chemin, ec)) {
    if (!format_dossier(extension_de(chemin.native()).value_or("")))
      return echec(Erreur::non_pris_en_charge(utf8_avec_remplacement(chemin.native()) +
                                              " est un dossier"));
    return {};
  }
  if (e.exiger_entier) ESSAYER_VIDE(e.exiger_entier(chemin));
  return {};
}

// Whatever an engine failed with, the user reads which of their files it was about and why.
ResultatV<Chemins> pour_l_utilisateur(const ContexteTache& tache, ResultatV<Chemins> resultat,
                                      const Chemins& fichiers) {
  if (resultat.ok() || tache_annulee(tache.id())) return resultat;
  return echec(nommer_refus(resultat.erreur(), fichiers));
}

ResultatV<Chemins> appliquer(ContexteTache& tache, std::string_view id, const Chemins& fichiers,
                             const nlohmann::json& options, const RappelProgression& progression,
                             const EntreesOutils& e) {
  const auto* fiche = fiche_outil(id);
  if (!fiche) return echec(absente(id));
  for (const auto& f : fichiers) ESSAYER_VIDE(exiger_fichier(f, e));
  switch (fiche->entree) {
    case EntreeOutil::Compression:
      return compresser(tache, fichiers, options, progression, e);
    case EntreeOutil::Rognage:
      return rogner(tache, fichiers, options, progression, e);
    case EntreeOutil::Normalisation: {
      auto o = ESSAYER(options::decoder_options_normalisation(options));
      if (!e.normaliser_audio) return echec(absente(id));
      return e.normaliser_audio(tache, fichiers, progression, std::clamp(o.sonie, -70.0, -5.0),
                                std::clamp(o.plage, 1.0, 50.0), std::clamp(o.crete, -9.0, 0.0));
    }
    case EntreeOutil::Vitesse: {
      auto o = ESSAYER(options::decoder_options_vitesse(options));
      if (!(o.vitesse >= 0.25 && o.vitesse <= 4))
        return echec(Erreur::non_pris_en_charge(texte_vitesse_hors_bornes(o.vitesse)));
      if (!e.changer_vitesse) return echec(absente(id));
      return e.changer_vitesse(tache, fichiers, progression, o.vitesse);
    }
    case EntreeOutil::Directe:
      break;
  }
  auto entree = e.outils.find(id);
  if (entree == e.outils.end() || !entree->second) return echec(absente(id));
  return entree->second(tache, fichiers, options, progression);
}

}  // namespace

ResultatV<Chemins> appliquer_outil(ContexteTache& tache, std::string_view id,
                                   const Chemins& fichiers, const nlohmann::json& options,
                                   const RappelProgression& progression, const EntreesOutils& e) {
  // A tool that fails on its third file keeps nothing of the first two.
  ContexteTache partie(tache, fichiers);
  auto resultat = appliquer(partie, id, fichiers, options, progression, e);
  if (resultat.ok()) partie.lot().garder();
  if (!resultat.ok())
    resultat = echec(nommer_refus_produit(std::move(resultat).erreur(), fichiers));
  return pour_l_utilisateur(tache, std::move(resultat), fichiers);
}

namespace {

ResultatV<Chemins> convertir(ContexteTache& tache, const fs::path& entree, std::string_view cible,
                             const RappelProgression& progression, const EntreesOutils& e) {
  auto source = extension_de(entree.string());
  if (!source) return echec(Erreur::non_pris_en_charge(utf8_avec_remplacement(entree.string())));
  ESSAYER_VIDE(exiger_fichier(entree, e));
  auto cibles = cibles_de(*source);
  if (std::find(cibles.begin(), cibles.end(), cible) == cibles.end())
    return echec(Erreur::non_pris_en_charge(*source + " vers " + std::string(cible)));
  auto famille = famille_de(*source);
  if (!famille) return echec(Erreur::non_pris_en_charge(*source));
  auto convertisseur = e.convertisseurs.find(*famille);
  if (convertisseur == e.convertisseurs.end() || !convertisseur->second)
    return echec(Erreur::non_pris_en_charge(*source));
  ContexteTache partie(tache, {entree});
  // Its outputs go to the job's batch whatever the outcome: they stay or go with the job.
  partie.lot().garder();
  auto resultat =
      convertisseur->second(partie, entree, cible, progression ? progression : sans_effet());
  // A program's output refused before its source was known is told with the source's name.
  if (!resultat.ok()) return echec(nommer_refus_produit(std::move(resultat).erreur(), {entree}));
  return resultat;
}

}  // namespace

ResultatV<Chemins> convertir_fichier(ContexteTache& tache, const fs::path& entree,
                                     std::string_view cible, const RappelProgression& progression,
                                     const EntreesOutils& e) {
  return pour_l_utilisateur(tache, convertir(tache, entree, cible, progression, e), {entree});
}

}  // namespace vireol
