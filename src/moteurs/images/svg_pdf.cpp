#include "moteurs/images/svg_pdf.hpp"

#include <atomic>
#include <chrono>
#include <span>
#include <string>
#include <utility>
#include <vector>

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
  // It reads the document on its standard input and writes on its standard output: no file.
  commande.portee = Portee{};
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

namespace {

// The renderer's run on the SVG file's bytes (given the arguments `arguments`), in its turn.
// The renderer gets the bytes alone, not the file: nothing names a place to look for more.
ResultatV<Capture> rendre_svg(NumeroTache tache, const fs::path& svg,
                              std::vector<std::string> arguments) {
  const auto octets = ESSAYER(lire_tout(svg));
  const std::string entree(octets.begin(), octets.end());
  const TourRenduSvg tour = ESSAYER(attendre_tour_svg(tache));
  Commande commande = commande_rendu_svg();
  commande.arguments = std::move(arguments);
  Capture capture = ESSAYER(lancer_commande(tache, commande, &entree));
  if (capture.signal != 0 && tache_annulee(tache))
    return echec(Erreur::io(std::string(texte_tache_annulee)));
  return capture;
}

bool sortie_du_rendu(const Capture& capture, int code) {
  // The exit statuses are small and positive.
  return capture.signal == 0 && capture.code == static_cast<uint32_t>(code);
}

ResultatVide ecrire_rendu(const Capture& capture, const fs::path& sortie) {
  const auto* debut = reinterpret_cast<const uint8_t*>(capture.sortie_standard.data());
  return ecrire_fichier(sortie, std::span<const uint8_t>(debut, capture.sortie_standard.size()));
}

// Out of memory, or ended by its limits (an allocation that fails aborts it, the processor time
// kills it): the document needs more than a conversion may take.
Erreur trop_grand(const Capture& capture, const fs::path& svg) {
  journal("vireol-svg : " + std::to_string(capture.code) + " " + message(capture));
  return refuser(Refus::TropGrand, svg);
}

}  // namespace

ResultatVide svg_vers_pdf(NumeroTache tache, const fs::path& svg, const fs::path& sortie) {
  const Capture capture = ESSAYER(rendre_svg(tache, svg, {}));
  if (sortie_du_rendu(capture, module_svg::RENDU)) return ecrire_rendu(capture, sortie);
  if (sortie_du_rendu(capture, module_svg::ILLISIBLE))
    return echec(Erreur::non_pris_en_charge("SVG illisible : " + message(capture)));
  if (sortie_du_rendu(capture, module_svg::CONVERSION))
    return echec(Erreur::non_pris_en_charge("SVG vers PDF : " + message(capture)));
  return echec(trop_grand(capture, svg));
}

ResultatVide svg_vers_png(NumeroTache tache, const fs::path& svg, const fs::path& sortie) {
  const Capture capture = ESSAYER(rendre_svg(tache, svg, {module_svg::ARGUMENT_PNG}));
  if (sortie_du_rendu(capture, module_svg::RENDU)) return ecrire_rendu(capture, sortie);
  if (sortie_du_rendu(capture, module_svg::ILLISIBLE) ||
      sortie_du_rendu(capture, module_svg::CONVERSION)) {
    journal("vireol-svg : " + message(capture));
    return echec(refuser(Refus::ImageIllisible, svg));
  }
  return echec(trop_grand(capture, svg));
}

}  // namespace vireol
