// A subtitle file converted beside it.
#include "commun/lecture_ecriture.hpp"
#include "moteurs/sous_titres/sous_titres.hpp"
#include "nommage/chemins.hpp"
#include "nommage/sortie.hpp"

namespace vireol {

// The cues are read and rendered in memory before the output is created, so a file without a
// readable cue, or a target that ecrire_sous_titres refuses, fails before any output is begun. The
// callback only writes the finished text to the path it is handed.
ResultatV<std::vector<std::filesystem::path>> convertir_sous_titres(
    ContexteTache& tache, const std::filesystem::path& entree, std::string_view cible) {
  const auto contenu = ESSAYER(en_erreur(lire_fichier_entier(entree)));
  auto cues = lire_sous_titres(contenu);
  if (cues.empty())
    return echec(Erreur::non_pris_en_charge("aucun sous-titre lisible dans " + entree.string()));
  auto texte = ESSAYER(ecrire_sous_titres(cues, cible));
  return creer_sortie_convertie(tache, entree, cible,
                                [&](const std::filesystem::path& tmp) -> ResultatVide {
                                  return en_erreur(ecrire_fichier_entier(tmp, texte));
                                });
}

}  // namespace vireol
