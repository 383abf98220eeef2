/*
 * Supplies the default page measures: one shared table, built on first use, forwarding to
 * nombre_pages and tailles_pages.
 */
#include "moteurs/pdf/largeur.hpp"

namespace vireol {

const MesuresPagesPdf& mesures_pages_systeme() {
  static const MesuresPagesPdf m{
      [](NumeroTache tache, const std::string& pdf) { return nombre_pages(tache, pdf); },
      [](NumeroTache tache, const std::string& pdf) { return tailles_pages(tache, pdf); }};
  return m;
}

}  // namespace vireol
