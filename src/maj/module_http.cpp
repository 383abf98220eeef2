// Built into libvireol_http.so only (never into the core library).
#include <curl/curl.h>

#include <mutex>

#include "maj/module_http.hpp"

namespace vireol::module_http {

namespace {

struct Transfert {
  const RequeteHttp* requete = nullptr;
  const RecepteurHttp* recepteur = nullptr;
  ReponseHttp reponse;
  std::size_t recus = 0;
  std::optional<std::string> arret;  // why the transfer was stopped by this side
};

std::size_t entete(char* donnees, std::size_t taille, std::size_t n, void* p) {
  auto* t = static_cast<Transfert*>(p);
  std::string_view ligne(donnees, taille * n);
  // Each response of a redirect chain starts with its status line; the last one stands.
  if (ligne.substr(0, 5) == "HTTP/") {
    std::size_t espace = ligne.find(' ');
    std::string_view reste = espace == std::string_view::npos ? "" : ligne.substr(espace + 1);
    std::size_t espace2 = reste.find(' ');
    std::string_view raison = espace2 == std::string_view::npos ? "" : reste.substr(espace2 + 1);
    while (!raison.empty() && (raison.back() == '\r' || raison.back() == '\n' || raison.back() == ' '))
      raison.remove_suffix(1);
    t->reponse.raison = std::string(raison);
  }
  return taille * n;
}

struct Facile {
  CURL* c = curl_easy_init();
  ~Facile() {
    if (c) curl_easy_cleanup(c);
  }
};

struct ListeEntetes {
  curl_slist* l = nullptr;
  ~ListeEntetes() { curl_slist_free_all(l); }
};

// What the body's callback needs: the transfer, and the handle to read the status from.
struct Ecriture {
  Transfert* t;
  CURL* c;
};

// A piece of the body: counted against the cap, then handed to the receiver when the status
// says success; an error of either stops the transfer.
std::size_t recevoir_corps(char* d, std::size_t taille, std::size_t n, void* p) {
  auto* e = static_cast<Ecriture*>(p);
  Transfert* tr = e->t;
  const std::size_t octets = taille * n;
  tr->recus += octets;
  if (tr->recus > tr->requete->plafond) {
    tr->arret = tr->requete->texte_trop_gros;
    return CURL_WRITEFUNC_ERROR;
  }
  long statut = 0;
  curl_easy_getinfo(e->c, CURLINFO_RESPONSE_CODE, &statut);
  if (statut < 200 || statut > 299) return octets;
  auto r = (*tr->recepteur)(std::string_view(d, octets));
  if (!r.ok()) {
    tr->arret = std::move(r).erreur();
    return CURL_WRITEFUNC_ERROR;
  }
  return octets;
}

// HTTPS only, redirects included, the peer verified, within the request's delay and cap.
void regler_transfert(CURL* c, const RequeteHttp& requete, const ListeEntetes& entetes,
                      char* erreur, Transfert& t, Ecriture& ecriture) {
  curl_easy_setopt(c, CURLOPT_URL, requete.adresse.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (requete.fichier_ac) curl_easy_setopt(c, CURLOPT_CAINFO, requete.fichier_ac->c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(requete.delai.count()));
  curl_easy_setopt(c, CURLOPT_USERAGENT, requete.agent.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, entetes.l);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(requete.plafond));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erreur);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, entete);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, recevoir_corps);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &ecriture);
}

Resultat<ReponseHttp, std::string> obtenir(const RequeteHttp& requete,
                                           const RecepteurHttp& recepteur) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  Facile f;
  if (!f.c) return echec(std::string("client HTTP indisponible"));
  Transfert t;
  t.requete = &requete;
  t.recepteur = &recepteur;
  char erreur[CURL_ERROR_SIZE] = {};
  ListeEntetes entetes;
  entetes.l = curl_slist_append(nullptr, ("Accept: " + requete.accepter).c_str());
  Ecriture ecriture{&t, f.c};
  regler_transfert(f.c, requete, entetes, erreur, t, ecriture);

  const CURLcode code = curl_easy_perform(f.c);
  if (t.arret) return echec(std::move(*t.arret));
  if (code == CURLE_FILESIZE_EXCEEDED) return echec(requete.texte_trop_gros);
  if (code != CURLE_OK) return echec(std::string(erreur[0] ? erreur : curl_easy_strerror(code)));
  curl_easy_getinfo(f.c, CURLINFO_RESPONSE_CODE, &t.reponse.statut);
  return t.reponse;
}

}  // namespace

}  // namespace vireol::module_http

extern "C" __attribute__((visibility("default"))) const vireol::module_http::Table*
vireol_module_http() {
  static const vireol::module_http::Table table{vireol::module_http::VERSION,
                                                vireol::module_http::obtenir};
  return &table;
}
