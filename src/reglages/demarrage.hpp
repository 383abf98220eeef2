// Start at login: one string value under the user's Run key, mirrored by an autostart entry
// of the desktop session. The value's existence is the truth; its data is never compared.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commun/erreur.hpp"
#include "plateforme/registre.hpp"

namespace vireol {

inline constexpr std::string_view cle_run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Where the start-at-login state lives.
struct LieuDemarrage {
  const Registre& registre;
  std::filesystem::path autostart;  // the session's autostart entry
};

// The user's registry and "$XDG_CONFIG_HOME/autostart/vireol.desktop".
LieuDemarrage lieu_demarrage();

// Sets the value `nom` to `donnee` (the executable's path in double quotes), creating the key,
// then writes the autostart entry running that program. When the entry cannot be written, the
// value is put back as it was (deleted when it did not exist).
ResultatVide inscrire_demarrage(const LieuDemarrage& lieu, std::string_view nom,
                                std::string_view donnee);
ResultatVide inscrire_demarrage(std::string_view nom, std::string_view donnee);

// The value's text, or nothing when it cannot be read (absent, or longer than 2,047 UTF-16
// units, which the registry read would not fit in its buffer).
std::optional<std::string> lire_demarrage(const LieuDemarrage& lieu, std::string_view nom);
std::optional<std::string> lire_demarrage(std::string_view nom);

// Deletes the value, then the autostart entry; success when either is absent.
ResultatVide effacer_demarrage(const LieuDemarrage& lieu, std::string_view nom);
ResultatVide effacer_demarrage(std::string_view nom);

}  // namespace vireol
