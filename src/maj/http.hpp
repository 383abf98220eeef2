// The update's HTTP requests, behind a port: the program's client is libcurl's; tests may pass
// fakes. Only HTTPS is spoken, redirects included.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commun/resultat.hpp"

namespace vireol {

struct RequeteHttp {
  std::string adresse;
  std::string accepter;  // the Accept header
  std::string agent;     // the User-Agent header
  std::chrono::milliseconds delai{30'000};  // bounds the whole request
  std::size_t plafond = 0;        // most body bytes taken; more fails with `texte_trop_gros`
  std::string texte_trop_gros;
  std::optional<std::filesystem::path> fichier_ac;  // certificates to trust instead of the system's
};

struct ReponseHttp {
  long statut = 0;
  std::string raison;  // the status line's reason phrase ("Not Found"), empty when none came
};

// Takes the body of a success response piece by piece; an error text stops the request, which
// then fails with that text.
using RecepteurHttp = std::function<Resultat<void, std::string>(std::string_view morceau)>;

// GET of one address. The response of a status that is not a success keeps its body to itself.
// Fails with the client's own text (connection, certificate, time-out, refused protocol) or the
// texts above.
using ClientHttp =
    std::function<Resultat<ReponseHttp, std::string>(const RequeteHttp&, const RecepteurHttp&)>;

// The client over libcurl: https only (redirects too, five at most), certificate and host name
// checked.
ClientHttp client_http_curl();

// "404 Not Found", or the number alone without a reason phrase.
std::string texte_statut(const ReponseHttp& r);

}  // namespace vireol
