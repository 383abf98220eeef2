/*
 * Turns the written name of a key into its numeric code, or none when the name is not recognised.
 * code_touche and code_touche_roue both trim and lowercase the name, then share code_nom_touche;
 * the second also takes modifier names before that step and refuses some codes after it. Trimming
 * walks UTF-8 code points, and no state is kept between calls.
 */
#include "commun/touches.hpp"

#include <array>
#include <string>
#include <utility>

namespace vireol::touches {

namespace {

// The code point starting at `i` and its length, or none for an invalid sequence.
std::optional<std::pair<char32_t, size_t>> point_en(std::string_view t, size_t i) {
  const auto c = static_cast<unsigned char>(t[i]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  // A stray continuation byte gives 0; the length test keeps the loop below from reading past the
  // end.
  if (n == 0 || i + n > t.size()) return std::nullopt;
  char32_t p = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < n; ++k) {
    const auto s = static_cast<unsigned char>(t[i + k]);
    if ((s & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: C2 A0 gives 2, then 2 * 64 + 32 = 0xA0, a blank.
    p = (p << 6) | (s & 0x3F);
  }
  return std::pair{p, n};
}

bool blanc(char32_t p) {
  return (p >= 0x09 && p <= 0x0D) || p == 0x20 || p == 0x85 || p == 0xA0 || p == 0x1680 ||
         (p >= 0x2000 && p <= 0x200A) || p == 0x2028 || p == 0x2029 || p == 0x202F ||
         p == 0x205F || p == 0x3000;
}

// The number after "f", 1 to 24, or none.
std::optional<uint32_t> numero_f(std::string_view n, NumeroF numero) {
  if (numero == NumeroF::strict) {
    if (n.empty() || n.size() > 2 || n[0] == '0') return std::nullopt;
  } else if (!n.empty() && n[0] == '+') {
    n.remove_prefix(1);
  }
  if (n.empty()) return std::nullopt;
  uint32_t k = 0;
  for (char c : n) {
    if (c < '0' || c > '9') return std::nullopt;
    k = k * 10 + static_cast<uint32_t>(c - '0');
    // Stopping at the first value above 24 also keeps a long run of digits from overflowing.
    if (k > 24) return std::nullopt;
  }
  if (k < 1) return std::nullopt;
  return k;
}

}  // namespace

std::string minuscules_sans_blancs(std::string_view texte) {
  std::string s(sans_blancs_unicode(texte));
  // Only ASCII letters change, so the bytes of longer UTF-8 sequences stay intact.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string_view sans_blancs_unicode(std::string_view texte) {
  size_t debut = 0;
  while (debut < texte.size()) {
    auto p = point_en(texte, debut);
    if (!p || !blanc(p->first)) break;
    debut += p->second;
  }
  // The end: the last code point that is not white space.
  size_t fin = debut;
  for (size_t i = debut; i < texte.size();) {
    auto p = point_en(texte, i);
    // An invalid byte counts as text and advances by one, so it is kept; blanks between words are
    // kept too.
    const size_t n = p ? p->second : 1;
    if (!p || !blanc(p->first)) fin = i + n;
    i += n;
  }
  return texte.substr(debut, fin - debut);
}

std::optional<uint32_t> code_nom_touche(std::string_view n, NumeroF numero) {
  if (n.size() == 1) {
    const char c = n[0];
    if (c >= 'a' && c <= 'z') return static_cast<uint32_t>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return static_cast<uint32_t>(c);
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c);
    return std::nullopt;
  }
  static constexpr std::array<std::pair<std::string_view, uint32_t>, 15> noms{{
      {"espace", 32}, {"space", 32}, {"tab", 9}, {"backspace", 8}, {"enter", 13},
      {"insert", 45}, {"delete", 46}, {"home", 36}, {"end", 35}, {"pageup", 33},
      {"pagedown", 34}, {"left", 37}, {"up", 38}, {"right", 39}, {"down", 40},
  }};
  for (const auto& [texte, code] : noms)
    if (n == texte) return code;
  // A lone "f" was already taken as the letter; "f5" gives 111 + 5 = 116.
  if (n.size() >= 2 && n[0] == 'f')
    if (auto k = numero_f(n.substr(1), numero)) return 111 + *k;
  return std::nullopt;
}

std::optional<uint32_t> code_touche(std::string_view nom) {
  return code_nom_touche(minuscules_sans_blancs(nom), NumeroF::strict);
}

std::optional<uint32_t> code_touche_roue(std::string_view nom, NumeroF numero) {
  const std::string n = minuscules_sans_blancs(nom);
  if (n == "maj" || n == "shift") return 16;
  if (n == "ctrl" || n == "control") return 17;
  if (n == "alt") return 18;
  auto code = code_nom_touche(n, numero);
  // Refuses enter (13), end, home and the four arrows (35 to 40), while pageup (33) and pagedown
  // (34) still pass.
  if (code && (*code == 13 || (*code >= 35 && *code <= 40))) return std::nullopt;
  return code;
}

}  // namespace vireol::touches
