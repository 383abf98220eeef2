/*
 * Formats a response's status for messages and builds the HTTP client, which forwards each request
 * to the function table of a separately loaded module.
 */
#include "maj/http.hpp"

#include "maj/module_http.hpp"
#include "plateforme/modules.hpp"

namespace vireol {

std::string texte_statut(const ReponseHttp& r) {
  std::string s = std::to_string(r.statut);
  if (!r.raison.empty()) s += " " + r.raison;
  return s;
}

ClientHttp client_http_curl() {
  return [](const RequeteHttp& requete,
            const RecepteurHttp& recepteur) -> Resultat<ReponseHttp, std::string> {
    // libcurl lives in the HTTP module, loaded on the first request.
    std::string erreur;
    const auto* table = static_cast<const module_http::Table*>(plateforme::table_module(
        module_http::NOM_FICHIER, module_http::SYMBOLE, module_http::VERSION, erreur));
    // A null table becomes an ordinary failed request, its text ending with what the loader left
    // in `erreur`.
    if (!table) return echec("client HTTP indisponible : " + erreur);
    return table->obtenir(requete, recepteur);
  };
}

}  // namespace vireol
