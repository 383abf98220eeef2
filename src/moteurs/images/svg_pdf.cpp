#include "moteurs/images/svg_pdf.hpp"

#include <atomic>
#include <chrono>
#include <span>
#include <string>

#include "binaires/annulation.hpp"
#include "binaires/executer.hpp"
#include "commun/journal.hpp"
#include "commun/refus.hpp"
#include "commun/utf8.hpp"
#include "moteurs/images/fichiers.hpp"
#include "moteurs/images/module_svg.hpp"
#include "plateforme/modules.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

// The renderer's words, its last line break left out.
std::string message(const Capture& capture) {
  std::string texte = utf8_avec_remplacement(capture.erreur_standard);
  while (!texte.empty() && (texte.back() == '\n' || texte.back() == '\r')) texte.pop_back();
  return texte;
}

std::timed_mutex tour_svg;
std::atomic<std::size_t> en_attente{0};

// How often a conversion waiting for its turn looks whether its job was cancelled.
constexpr std::chrono::milliseconds pas_attente{50};

}  // namespace

Commande commande_rendu_svg() {
  Commande commande;
  commande.nom = module_svg::NOM_PROGRAMME;
  commande.programme = plateforme::chemin_module(module_svg::NOM_PROGRAMME);
  commande.limite_memoire = limite_memoire_svg;
  commande.limite_temps = limite_temps_svg;
  return commande;
}

ResultatV<TourRenduSvg> attendre_tour_svg(NumeroTache tache) {
  TourRenduSvg tour(tour_svg, std::defer_lock);
  ++en_attente;
  while (!tour.try_lock_for(pas_attente)) {
    if (tache_annulee(tache)) {
      --en_attente;
      return echec(Erreur::io(std::string(texte_tache_annulee)));
    }
  }
  --en_attente;
  return tour;
}

std::size_t rendus_svg_en_attente() { return en_attente.load(); }

ResultatVide svg_vers_pdf(NumeroTache tache, const fs::path& svg, const fs::path& sortie) {
  const auto octets = ESSAYER(lire_tout(svg));
  // The renderer gets the bytes alone, not the file: nothing names a place to look for more.
  const std::string entree(octets.begin(), octets.end());
  const TourRenduSvg tour = ESSAYER(attendre_tour_svg(tache));
  const Capture capture = ESSAYER(lancer_commande(tache, commande_rendu_svg(), &entree));
  if (capture.signal != 0 && tache_annulee(tache))
    return echec(Erreur::io(std::string(texte_tache_annulee)));
  if (capture.signal == 0 && capture.code == module_svg::RENDU) {
    const auto* debut = reinterpret_cast<const uint8_t*>(capture.sortie_standard.data());
    return ecrire_fichier(sortie, std::span<const uint8_t>(debut, capture.sortie_standard.size()));
  }
  if (capture.signal == 0 && capture.code == module_svg::ILLISIBLE)
    return echec(Erreur::non_pris_en_charge("SVG illisible : " + message(capture)));
  if (capture.signal == 0 && capture.code == module_svg::CONVERSION)
    return echec(Erreur::non_pris_en_charge("SVG vers PDF : " + message(capture)));
  // Out of memory, or ended by its limits (an allocation that fails aborts it, the processor
  // time kills it): the document needs more than a conversion may take.
  journal("vireol-svg : " + std::to_string(capture.code) + " " + message(capture));
  return echec(refuser(Refus::TropGrand, svg));
}

}  // namespace vireol
