/*
 * Answers the web view's requests for two URI schemes: app from the page store held in the
 * application's context, fichier from regular files on disk. enregistrer_schemas binds a handler
 * to each, and the handlers find the application through Application::instance_ when a request
 * arrives. Answers go out through repondre, which takes over the body stream and the headers it is
 * given. A byte range is served by placing the file descriptor at its first byte and wrapping the
 * stream in one that stops after its last.
 */
#include "coquille/schemas.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gio/gunixinputstream.h>
#include <webkit2/webkit2.h>

#include "commun/descripteur.hpp"
#include "coquille/coquille.hpp"
#include "coquille_commun/http.hpp"
#include "coquille_commun/pages_embarquees.hpp"

// A stream that ends after a given number of bytes of its base stream (the body of a 206).
struct FluxLimite {
  GFilterInputStream parent;
  // Bytes still to deliver. flux_limite_init leaves 0, which reads as an immediate end, so whoever
  // makes the stream sets it before the first read.
  guint64 reste;
};
struct FluxLimiteClass {
  GFilterInputStreamClass parent_class;
};
G_DEFINE_TYPE(FluxLimite, flux_limite, G_TYPE_FILTER_INPUT_STREAM)

static gssize flux_limite_lire(GInputStream* flux, void* tampon, gsize n, GCancellable* annul,
                               GError** err) {
  auto* f = reinterpret_cast<FluxLimite*>(flux);
  if (f->reste == 0) return 0;
  // With 100 bytes left, a request for 8192 is cut to 100; if the base gives 60, reste falls to
  // 40. An error (-1) or an early end of the base (0) passes through and leaves reste unchanged.
  if (n > f->reste) n = gsize(f->reste);
  gssize lu = g_input_stream_read(g_filter_input_stream_get_base_stream(G_FILTER_INPUT_STREAM(flux)),
                                  tampon, n, annul, err);
  if (lu > 0) f->reste -= guint64(lu);
  return lu;
}
static void flux_limite_class_init(FluxLimiteClass* k) {
  // GInputStream's default asynchronous read goes through read_fn too, so the limit holds there as
  // well. Closing stays with the parent class, which closes the base stream when close-base-stream
  // is set.
  G_INPUT_STREAM_CLASS(k)->read_fn = flux_limite_lire;
}
static void flux_limite_init(FluxLimite* f) { f->reste = 0; }

