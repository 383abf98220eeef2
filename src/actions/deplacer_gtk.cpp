/*
 * Gives the move its desktop side: a folder picker and a conflict question, both shown by GTK
 * while the move's worker waits. Each port creates a shared answer slot, posts a closure that
 * builds the dialog, then blocks until the response handler fills the slot. A stop request from
 * the program's thread set ends the wait too, and counts as a cancel. The last function binds
 * these ports and the page event to the action table.
 */
#include "actions/deplacer_gtk.hpp"

#include <gtk/gtk.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "commandes/propositions.hpp"
#include "commun/fil.hpp"
#include "coquille/coquille.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

using ReponseDossier = ResultatV<std::optional<fs::path>>;

// Positive, because GTK's own response ids are all negative: the two kinds cannot collide in a
// handler.
enum : gint { reponse_remplacer = 1, reponse_garder = 2 };

// A dialog's answer, which the move's thread waits for; the wait ends too when the program
// quits (the dialog then never answers: its loop has ended).
template <typename T>
struct Reponse {
  std::mutex m;
  // The `_any` variant is needed: only it has a wait that takes a stop token.
  std::condition_variable_any pret;
  std::optional<T> valeur;

  void donner(T v) {
    {
      std::lock_guard verrou(m);
      valeur = std::move(v);
    }
    pret.notify_all();
  }
  // Empty when the stop came before an answer. The answer is moved out, so call this once.
  std::optional<T> attendre() {
    std::unique_lock verrou(m);
    pret.wait(verrou, fils_du_programme().jeton(), [this] { return valeur.has_value(); });
    return std::move(valeur);
  }
};

// Takes over the heap-held pointer given at connection and frees it on return, so it must run only
// once per dialog.
void reponse_selecteur(GtkNativeDialog* dialogue, gint reponse, gpointer donnees) {
  std::unique_ptr<std::shared_ptr<Reponse<ReponseDossier>>> attente(
      static_cast<std::shared_ptr<Reponse<ReponseDossier>>*>(donnees));
  std::optional<fs::path> choisi;
  if (reponse == GTK_RESPONSE_ACCEPT) {
    g_autofree gchar* nom = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialogue));
    // Without a local file name the choice stays empty, which the worker takes as a cancel.
    if (nom) choisi = fs::path(nom);
  }
  // GTK holds no reference of its own to a native dialog; this drops the one from its creation,
  // after the name was read.
  g_object_unref(dialogue);
  (*attente)->donner(choisi);
}

void reponse_conflit(GtkDialog* dialogue, gint reponse, gpointer donnees) {
  std::unique_ptr<std::shared_ptr<Reponse<ChoixConflit>>> attente(
      static_cast<std::shared_ptr<Reponse<ChoixConflit>>*>(donnees));
  gtk_widget_destroy(GTK_WIDGET(dialogue));
  // Closing the window or pressing Escape sends neither button's id, so it stays a cancel.
  ChoixConflit choix = ChoixConflit::Annuler;
  if (reponse == reponse_remplacer || reponse == GTK_RESPONSE_YES) choix = ChoixConflit::Remplacer;
  if (reponse == reponse_garder || reponse == GTK_RESPONSE_NO) choix = ChoixConflit::GarderLesDeux;
  (*attente)->donner(choix);
}

}  // namespace

std::string texte_conflit(const std::string& nom, const std::string& dossier) {
  return "Un élément nommé « " + nom + " » existe déjà dans « " + dossier +
         " ». Voulez-vous le remplacer par celui que vous déplacez ?";
}

PortsDeplacement ports_deplacement_gtk(PosteurBoucleGtk poster) {
  PortsDeplacement p;
  // Must not be called on the GTK loop's thread: the wait would block the very loop that has to
  // show the dialog.
  p.choisir_dossier = [poster](const std::optional<fs::path>& depart) -> ReponseDossier {
    auto attente = std::make_shared<Reponse<ReponseDossier>>();
    poster([attente, depart] {
      GtkFileChooserNative* d = gtk_file_chooser_native_new(
          "Déplacer vers", nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Déplacer ici", "Annuler");
      gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(d), TRUE);
      gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(d), TRUE);
      if (depart) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), depart->c_str());
      g_signal_connect(d, "response", G_CALLBACK(reponse_selecteur),
                       new std::shared_ptr<Reponse<ReponseDossier>>(attente));
      gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
    });
    // The program quits: as if cancelled.
    return attente->attendre().value_or(std::optional<fs::path>());
  };
  p.demander = [poster](const std::string& nom, const std::string& dossier) {
    auto attente = std::make_shared<Reponse<ChoixConflit>>();
    // Built here and captured by value, since the closure may run after the worker stopped waiting
    // and its arguments are gone.
    const std::string texte = texte_conflit(nom, dossier);
    poster([attente, texte] {
      GtkWidget* w = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                            GTK_BUTTONS_NONE, "%s", texte.c_str());
      gtk_window_set_title(GTK_WINDOW(w), "Déplacer");
      gtk_dialog_add_buttons(GTK_DIALOG(w), "Remplacer", reponse_remplacer, "Garder les deux",
                             reponse_garder, "Annuler", GTK_RESPONSE_CANCEL, nullptr);
      // Enter cancels, so a replacement takes a deliberate choice.
      gtk_dialog_set_default_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
      gtk_window_set_keep_above(GTK_WINDOW(w), TRUE);
      gtk_window_set_position(GTK_WINDOW(w), GTK_WIN_POS_CENTER);
      g_signal_connect(w, "response", G_CALLBACK(reponse_conflit),
                       new std::shared_ptr<Reponse<ChoixConflit>>(attente));
      gtk_window_present(GTK_WINDOW(w));
    });
    // The program quits: as "Annuler".
    return attente->attendre().value_or(ChoixConflit::Annuler);
  };
  return p;
}

void remplir_action_deplacer(Application& app, TableActions& actions) {
  PortsDeplacement ports = ports_deplacement_gtk([&app](std::function<void()> f) { app.sur_boucle(std::move(f)); });
  const Emetteur emetteur = app.emetteur();
  ports.annoncer = [emetteur](const nlohmann::ordered_json& charge) {
    if (emetteur.tous) (void)emetteur.tous("vireol://action", charge);
  };
  // Copies the ports, so `annoncer` has to be set before this line.
  actions.deplacer_fichiers = [ports](const std::vector<fs::path>& f) {
    return deplacer_fichiers(f, ports);
  };
}

}  // namespace vireol
