// GStreamer source for the shell's file scheme (fichier://localhost/<percent-encoded path>).
// The engine's media player only streams http(s) and blob URLs through its own loader, so the
// web process reads media of the file scheme with this element instead: regular files only,
// random access, so that a <video> seeks. Loaded through GST_PLUGIN_PATH, set by the shell.
// It reads an address as the scheme's handler does; a path that a page knows only as text (a
// name that is not UTF-8) reaches it as the path's own address, which the window's bridge gives.
#define PACKAGE "vireol"
#include <cerrno>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>

#include "commun/boucles_es.hpp"
#include "coquille_commun/http.hpp"

// Instance state, after the parent that GObject needs as first member. uri and chemin are replaced
// together by uri_ecrire; fd is -1 while nothing is open, and taille counts only between demarrer
// and arreter.
struct VireolSourceFichier {
  GstBaseSrc parent;
  gchar* uri;
  gchar* chemin;
  int fd;
  guint64 taille;
};
struct VireolSourceFichierClass {
  GstBaseSrcClass parent_class;
};

static void vireol_source_fichier_uri_init(gpointer iface, gpointer);

G_DEFINE_TYPE_WITH_CODE(VireolSourceFichier, vireol_source_fichier, GST_TYPE_BASE_SRC,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER, vireol_source_fichier_uri_init))

static GstStaticPadTemplate modele_sortie =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

static constexpr const char PREFIXE[] = "fichier://localhost/";

