// What a job leaves out on purpose, said with its result: "3 éléments ignorés : liens,
// périphériques". The count itself is the job's (nommage/contexte_tache.hpp).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "nommage/contexte_tache.hpp"

namespace vireol {

// One entry of kind `genre` left out.
inline void noter_ignore(CompteIgnores& compte, GenreIgnore genre) {
  ++compte[static_cast<size_t>(genre)];
}

// The kind of an entry that is neither a file nor a folder (none for those).
std::optional<GenreIgnore> genre_ignore(std::filesystem::file_type type);

// "<n> éléments ignorés : <kinds>" ("1 élément ignoré : lien"); none when nothing was left out.
std::optional<std::string> texte_ignores(const CompteIgnores& compte);

}  // namespace vireol
