// The program vireol-analyse (never built into the core library):
// moteurs/analyse/module_analyse.hpp.
#include "moteurs/analyse/module_analyse.hpp"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "moteurs/analyse/reponse.hpp"
#include "moteurs/archives/depaquetage.hpp"
#include "moteurs/documents/classeur.hpp"
#include "moteurs/documents/odf_liens.hpp"

namespace vireol::module_analyse {

namespace {

namespace fs = std::filesystem;

template <typename Entier>
std::optional<Entier> entier(std::string_view texte) {
  Entier valeur{};
  const auto [fin, erreur] = std::from_chars(texte.data(), texte.data() + texte.size(), valeur);
  if (erreur != std::errc() || fin != texte.data() + texte.size()) return std::nullopt;
  return valeur;
}

int extraire(char** a) {
  const auto rapport = entier<uint64_t>(a[4]);
  const auto minimum = entier<uint64_t>(a[5]);
  const auto decalage = entier<int64_t>(a[6]);
  const auto libre =
      std::string_view(a[3]) == "-" ? std::optional<uint64_t>() : entier<uint64_t>(a[3]);
  if (!rapport || !minimum || !decalage || (!libre && std::string_view(a[3]) != "-"))
    return analyseur::repondre_erreur(Erreur::io("arguments illisibles"));
  const LimitesDepaquetage limites{libre, *rapport, *minimum, *decalage};
  auto fait = depaqueter(a[0], a[1], a[2], limites);
  if (!fait.ok()) return analyseur::repondre_erreur(fait.erreur());
  if (fait.valeur().issue == IssueDepaquetage::Repli7zip) return REPLI_7ZIP;
  return analyseur::repondre({{"ignores", fait.valeur().ignores}});
}

int odf(char** a) {
  auto reecrit = ecrire_sans_liens_odf(a[0], fs::path(a[1]) / NOM_DOCUMENT);
  if (!reecrit.ok()) return analyseur::repondre_erreur(reecrit.erreur());
  return analyseur::repondre({{"reecrit", reecrit.valeur()}});
}

int feuilles(char** a) {
  const auto lignes = lignes_des_feuilles(a[1], a[0]);
  return analyseur::repondre({{"feuilles", lignes ? nlohmann::json(*lignes) : nullptr}});
}

}  // namespace

}  // namespace vireol::module_analyse

int main(int argc, char** argv) {
  using namespace vireol;
  analyseur::finir_sans_memoire();
  const std::string_view commande = argc > 1 ? argv[1] : "";
  if (commande == "extraire" && argc == 9) return module_analyse::extraire(argv + 2);
  if (commande == "odf" && argc == 4) return module_analyse::odf(argv + 2);
  if (commande == "feuilles" && argc == 4) return module_analyse::feuilles(argv + 2);
  return analyseur::repondre_erreur(Erreur::io("commande inconnue"));
}
