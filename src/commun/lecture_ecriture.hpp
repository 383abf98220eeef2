// Reading and writing files and descriptors whole: the loops over short counts and interrupted
// calls, written once. Failures are errno values; each caller words them as it must.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "commun/boucles_es.hpp"
#include "commun/descripteur.hpp"
#include "commun/erreur.hpp"
#include "commun/resultat.hpp"

namespace vireol {

// The same result with its errno as the program's error (the system's text).
template <typename T>
ResultatV<T> en_erreur(ResultatSysteme<T>&& r) {
  if (!r) return echec(Erreur::io_errno(r.erreur()));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(r).valeur();
}

// Opens a file (O_CLOEXEC is added); the errno when it cannot be opened.
ResultatSysteme<Descripteur> ouvrir_fichier(const std::filesystem::path& chemin, int drapeaux,
                                            mode_t mode = 0);

// One read, tried again when a signal interrupts it: the count read, 0 at the end.
ResultatSysteme<size_t> lire_bloc(int fd, void* tampon, size_t taille);

// Reads until `taille` bytes are in or the end comes: the count read (short only at the end).
ResultatSysteme<size_t> lire_complet(int fd, void* tampon, size_t taille);

// Appends what is left to read, `limite` bytes at most (the first ones).
ResultatSysteme<void> lire_dans(int fd, std::string& octets, size_t limite = SIZE_MAX);
ResultatSysteme<void> lire_dans(int fd, std::vector<uint8_t>& octets, size_t limite = SIZE_MAX);

// Reads a whole file, or its first `limite` bytes. `drapeaux` are added to O_RDONLY.
ResultatSysteme<std::string> lire_fichier_entier(const std::filesystem::path& chemin,
                                                 size_t limite = SIZE_MAX, int drapeaux = 0);

// The same for a regular file only, opened without blocking: a FIFO or a device put in its place
// is never waited on (EINVAL for anything but a regular file).
ResultatSysteme<std::string> lire_fichier_ordinaire(const std::filesystem::path& chemin,
                                                    size_t limite = SIZE_MAX, int drapeaux = 0);

// The last `limite` bytes of a regular file (all of it when it is shorter), opened as
// lire_fichier_ordinaire opens it.
ResultatSysteme<std::string> lire_fin_fichier_ordinaire(const std::filesystem::path& chemin,
                                                        size_t limite);

// A file read at the start (settings, stored values): a regular file only (EINVAL otherwise),
// never through a link (ELOOP), never waited on, and only when it holds at most `taille_max`
// bytes (EFBIG otherwise), so that nothing put in its place holds up or swamps the start.
ResultatSysteme<std::string> lire_fichier_borne(const std::filesystem::path& chemin,
                                                size_t taille_max);

// Writes every byte, through short counts and interrupted calls.
ResultatSysteme<void> ecrire_complet(int fd, const void* octets, size_t taille);
inline ResultatSysteme<void> ecrire_complet(int fd, std::string_view octets) {
  return ecrire_complet(fd, octets.data(), octets.size());
}

// Creates or truncates a file (mode 0666 before the umask) and writes `contenu` into it; the
// close is checked.
ResultatSysteme<void> ecrire_fichier_entier(const std::filesystem::path& chemin,
                                            std::string_view contenu);

// Creates a new file and writes `contenu` into it: never over a name already taken (EEXIST), never
// through a link, readable by its owner alone; the close is checked, and what a failed write left
// is removed.
ResultatSysteme<void> ecrire_fichier_neuf(const std::filesystem::path& chemin,
                                          std::string_view contenu);

// Replaces a file whole: the content goes to a temporary file in the same folder, with `mode`,
// is synced, renamed over `cible`, then the folder is synced. A reader sees the old content or
// the new one, never a part; on failure the temporary file is removed and `cible` untouched.
// The temporary file is "<cible>-XXXXXX", or `temporaire` when given: a leftover of that name
// is removed first, and the name is never followed through a link.
ResultatSysteme<void> remplacer_fichier(const std::filesystem::path& cible,
                                        std::string_view contenu, mode_t mode,
                                        const std::optional<std::filesystem::path>& temporaire =
                                            std::nullopt);

}  // namespace vireol
