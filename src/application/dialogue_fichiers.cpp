/*
 * Turns a page's JSON arguments into a dialog demand, shows the GTK chooser for it and turns the
 * chosen paths back into JSON. The chooser is asynchronous: selecteur_systeme returns once the
 * dialog is shown, and sur_reponse later delivers the paths and frees what was kept for it. The
 * chooser in use is a process-wide function behind a mutex, replaceable at run time.
 */
#include "application/dialogue_fichiers.hpp"

#include <gtk/gtk.h>

#include <mutex>

#include "coquille/coquille.hpp"

namespace vireol {

namespace {

std::mutex verrou_selecteur;
SelecteurFichiers selecteur_courant;

// Absent and null members count as success and leave the default in place. Only a value of the
// wrong type gives false, with an error that names the member.
template <typename T>
bool lire_membre(const nlohmann::json& args, const char* nom, T& valeur, std::string& erreur) {
  if (!args.contains(nom) || args[nom].is_null()) return true;
  try {
    valeur = args[nom].get<T>();
    return true;
  } catch (const nlohmann::json::exception&) {
    erreur = std::string("argument de dialogue invalide : ") + nom;
    return false;
  }
}

// "*.png" and "*.PNG": GTK's patterns are case-sensitive.
void ajouter_motifs(GtkFileFilter* filtre, const std::string& extension) {
  // "png" gives two patterns, while "7" has no letters to change and gives one. A file named
  // "a.Png" matches neither.
  std::string bas = extension, haut = extension;
  for (auto& c : bas) c = static_cast<char>(g_ascii_tolower(c));
  for (auto& c : haut) c = static_cast<char>(g_ascii_toupper(c));
  gtk_file_filter_add_pattern(filtre, ("*." + bas).c_str());
  if (haut != bas) gtk_file_filter_add_pattern(filtre, ("*." + haut).c_str());
}

// Made on the heap by selecteur_systeme, since it must survive until the response, and deleted by
// sur_reponse.
struct DialogueEnCours {
  GtkFileChooserNative* dialogue;
  ReponseDialogue repondre;
};

void sur_reponse(GtkNativeDialog* natif, gint reponse, gpointer donnees) {
  auto* encours = static_cast<DialogueEnCours*>(donnees);
  std::vector<std::string> chemins;
  // Any other response, such as cancelling or closing the dialog, leaves the list empty, which
  // means cancelled to the receiver.
  if (reponse == GTK_RESPONSE_ACCEPT) {
    GSList* fichiers = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(natif));
    for (GSList* f = fichiers; f; f = f->next) chemins.emplace_back(static_cast<char*>(f->data));
    // GTK hands over both the list and its strings, so both are freed once copied.
    g_slist_free_full(fichiers, g_free);
  }
  // The function is moved out so that the dialog and its record can be released first. The call
  // comes last, and nothing here is touched after it.
  auto repondre = std::move(encours->repondre);
  g_object_unref(encours->dialogue);
  delete encours;
  repondre(std::move(chemins));
}

}  // namespace

Resultat<DemandeDialogue, std::string> lire_demande_dialogue(const nlohmann::json& args) {
  DemandeDialogue d;
  if (args.is_null()) return d;
  if (!args.is_object()) return echec(std::string("arguments de dialogue invalides"));
  std::string erreur;
  std::string chemin;
  // The chain stops at the first invalid member, so the error names that one.
  if (!lire_membre(args, "title", d.titre, erreur) || !lire_membre(args, "multiple", d.plusieurs, erreur) ||
      !lire_membre(args, "directory", d.dossier, erreur) || !lire_membre(args, "defaultPath", chemin, erreur))
    return echec(erreur);
  // An empty defaultPath counts as absent.
  if (!chemin.empty()) d.chemin = chemin;
  if (args.contains("filters") && !args["filters"].is_null()) {
    if (!args["filters"].is_array()) return echec(std::string("argument de dialogue invalide : filters"));
    // One malformed filter refuses the whole demand. A filter without extensions is accepted with
    // an empty list.
    for (const auto& f : args["filters"]) {
      FiltreDialogue filtre;
      if (!f.is_object() || !lire_membre(f, "name", filtre.nom, erreur) ||
          !lire_membre(f, "extensions", filtre.extensions, erreur))
        return echec(std::string("argument de dialogue invalide : filters"));
      d.filtres.push_back(std::move(filtre));
    }
  }
  return d;
}

nlohmann::ordered_json reponse_dialogue(const DemandeDialogue& demande, const std::vector<std::string>& chemins) {
  if (chemins.empty()) return nullptr;
  // With `plusieurs`, a single chosen path is still answered as a list of one.
  if (!demande.plusieurs) return chemins.front();
  auto liste = nlohmann::ordered_json::array();
  for (const auto& c : chemins) liste.push_back(c);
  return liste;
}

void selecteur_systeme(Fenetre* parent, const DemandeDialogue& demande, ReponseDialogue repondre) {
  const auto action = demande.dossier ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  // The reference obtained here is held until sur_reponse releases it, as GTK does not keep a
  // native dialog alive by itself.
  GtkFileChooserNative* dialogue = gtk_file_chooser_native_new(
      demande.titre.c_str(), parent ? GTK_WINDOW(parent->widget()) : nullptr, action, "_Ouvrir", "_Annuler");
  GtkFileChooser* selecteur = GTK_FILE_CHOOSER(dialogue);
  gtk_file_chooser_set_select_multiple(selecteur, demande.plusieurs);
  // Restricted to local files, because the answer is made of file paths.
  gtk_file_chooser_set_local_only(selecteur, TRUE);
  if (demande.chemin) {
    // A folder is opened itself, whereas a file is selected within its folder.
    if (g_file_test(demande.chemin->c_str(), G_FILE_TEST_IS_DIR))
      gtk_file_chooser_set_current_folder(selecteur, demande.chemin->c_str());
    else
      gtk_file_chooser_set_filename(selecteur, demande.chemin->c_str());
  }
  for (const auto& f : demande.filtres) {
    GtkFileFilter* filtre = gtk_file_filter_new();
    gtk_file_filter_set_name(filtre, f.nom.c_str());
    for (const auto& e : f.extensions) ajouter_motifs(filtre, e);
    gtk_file_chooser_add_filter(selecteur, filtre);
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialogue), TRUE);
  auto* encours = new DialogueEnCours{dialogue, std::move(repondre)};
  g_signal_connect(dialogue, "response", G_CALLBACK(sur_reponse), encours);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialogue));
}

void definir_selecteur_fichiers(SelecteurFichiers selecteur) {
  std::lock_guard verrou(verrou_selecteur);
  selecteur_courant = std::move(selecteur);
}

SelecteurFichiers selecteur_fichiers() {
  std::lock_guard verrou(verrou_selecteur);
  // Returns a copy, so the chooser runs without the lock and may itself replace the current one.
  return selecteur_courant ? selecteur_courant : SelecteurFichiers(selecteur_systeme);
}

}  // namespace vireol
