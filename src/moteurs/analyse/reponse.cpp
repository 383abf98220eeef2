#include "moteurs/analyse/reponse.hpp"

#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>
#include <variant>

#include "commun/boucles_es.hpp"

namespace vireol::analyseur {

int repondre(const nlohmann::json& reponse) {
  const std::string texte =
      reponse.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
  const auto ecrire = [](const void* octets, size_t taille) { return ::write(1, octets, taille); };
  return boucles::ecrire_complet(ecrire, texte.data(), texte.size()).ok() ? FAIT : ERREUR;
}

int repondre_erreur(const Erreur& erreur) {
  // Its own text, which the other side builds the same error from: only these two kinds are met.
  const auto* non_pris = std::get_if<Erreur::NonPrisEnCharge>(&erreur.genre);
  const auto* io = std::get_if<Erreur::Io>(&erreur.genre);
  (void)repondre({{"type", non_pris ? "non_pris_en_charge" : "io"},
                  {"message", non_pris ? non_pris->message
                              : io     ? io->message
                                       : afficher_erreur(erreur)}});
  return ERREUR;
}

void finir_sans_memoire() {
  std::set_new_handler([] { std::_Exit(MEMOIRE); });
}

}  // namespace vireol::analyseur
