#include "moteurs/pdf/organisation.hpp"

#include "commun/produit.hpp"
#include "moteurs/pdf/erreurs_pdf.hpp"
#include "moteurs/pdf/liens_pdf.hpp"
#include "nommage/noms.hpp"
#include "nommage/sortie.hpp"
#include "nommage/travail.hpp"

namespace vireol {

namespace fs = std::filesystem;
using nlohmann::json;

std::vector<std::string> arguments_organisation(const std::vector<options::Page>& pages,
                                                const fs::path& entree, const fs::path& organise) {
  std::vector<std::string> arguments{"--warning-exit-0"};
  std::string liste;
  for (size_t n = 0; n < pages.size(); ++n) {
    const int32_t r = ((pages[n].rotation % 360) + 360) % 360;
    if (r != 0) arguments.push_back("--rotate=+" + std::to_string(r) + ":" + std::to_string(n + 1));
    liste += (n > 0 ? "," : "") + std::to_string(pages[n].source + 1);
  }
  // Built from the input itself, so that what belongs to the whole document stays: its title
  // and other information, its bookmarks, named destinations and attached files (qpdf points
  // what named a page left out at nothing).
  for (auto a : {entree.string(), std::string("--pages"), std::string("."), liste,
                 std::string("--"), organise.string()})
    arguments.push_back(std::move(a));
  return arguments;
}

ResultatV<CheminsPdf> organiser_pdf(ContexteTache& tache, const CheminsPdf& fichiers,
                                    const json& options, const RappelProgression& progression,
                                    const ProgrammesPdf& programmes,
                                    const MesuresPagesPdf& mesures) {
  if (fichiers.empty()) return echec(Erreur::non_pris_en_charge("aucun PDF"));
  const auto o = ESSAYER(options::decoder_options_organisation(options));
  if (o.pages.empty()) return echec(Erreur::non_pris_en_charge("aucune page gardée"));

  auto atelier = ESSAYER(creer_atelier());
  const fs::path& travail = atelier.chemin();
  const fs::path entree = travail / "entree.pdf";
  {
    std::error_code ec;
    fs::copy_file(fichiers[0], entree, fs::copy_options::none, ec);
    if (ec) return echec(Erreur::io(ec));
  }
  const std::vector<CopiePdf> document_source{{entree, fichiers[0]}};
  const uint32_t n = ESSAYER(
      pour_l_utilisateur(mesures.nombre_pages(tache.id(), entree.string()), document_source));
  for (const auto& page : o.pages)
    if (page.source >= n)
      return echec(Erreur::non_pris_en_charge("page " + std::to_string(page.source + 1) +
                                              " absente (le PDF en a " + std::to_string(n) + ")"));
  for (const auto& page : o.pages)
    if (page.rotation % 90 != 0)
      return echec(
          Erreur::non_pris_en_charge("rotation de " + std::to_string(page.rotation) + " degrés"));

  const fs::path organise = travail / "organise.pdf";
  ESSAYER_VIDE(pour_l_utilisateur(
      programmes.lancer(tache.id(), "qpdf", arguments_organisation(o.pages, entree, organise),
                        Portee{.lectures = {entree}, .sorties = {organise}}),
      document_source));
  // Read again by qpdf: its own document, nothing it left in its place.
  ESSAYER_VIDE(verifier_intermediaire(organise, Refus::DocumentProduit, fichiers[0]));
  if (progression) progression(0.5f);
  // What qpdf wrote is read back before its links are mended.
  ESSAYER_VIDE(verifier_pages(tache.id(), programmes, organise, o.pages.size(), fichiers[0]));

  // qpdf nulls the links whose target page comes later in the result: point them again; and
  // what led to a page left out (bookmarks, named destinations) goes.
  std::vector<size_t> choisies;
  for (const auto& page : o.pages) choisies.push_back(page.source);
  fs::path document = organise;
  const auto selection =
      ESSAYER(lire_selection(tache.id(), {entree}, organise, choisies, programmes));
  if (auto relie = ESSAYER(relier_selection(tache.id(), travail, selection, organise, programmes)))
    document = *relie;
  if (o.meme_largeur)
    if (auto egal = ESSAYER(egaliser_largeurs(tache.id(), travail, document, mesures, programmes)))
      document = *egal;

  if (document != organise)
    ESSAYER_VIDE(verifier_pages(tache.id(), programmes, document, o.pages.size(), fichiers[0]));

  fs::path sortie = ESSAYER(nom_libre(nom_sortie(fichiers[0], "organizePDF", "pdf"), false));
  ESSAYER_VIDE(ecrire_sortie(tache, sortie, placer_produit(document)));
  if (progression) progression(1.0f);
  return CheminsPdf{sortie};
}

}  // namespace vireol
