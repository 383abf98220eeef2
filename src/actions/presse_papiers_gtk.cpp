/*
 * Puts files or text on the GTK clipboard and fills the clipboard and terminal actions. Files are
 * offered in several formats, and their bytes are handed out only when another program asks for
 * one, from a copy that GTK holds until the content is replaced. The ports run the GTK calls on
 * the main loop and wait for the result.
 */
#include "actions/presse_papiers_gtk.hpp"

#include <gtk/gtk.h>

#include "actions/terminal.hpp"
#include "commandes/propositions.hpp"
#include "coquille/coquille.hpp"

namespace vireol {

namespace {

// Registered with each target in poser_fichiers; GTK passes the value back to fournir to tell
// which form is wanted.
enum Cible : guint { cible_uri_list, cible_gnome, cible_texte };

// Can run several times for one copy, once per request, so it reads the data and leaves the
// freeing to liberer.
void fournir(GtkClipboard*, GtkSelectionData* selection, guint cible, gpointer donnees) {
  const auto* c = static_cast<const ContenuFichiers*>(donnees);
  const auto poser = [selection](const char* type, const std::string& octets) {
    gtk_selection_data_set(selection, gdk_atom_intern_static_string(type), 8,
                           reinterpret_cast<const guchar*>(octets.data()), gint(octets.size()));
  };
  switch (cible) {
    case cible_uri_list: poser("text/uri-list", c->uri_list); break;
    case cible_gnome: poser("x-special/gnome-copied-files", c->copie_gnome); break;
    // Covers all the text targets, which share one number; GTK converts the text to the encoding
    // that was asked for.
    default: gtk_selection_data_set_text(selection, c->texte.c_str(), gint(c->texte.size())); break;
  }
}

void liberer(GtkClipboard*, gpointer donnees) { delete static_cast<ContenuFichiers*>(donnees); }

ResultatVide poser_fichiers(const ContenuFichiers& contenu) {
  GtkClipboard* presse = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  GtkTargetList* liste = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(liste, gdk_atom_intern_static_string("text/uri-list"), 0, cible_uri_list);
  gtk_target_list_add(liste, gdk_atom_intern_static_string("x-special/gnome-copied-files"), 0,
                      cible_gnome);
  // Adds several text types at once, so the number of entries is known only when the table is made
  // from the list.
  gtk_target_list_add_text_targets(liste, cible_texte);
  gint n = 0;
  GtkTargetEntry* cibles = gtk_target_table_new_from_list(liste, &n);
  gtk_target_list_unref(liste);
  // Must outlive this call. Once the clipboard accepts it, GTK owns it and calls liberer when the
  // content is replaced.
  auto* donnees = new ContenuFichiers(contenu);
  const bool pose = gtk_clipboard_set_with_data(presse, cibles, guint(n), fournir, liberer, donnees);
  // Lets a clipboard manager keep the content after the program exits.
  if (pose) gtk_clipboard_set_can_store(presse, cibles, n);
  gtk_target_table_free(cibles, n);
  if (!pose) {
    delete donnees;  // not taken when the selection could not be owned
    return echec(Erreur::io("le presse-papiers n'a pas pu être pris"));
  }
  return {};
}

ResultatVide poser_texte(const std::string& texte) {
  GtkClipboard* presse = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(presse, texte.c_str(), gint(texte.size()));
  gtk_clipboard_set_can_store(presse, nullptr, 0);
  return {};
}

}  // namespace

PressePapiers presse_papiers_gtk(Application& app) {
  PressePapiers p;
  p.poser_fichiers = [&app](const ContenuFichiers& c) {
    // Remains the answer if the loop does not run the closure.
    ResultatVide r = echec(Erreur::io("boucle d'événements arrêtée"));
    app.sur_boucle_attendre([&] { r = poser_fichiers(c); });
    return r;
  };
  p.poser_texte = [&app](const std::string& texte) {
    ResultatVide r = echec(Erreur::io("boucle d'événements arrêtée"));
    app.sur_boucle_attendre([&] { r = poser_texte(texte); });
    return r;
  };
  return p;
}

void remplir_actions_presse_papiers_terminal(Application& app, TableActions& t) {
  // Each closure keeps its own copy of the port, but the port refers to the application, which
  // must outlive the action table.
  PressePapiers port = presse_papiers_gtk(app);
  t.copier_fichiers = [port](const std::vector<std::filesystem::path>& f) {
    return copier_fichiers(port, f);
  };
  t.copier_chemins = [port](const std::vector<std::filesystem::path>& f) {
    return copier_chemins(port, f);
  };
  t.ouvrir_terminal = [](const std::vector<std::filesystem::path>& f) { return ouvrir_terminal(f); };
}

}  // namespace vireol
