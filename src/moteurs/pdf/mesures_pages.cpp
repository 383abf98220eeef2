#include "moteurs/pdf/largeur.hpp"

namespace vireol {

const MesuresPagesPdf& mesures_pages_systeme() {
  static const MesuresPagesPdf m{
      [](const std::string& pdf) { return nombre_pages(pdf); },
      [](const std::string& pdf) { return tailles_pages(pdf); }};
  return m;
}

}  // namespace vireol
