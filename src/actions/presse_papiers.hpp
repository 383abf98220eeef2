// The clipboard actions: `copy` puts the files on the clipboard so that file managers paste
// copies of them, `copyPath` puts their paths as text. What goes on the clipboard is built
// here; the clipboard itself is a port (GTK's in the program).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commun/erreur.hpp"

namespace vireol {

// A failed system call as `Io` with the system's text.
Erreur erreur_systeme(int numero);

// The canonical path (absolute, links resolved); the path unchanged when that fails.
std::filesystem::path chemin_canonique(const std::filesystem::path& chemin);
// Its text, invalid UTF-8 replaced by U+FFFD.
std::string sys_canonicalize(const std::filesystem::path& chemin);

// "file://" and the path's bytes, percent-encoded except for unreserved characters and "/".
std::string uri_fichier(const std::filesystem::path& chemin);

// The three forms of a file list on the clipboard.
struct ContenuFichiers {
  std::string uri_list;      // text/uri-list: each URI followed by CR LF
  std::string copie_gnome;   // x-special/gnome-copied-files: "copy", then one URI per line
  std::string texte;         // UTF-8 text: the paths, one per line
};

// The canonical paths in the given order.
ContenuFichiers contenu_copie(const std::vector<std::filesystem::path>& fichiers);

// The canonical path texts joined with "\n" (nothing after the last; empty for no path).
std::string texte_chemins(const std::vector<std::filesystem::path>& fichiers);

struct PressePapiers {
  // Replace the clipboard's content; each may fail with an error.
  std::function<ResultatVide(const ContenuFichiers&)> poser_fichiers;
  std::function<ResultatVide(const std::string&)> poser_texte;
};

// "aucun fichier à copier" (NonPrisEnCharge) for no file; otherwise the files on the clipboard.
ResultatVide copier_fichiers(const PressePapiers& port, const std::vector<std::filesystem::path>& fichiers);
// The paths as text (the empty text for no file).
ResultatVide copier_chemins(const PressePapiers& port, const std::vector<std::filesystem::path>& fichiers);
ResultatVide copier_texte(const PressePapiers& port, const std::string& texte);

}  // namespace vireol
