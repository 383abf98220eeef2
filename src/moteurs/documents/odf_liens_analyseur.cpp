// The OpenDocument link pass run in the program vireol-analyse: the work copy is read there, and
// the copy it writes is taken back as a product and put in place of the work copy.
#include <sys/stat.h>

#include <cstdio>
#include <system_error>

#include "commun/produit.hpp"
#include "commun/refus.hpp"
#include "moteurs/analyse/analyseurs.hpp"
#include "moteurs/analyse/module_analyse.hpp"
#include "moteurs/documents/odf_liens.hpp"
#include "nommage/travail.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

// Whether the program answered that it wrote the document; none for another answer.
std::optional<bool> reecrit(const nlohmann::json& reponse) {
  const auto oui = reponse.find("reecrit");
  if (oui == reponse.end() || !oui->is_boolean()) return std::nullopt;
  return oui->get<bool>();
}

// The rewritten copy put in place of the work copy: only the product that was opened and checked.
ResultatVide mettre_en_place(const fs::path& propre, const fs::path& copie) {
  const Descripteur ouvert = ESSAYER(ouvrir_produit(propre));
  if (std::rename(propre.c_str(), copie.c_str()) != 0) return echec(Erreur::io_errno(errno));
  struct stat avant, apres;
  if (::fstat(ouvert.get(), &avant) != 0 || ::lstat(copie.c_str(), &apres) != 0 ||
      avant.st_dev != apres.st_dev || avant.st_ino != apres.st_ino)
    return echec(refus_produit());
  return {};
}

}  // namespace

ResultatVide neutraliser_liens_odf(NumeroTache tache, const fs::path& fichier) {
  std::error_code ec;
  const fs::path copie = fs::absolute(fichier, ec);
  if (ec) return echec(Erreur::io(ec));
  // Beside the work copy, on its file system: the rewritten copy is renamed onto it.
  const DossierTravail travail = ESSAYER(creer_dossier_travail_a_cote(copie));
  const Commande commande = commande_analyseur(
      module_analyse::NOM_PROGRAMME, {"odf", copie.string(), travail.chemin().string()},
      portee_analyseur({copie}, {travail.chemin()}), limite_memoire_odf, limite_temps_odf);
  const ReponseAnalyseur reponse =
      ESSAYER(analyser_fichier(tache, commande, fichier, Refus::DocumentIllisible));
  const auto fait = reecrit(reponse.valeur);
  if (!fait) return echec(reponse_inattendue(commande, fichier, Refus::DocumentIllisible));
  if (!*fait) return {};
  auto place = mettre_en_place(travail.chemin() / module_analyse::NOM_DOCUMENT, copie);
  if (!place.ok()) return echec(nommer_refus_produit(place.erreur(), {fichier}));
  return {};
}

}  // namespace vireol
