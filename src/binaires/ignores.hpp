// What a job leaves out on purpose, said with its result: "3 éléments ignorés : liens,
// périphériques". The count itself is the job's (nommage/contexte_tache.hpp).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// What a job says with its result of what it left out: the entries above, then the pictures a
// document's conversion left out, each named ("2 images laissées de côté : logo.svg,
// carte.png"), joined by " ; "; none when nothing was.
std::optional<std::string> texte_laisses(const CompteIgnores& compte,
                                         const std::vector<std::string>& images);

}  // namespace vireol
