// Placeholder until the page engine lands.
#include "moteurs/pdf/largeur.hpp"
namespace vireol {
const MesuresPagesPdf& mesures_pages_systeme() {
  static const MesuresPagesPdf m{
      [](const std::string&) -> ResultatV<uint32_t> { return echec(Erreur::non_pris_en_charge("pages")); },
      [](const std::string&) -> ResultatV<std::vector<TaillePagePdf>> {
        return echec(Erreur::non_pris_en_charge("pages"));
      }};
  return m;
}
}  // namespace vireol
