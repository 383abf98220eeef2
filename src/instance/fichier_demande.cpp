/*
 * Writes and reads back a list of arguments as length-prefixed records behind a fixed header. The
 * length decides where an argument ends, so "a:b" becomes "3:a:b" and a line feed, with no
 * escaping.
 */
#include "instance/fichier_demande.hpp"

#include <charconv>

namespace vireol {

std::string encoder_fichier_demande(std::span<const std::string> arguments) {
  std::string contenu(ENTETE_FICHIER_DEMANDE);
  for (const auto& a : arguments) {
    contenu += std::to_string(a.size());
    contenu += ':';
    contenu += a;
    contenu += '\n';
  }
  return contenu;
}

std::optional<std::vector<std::string>> decoder_fichier_demande(std::string_view c) {
  if (!c.starts_with(ENTETE_FICHIER_DEMANDE)) return std::nullopt;
  c.remove_prefix(ENTETE_FICHIER_DEMANDE.size());
  std::vector<std::string> arguments;
  while (!c.empty()) {
    const auto deux_points = c.find(':');
    if (deux_points == 0 || deux_points == std::string_view::npos) return std::nullopt;
    const std::string_view chiffres = c.substr(0, deux_points);
    if (chiffres.size() > 1 && chiffres[0] == '0') return std::nullopt;
    std::size_t taille = 0;
    auto [fin, ec] = std::from_chars(chiffres.data(), chiffres.data() + chiffres.size(), taille);
    // A length too large for size_t sets `ec`; "3x" stops before the end. Either refuses the whole
    // file.
    if (ec != std::errc() || fin != chiffres.data() + chiffres.size()) return std::nullopt;
    c.remove_prefix(deux_points + 1);
    // Checks the length before indexing: "5:abc" and a line feed leaves 4 bytes, and 5 >= 4 gives
    // none.
    if (taille >= c.size() || c[taille] != '\n') return std::nullopt;
    arguments.emplace_back(c.substr(0, taille));
    c.remove_prefix(taille + 1);
  }
  return arguments;
}

}  // namespace vireol