static gboolean demarrer(GstBaseSrc* base) {
  auto* s = reinterpret_cast<VireolSourceFichier*>(base);
  if (!s->chemin) {
    GST_ELEMENT_ERROR(s, RESOURCE, NOT_FOUND, ("aucun fichier"), (nullptr));
    return FALSE;
  }
  // O_NONBLOCK keeps open from waiting on a FIFO that has no writer, before the S_ISREG test can
  // refuse it; O_NOCTTY keeps a terminal from becoming the process's controlling one.
  int fd = open(s->chemin, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat st {};
  // The order matters: fstat needs an open descriptor, and st_mode is filled only when fstat
  // succeeds. A directory opens without error and is refused here, hence the close before leaving.
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    GST_ELEMENT_ERROR(s, RESOURCE, OPEN_READ, ("fichier illisible"), (nullptr));
    return FALSE;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  s->fd = fd;
  // The size is read once: bytes appended later are not served, since remplir ends the stream at
  // this value.
  s->taille = guint64(st.st_size);
  return TRUE;
}

static gboolean arreter(GstBaseSrc* base) {
  auto* s = reinterpret_cast<VireolSourceFichier*>(base);
  if (s->fd >= 0) close(s->fd);
  // Back to -1 so that a second stop does not close a number since given to another file.
  s->fd = -1;
  return TRUE;
}

static gboolean taille(GstBaseSrc* base, guint64* t) {
  auto* s = reinterpret_cast<VireolSourceFichier*>(base);
  if (s->fd < 0) return FALSE;
  *t = s->taille;
  return TRUE;
}

static gboolean cherchable(GstBaseSrc*) { return TRUE; }

// Fills one buffer from the byte offset decalage. With a size of 1000, a request at 900 that reads
// 100 bytes gives a buffer cut to 100 and marked 900 to 1000; a request at 1000 ends the stream.
static GstFlowReturn remplir(GstBaseSrc* base, guint64 decalage, guint longueur, GstBuffer* tampon) {
  auto* s = reinterpret_cast<VireolSourceFichier*>(base);
  if (decalage >= s->taille) return GST_FLOW_EOS;
  GstMapInfo carte;
  if (!gst_buffer_map(tampon, &carte, GST_MAP_WRITE)) return GST_FLOW_ERROR;
  off_t position = off_t(decalage);
  // pread leaves the descriptor's own offset alone, so position carries the progress: it moves by
  // the bytes obtained, and a call after a short read goes on from there.
  auto lire = [&](void* morceau, size_t taille) {
    const ssize_t n = pread(s->fd, morceau, taille, position);
    if (n > 0) position += n;
    return n;
  };
  auto lus = vireol::boucles::lire_complet(lire, carte.data, MIN(gsize(longueur), carte.size));
  gst_buffer_unmap(tampon, &carte);
  if (!lus) {
    GST_ELEMENT_ERROR(s, RESOURCE, READ, ("lecture impossible"), (nullptr));
    return GST_FLOW_ERROR;
  }
  const gsize lu = lus.valeur();
  // Reached, for instance, when the file has shrunk since start: the stream ends without an error.
  if (lu == 0) return GST_FLOW_EOS;
  gst_buffer_resize(tampon, 0, gssize(lu));
  GST_BUFFER_OFFSET(tampon) = decalage;
  GST_BUFFER_OFFSET_END(tampon) = decalage + lu;
  return GST_FLOW_OK;
}

static void finaliser(GObject* objet) {
  auto* s = reinterpret_cast<VireolSourceFichier*>(objet);
  g_free(s->uri);
  g_free(s->chemin);
  G_OBJECT_CLASS(vireol_source_fichier_parent_class)->finalize(objet);
}

static void vireol_source_fichier_class_init(VireolSourceFichierClass* k) {
  G_OBJECT_CLASS(k)->finalize = finaliser;
  auto* e = GST_ELEMENT_CLASS(k);
  gst_element_class_add_static_pad_template(e, &modele_sortie);
  gst_element_class_set_static_metadata(e, "Source des fichiers de Vireol", "Source/File",
                                        "Lit les fichiers locaux de l'adresse fichier://",
                                        "Vireol");
  auto* b = GST_BASE_SRC_CLASS(k);
  b->start = demarrer;
  b->stop = arreter;
  b->get_size = taille;
  b->is_seekable = cherchable;
  b->fill = remplir;
}

static void vireol_source_fichier_init(VireolSourceFichier* s) {
  s->uri = nullptr;
  s->chemin = nullptr;
  // GObject hands over zeroed memory, and 0 is a valid descriptor: without -1, arreter could close
  // one that this element never opened.
  s->fd = -1;
  s->taille = 0;
  gst_base_src_set_format(GST_BASE_SRC(s), GST_FORMAT_BYTES);
}

static GstURIType uri_genre(GType) { return GST_URI_SRC; }

static const gchar* const* uri_protocoles(GType) {
  static const gchar* const protocoles[] = {"fichier", nullptr};
  return protocoles;
}

static gchar* uri_lire(GstURIHandler* h) {
  return g_strdup(reinterpret_cast<VireolSourceFichier*>(h)->uri);
}

static gboolean uri_ecrire(GstURIHandler* h, const gchar* uri, GError** err) {
  auto* s = reinterpret_cast<VireolSourceFichier*>(h);
  // demarrer opens chemin on the way from READY to PAUSED; from then on a new address would no
  // longer match the open file.
  if (GST_STATE(s) >= GST_STATE_PAUSED) {
    g_set_error(err, GST_URI_ERROR, GST_URI_ERROR_BAD_STATE, "adresse fixée pendant la lecture");
    return FALSE;
  }
  if (!uri || !g_str_has_prefix(uri, PREFIXE)) {
    g_set_error(err, GST_URI_ERROR, GST_URI_ERROR_BAD_URI, "adresse de fichier invalide");
    return FALSE;
  }
  // The path part ends at a query or a fragment; what is left is read as the scheme's handler
  // reads it.
  const std::string_view debut(uri + strlen(PREFIXE) - 1);
  const auto chemin = vireol::chemin_de_url_fichier(debut.substr(0, debut.find_first_of("?#")));
  if (!chemin) {
    g_set_error(err, GST_URI_ERROR, GST_URI_ERROR_BAD_URI, "adresse de fichier invalide");
    return FALSE;
  }
  // The old values go only once the new address is accepted, so a refused one leaves the element
  // as it was.
  g_free(s->uri);
  g_free(s->chemin);
  s->uri = g_strdup(uri);
  s->chemin = g_strdup(chemin->c_str());
  return TRUE;
}

static void vireol_source_fichier_uri_init(gpointer iface, gpointer) {
  auto* i = static_cast<GstURIHandlerInterface*>(iface);
  i->get_type = uri_genre;
  i->get_protocols = uri_protocoles;
  i->get_uri = uri_lire;
  i->set_uri = uri_ecrire;
}

static gboolean initialiser(GstPlugin* plugin) {
  return gst_element_register(plugin, "vireolfichiersrc", GST_RANK_PRIMARY,
                              vireol_source_fichier_get_type());
}

// GStreamer derives the descriptor symbol it looks up from the library's file name, so
// vireolfichier has to match it (libgstvireolfichier). The macro also expands PACKAGE, defined at
// the top.
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, vireolfichier,
                  "Fichiers locaux de Vireol", initialiser, VIREOL_VERSION, "unknown", "vireol",
                  "https://vireol.tervalo.fr/")