namespace vireol {

namespace {

// The caller's reference on corps passes to this function, and entetes to the response, so callers
// must release neither. A null corps gives an empty body of length 0, whatever longueur says.
void repondre(WebKitURISchemeRequest* requete, int statut, const char* raison,
              GInputStream* corps, gint64 longueur, const std::string& type,
              SoupMessageHeaders* entetes) {
  g_autoptr(GInputStream) flux = corps ? corps : g_memory_input_stream_new();
  const std::unique_ptr<WebKitURISchemeResponse, void (*)(gpointer)> r(
      webkit_uri_scheme_response_new(flux, corps ? longueur : 0), g_object_unref);
  webkit_uri_scheme_response_set_status(r.get(), guint(statut), raison);
  if (!type.empty()) webkit_uri_scheme_response_set_content_type(r.get(), type.c_str());
  if (entetes) {
    if (!type.empty()) soup_message_headers_replace(entetes, "Content-Type", type.c_str());
    webkit_uri_scheme_response_set_http_headers(r.get(), entetes);
  }
  webkit_uri_scheme_request_finish_with_response(requete, r.get());
}

SoupMessageHeaders* nouvelles_entetes() {
  return soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
}

void servir_page(WebKitURISchemeRequest* requete, gpointer) {
  Application* app = Application::instance_;
  const char* uri = webkit_uri_scheme_request_get_uri(requete);
  std::optional<PageTrouvee> page;
  if (app && g_str_has_prefix(uri, "app://localhost/"))
    page = chercher_page(*app->contexte().pages, webkit_uri_scheme_request_get_path(requete));
  // page can be set only when app is not null, so the code after this test uses app without
  // checking it again.
  if (!page) {
    repondre(requete, 404, "Not Found", nullptr, 0, "text/plain", nullptr);
    return;
  }
  auto taille = gint64(page->contenu.size());
  // g_bytes_new copies the content: WebKit may read the stream after this function has returned
  // and page is gone.
  GBytes* octets = g_bytes_new(page->contenu.data(), page->contenu.size());
  GInputStream* flux = g_memory_input_stream_new_from_bytes(octets);
  g_bytes_unref(octets);
  auto* entetes = nouvelles_entetes();
  const auto& politique = app->contexte().securite.politique;
  if (!politique.empty())
    soup_message_headers_append(entetes, "Content-Security-Policy", politique.c_str());
  soup_message_headers_append(entetes, "X-Content-Type-Options", "nosniff");
  repondre(requete, 200, "OK", flux, taille, type_contenu(page->cle), entetes);
}

// The file a request of the file scheme asks for, as the application serves it; none once
// answered (a method other than GET, a path that is not a file's).
std::optional<std::string> fichier_demande(WebKitURISchemeRequest* requete) {
  const char* methode = webkit_uri_scheme_request_get_http_method(requete);
  if (methode && g_strcmp0(methode, "GET") != 0) {
    repondre(requete, 405, "Method Not Allowed", nullptr, 0, "text/plain", nullptr);
    return std::nullopt;
  }
  const char* uri = webkit_uri_scheme_request_get_uri(requete);
  std::optional<std::string> chemin;
  if (g_str_has_prefix(uri, "fichier://localhost/"))
    chemin = chemin_de_url_fichier(webkit_uri_scheme_request_get_path(requete));
  if (!chemin) {
    repondre(requete, 400, "Bad Request", nullptr, 0, "text/plain", nullptr);
    return std::nullopt;
  }
  if (const Application* app = Application::instance_)
    chemin = app->chemin_servi(webkit_uri_scheme_request_get_web_view(requete), std::move(*chemin));
  return chemin;
}

// The request's byte range ("Range"), over a file of `taille` bytes.
PlageOctets plage_demandee(WebKitURISchemeRequest* requete, std::uint64_t taille) {
  std::optional<std::string_view> entete_plage;
  SoupMessageHeaders* entetes_requete = webkit_uri_scheme_request_get_http_headers(requete);
  const char* plage_texte =
      entetes_requete ? soup_message_headers_get_one(entetes_requete, "Range") : nullptr;
  if (plage_texte) entete_plage = plage_texte;
  return analyser_plage(entete_plage, taille);
}

// The part of the file the range asks for (206), read from `base` over the descriptor `brut`.
void repondre_partie(WebKitURISchemeRequest* requete, GInputStream* base, int brut,
                     const PlageOctets& plage, std::uint64_t taille, const std::string& type,
                     SoupMessageHeaders* entetes) {
  // Both bounds are included: 100 to 199 makes 100 bytes, announced as bytes 100-199/1000 for a
  // file of 1000.
  auto longueur = plage.fin - plage.debut + 1;
  // base reads through this same descriptor from its current offset, so moving it here sets the
  // first byte sent; it has to come before any read of base.
  if (::lseek(brut, off_t(plage.debut), SEEK_SET) < 0) {
    repondre(requete, 500, "Internal Server Error", nullptr, 0, "text/plain", entetes);
    return;
  }
  // The new stream takes its own reference on base, so the caller still drops its own; closing it
  // closes base, and the descriptor with it.
  auto* limite = static_cast<FluxLimite*>(
      g_object_new(flux_limite_get_type(), "base-stream", base, "close-base-stream", TRUE, nullptr));
  limite->reste = longueur;
  auto cr = "bytes " + std::to_string(plage.debut) + "-" + std::to_string(plage.fin) + "/" +
            std::to_string(taille);
  soup_message_headers_append(entetes, "Content-Range", cr.c_str());
  repondre(requete, 206, "Partial Content", G_INPUT_STREAM(limite), gint64(longueur), type,
           entetes);
}

// GET of regular files only, streamed, with one byte range (206) so that media can seek.
void servir_fichier(WebKitURISchemeRequest* requete, gpointer) {
  auto chemin = fichier_demande(requete);
  if (!chemin) return;
  // An open that waits on a FIFO without a writer would hold up the handler; O_NONBLOCK avoids
  // that until S_ISREG has refused such a file, and is cleared once the file is known to be
  // regular.
  Descripteur fd(::open(chemin->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st {};
  if (!fd.ouvert() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    repondre(requete, 404, "Not Found", nullptr, 0, "text/plain", nullptr);
    return;
  }
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  auto taille = std::uint64_t(st.st_size);
  auto plage = plage_demandee(requete, taille);

  auto* entetes = nouvelles_entetes();
  soup_message_headers_append(entetes, "Accept-Ranges", "bytes");
  soup_message_headers_append(entetes, "Access-Control-Allow-Origin", "app://localhost");
  auto type = type_contenu(*chemin);
  if (plage.genre == PlageOctets::Genre::Insatisfiable) {
    auto cr = "bytes */" + std::to_string(taille);
    soup_message_headers_append(entetes, "Content-Range", cr.c_str());
    repondre(requete, 416, "Range Not Satisfiable", nullptr, 0, type, entetes);
    return;
  }
  // The number is noted before lacher hands the descriptor to the stream, as repondre_partie needs
  // it to seek.
  const int brut = fd.get();
  g_autoptr(GInputStream) base = g_unix_input_stream_new(fd.lacher(), TRUE);  // closes it
  if (plage.genre == PlageOctets::Genre::Entier) {
    // repondre consumes the reference, so it is stolen from base; otherwise the stream would be
    // released twice.
    repondre(requete, 200, "OK", g_steal_pointer(&base), gint64(taille), type, entetes);
    return;
  }
  repondre_partie(requete, base, brut, plage, taille, type, entetes);
}

}  // namespace

void enregistrer_schemas(Application&) {
  // The schemes live in the default web context, which is the process's: registered once,
  // whatever the number of applications made after (tests make several).
  static bool fait = false;
  if (fait) return;
  fait = true;
  WebKitWebContext* ctx = webkit_web_context_get_default();
  // Every page comes from the program itself: no memory cache of documents to keep.
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(ctx, "app", servir_page, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(ctx, "fichier", servir_fichier, nullptr, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(ctx);
  // Secure keeps these addresses from counting as mixed content; CORS-enabled lets a page of one
  // scheme make cross-origin requests to the other.
  for (const char* s : {"app", "fichier"}) {
    webkit_security_manager_register_uri_scheme_as_secure(sm, s);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, s);
  }
}

}  // namespace vireol
