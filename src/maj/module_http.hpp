// The HTTP module: the client over libcurl, built as a shared module of its own
// (libvireol_http.so) and loaded on the first request, so that the program does not load libcurl
// and the TLS, LDAP and SSH libraries it brings at every start. Built with the program, by the
// same compiler: the table passes the client's own types.
#pragma once

#include <cstdint>

#include "maj/http.hpp"

namespace vireol::module_http {

// Bumped whenever the table below changes.
inline constexpr uint32_t VERSION = 1;

struct Table {
  uint32_t version = VERSION;  // first: the loader checks it
  Resultat<ReponseHttp, std::string> (*obtenir)(const RequeteHttp&, const RecepteurHttp&) = nullptr;
};

// The module's only entry.
inline constexpr const char* SYMBOLE = "vireol_module_http";
inline constexpr const char* NOM_FICHIER = "libvireol_http.so";

}  // namespace vireol::module_http

extern "C" const vireol::module_http::Table* vireol_module_http();
