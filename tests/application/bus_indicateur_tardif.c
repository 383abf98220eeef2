// Preloaded into the program by one test: the indicator library's first request for the session
// bus is answered half a second late, so that the watcher's name is known to it first, as a
// loaded machine sometimes has it. Every other request for the bus is left as it is.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <gio/gio.h>
#include <string.h>

typedef void (*GBusGet)(GBusType, GCancellable*, GAsyncReadyCallback, gpointer);

typedef struct {
  GAsyncReadyCallback rappel;
  gpointer donnees;
  GObject* source;
  GAsyncResult* resultat;
} Retard;

static gboolean livrer(gpointer d) {
  Retard* r = d;
  r->rappel(r->source, r->resultat, r->donnees);
  g_object_unref(r->resultat);
  g_free(r);
  return G_SOURCE_REMOVE;
}

static void retenir(GObject* source, GAsyncResult* resultat, gpointer d) {
  Retard* r = d;
  r->source = source;
  r->resultat = g_object_ref(resultat);
  g_timeout_add(500, livrer, r);
}

void g_bus_get(GBusType type, GCancellable* annulation, GAsyncReadyCallback rappel,
               gpointer donnees) {
  static gboolean deja = FALSE;
  GBusGet vrai = (GBusGet)dlsym(RTLD_NEXT, "g_bus_get");
  Dl_info info;
  if (!deja && dladdr((void*)rappel, &info) && info.dli_fname &&
      strstr(info.dli_fname, "appindicator")) {
    deja = TRUE;
    Retard* r = g_new0(Retard, 1);
    r->rappel = rappel;
    r->donnees = donnees;
    vrai(type, annulation, retenir, r);
    return;
  }
  vrai(type, annulation, rappel, donnees);
}
