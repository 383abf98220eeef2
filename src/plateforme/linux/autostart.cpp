/*
 * Writes and removes the desktop entry that starts the program at login; the command line is
 * escaped in two passes before it goes into the entry.
 */
#include "plateforme/linux/autostart.hpp"

#include <unistd.h>

#include <cerrno>

#include "plateforme/linux/dossiers_xdg.hpp"
#include "commun/lecture_ecriture.hpp"

namespace vireol {

namespace fs = std::filesystem;

fs::path fichier_autostart_defaut() {
  return dossier_configuration_xdg() / "autostart" / "vireol.desktop";
}

// For example, the argument a$b% becomes "a\$b%%" after the quoting pass and "a\\$b%%" after the
// second.
std::string ligne_exec(const std::vector<std::string>& arguments) {
  std::string exec;
  for (const auto& argument : arguments) {
    if (!exec.empty()) exec += ' ';
    exec += '"';
    for (char c : argument) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') exec += '\\';
      if (c == '%') exec += '%';
      exec += c;
    }
    exec += '"';
  }
  // This pass must come last: it also doubles the backslashes added by the quoting, so a literal
  // backslash ends up as four. A reader undoes the two layers in the opposite order.
  std::string valeur;
  for (char c : exec) {
    switch (c) {
      case '\\': valeur += "\\\\"; break;
      case '\n': valeur += "\\n"; break;
      case '\t': valeur += "\\t"; break;
      case '\r': valeur += "\\r"; break;
      default: valeur += c;
    }
  }
  return valeur;
}

ResultatVide ecrire_autostart(const fs::path& fichier, const std::vector<std::string>& arguments) {
  std::error_code ec;
  // A folder that already exists is not an error here.
  fs::create_directories(fichier.parent_path(), ec);
  if (ec) return echec(Erreur::io(ec));
  std::string contenu =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Vireol\n"
      "Exec=" + ligne_exec(arguments) + "\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  // The temporary name does not end in ".desktop", so a session never reads it.
  if (auto r = remplacer_fichier(fichier, contenu, 0644); !r)
    return echec(Erreur::io_errno(r.erreur()));
  return {};
}

ResultatVide effacer_autostart(const fs::path& fichier) {
  if (::unlink(fichier.c_str()) != 0 && errno != ENOENT) return echec(Erreur::io_errno(errno));
  return {};
}

}  // namespace vireol
