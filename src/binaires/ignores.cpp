/*
 * Sorts the entries a job skipped by kind and words their counts in French for its result.
 * genre_ignore gives the kind under which an entry can be counted, texte_ignores turns the counts
 * into a sentence, and texte_laisses adds the names of left-out pictures to it.
 */
#include "binaires/ignores.hpp"

namespace vireol {

std::optional<GenreIgnore> genre_ignore(std::filesystem::file_type type) {
  using T = std::filesystem::file_type;
  switch (type) {
    case T::symlink:
      return GenreIgnore::Lien;
    case T::fifo:
      return GenreIgnore::Tube;
    case T::socket:
      return GenreIgnore::Socket;
    case T::block:
    case T::character:
      return GenreIgnore::Peripherique;
    default:
      return std::nullopt;
  }
}

std::optional<std::string> texte_ignores(const CompteIgnores& compte) {
  // noter_ignore counts under the numeric value of GenreIgnore, so the words here and in pluriels
  // must stand in the order of those values.
  static constexpr const char* singuliers[] = {"nom dangereux", "lien", "tube", "socket",
                                               "périphérique"};
  static constexpr const char* pluriels[] = {"noms dangereux", "liens", "tubes", "sockets",
                                             "périphériques"};
  size_t total = 0;
  for (size_t n : compte) total += n;
  if (total == 0) return std::nullopt;
  std::string genres;
  for (size_t i = 0; i < compte.size(); ++i) {
    if (compte[i] == 0) continue;
    if (!genres.empty()) genres += ", ";
    // Number agrees kind by kind: two links and one device give "3 éléments ignorés : liens,
    // périphérique".
    genres += compte[i] == 1 ? singuliers[i] : pluriels[i];
  }
  if (total == 1) return "1 élément ignoré : " + genres;
  return std::to_string(total) + " éléments ignorés : " + genres;
}

std::optional<std::string> texte_laisses(const CompteIgnores& compte,
                                         const std::vector<std::string>& images) {
  auto texte = texte_ignores(compte);
  if (images.empty()) return texte;
  std::string noms;
  for (const auto& nom : images) noms += (noms.empty() ? "" : ", ") + nom;
  const std::string laissees =
      images.size() == 1 ? "1 image laissée de côté : " + noms
                         : std::to_string(images.size()) + " images laissées de côté : " + noms;
  // With only pictures left out, their sentence stands alone, without the " ; ".
  return texte ? *texte + " ; " + laissees : laissees;
}

}  // namespace vireol
