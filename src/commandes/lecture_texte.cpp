/*
 * Trims and parses short texts, such as the output of a program, reporting a bad number as an
 * empty optional. Trimming decodes UTF-8 one code point at a time, while the number readers work
 * on bytes and take the whole text or nothing. Neither reader trims, so text that may end in a
 * newline goes through sans_blancs first.
 */
#include "commandes/lecture_texte.hpp"

#include <charconv>
#include <limits>
#include <system_error>

namespace vireol {

namespace {

bool est_blanc(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The code point that starts at `i` and its length in bytes; an invalid byte stands alone.
std::pair<char32_t, size_t> point_en(std::string_view t, size_t i) {
  unsigned char c = static_cast<unsigned char>(t[i]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > t.size()) return {0xFFFD, 1};
  // The mask keeps the lead byte's payload bits, 0x0F for three bytes: E2 80 89 gives 0x2, then
  // 0x80, then 0x2009, a blank.
  char32_t point = n == 1 ? c : c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    unsigned char suite = static_cast<unsigned char>(t[i + k]);
    if ((suite >> 6) != 0x2) return {0xFFFD, 1};
    point = (point << 6) | (suite & 0x3F);
  }
  return {point, n};
}

}  // namespace

std::string_view sans_blancs(std::string_view texte) {
  while (!texte.empty()) {
    auto [point, n] = point_en(texte, 0);
    if (!est_blanc(point)) break;
    texte.remove_prefix(n);
  }
  while (!texte.empty()) {
    // Start of the last code point: step back over continuation bytes (at most three).
    size_t debut = texte.size() - 1;
    while (debut > 0 && texte.size() - debut < 4 &&
           (static_cast<unsigned char>(texte[debut]) >> 6) == 0x2)
      --debut;
    auto [point, n] = point_en(texte, debut);
    // The decoded point must end exactly at the end of the text. For the bytes 20 80 the step back
    // lands on the space, whose length 1 is not 2, so nothing is removed.
    if (debut + n != texte.size() || !est_blanc(point)) break;
    texte.remove_suffix(n);
  }
  return texte;
}

std::optional<std::uint32_t> lire_u32_decimal(std::string_view texte) {
  if (!texte.empty() && texte.front() == '+') texte.remove_prefix(1);
  if (texte.empty()) return std::nullopt;
  std::uint32_t valeur = 0;
  for (char c : texte) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint32_t chiffre = static_cast<std::uint32_t>(c - '0');
    // Tested before multiplying, so the sum cannot wrap: after 429496729 a 5 still fits, and a 6
    // is refused.
    if (valeur > (std::numeric_limits<std::uint32_t>::max() - chiffre) / 10) return std::nullopt;
    valeur = valeur * 10 + chiffre;
  }
  return valeur;
}

std::optional<double> lire_flottant(std::string_view texte) {
  if (!texte.empty() && texte.front() == '+') {
    texte.remove_prefix(1);
    // from_chars takes a minus itself, so "+-1" would otherwise read as -1.
    if (!texte.empty() && texte.front() == '-') return std::nullopt;
  }
  if (texte.empty()) return std::nullopt;
  double valeur = 0;
  auto [fin, erreur] = std::from_chars(texte.data(), texte.data() + texte.size(), valeur);
  if (erreur != std::errc() || fin != texte.data() + texte.size()) return std::nullopt;
  return valeur;
}

}  // namespace vireol
