// What a job leaves out on purpose (entries of an archive with an unsafe name, links, pipes,
// sockets, devices), counted by kind so that its result can say so: "3 éléments ignorés : liens,
// périphériques".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vireol {

enum class GenreIgnore { NomDangereux, Lien, Tube, Socket, Peripherique };

inline constexpr size_t nombre_genres_ignores = 5;
using CompteIgnores = std::array<size_t, nombre_genres_ignores>;

// Counts what this thread's work leaves out while it lasts; at its end the count goes to the
// current job (binaires/annulation.hpp), if any. A work that starts over forgets what it counted
// (remettre).
class PorteeIgnores {
 public:
  PorteeIgnores();
  ~PorteeIgnores();
  PorteeIgnores(const PorteeIgnores&) = delete;
  PorteeIgnores& operator=(const PorteeIgnores&) = delete;
  void remettre() { compte_ = {}; }

 private:
  friend void noter_ignore(GenreIgnore genre);
  CompteIgnores compte_{};
  PorteeIgnores* englobante_;
};

// One entry left out, in the innermost scope of this thread (none: the current job's count).
void noter_ignore(GenreIgnore genre);
// The kind of an entry that is neither a file nor a folder (none for those).
std::optional<GenreIgnore> genre_ignore(std::filesystem::file_type type);

// "<n> éléments ignorés : <kinds>" ("1 élément ignoré : lien"); none when nothing was left out.
std::optional<std::string> texte_ignores(const CompteIgnores& compte);

// What a job left out, as that text. Kept for the latest jobs only.
std::optional<std::string> resume_ignores(uint64_t tache);

}  // namespace vireol
