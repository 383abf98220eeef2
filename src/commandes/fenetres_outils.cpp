// Tool windows: not built yet.
#include "commandes/corps.hpp"

namespace vireol {

ResultatV<std::string> ouvrir_outil(const ServicesCommandes&, const std::string&,
                                    const std::vector<std::string>&) {
  return echec(corps_absent("ouvrir_outil"));
}

// No tool window has been opened, so no window has a request.
Resultat<ValeurJson, std::string> etat_outil(const ServicesCommandes&, const std::string&) {
  return ValeurJson(nullptr);
}

}  // namespace vireol
