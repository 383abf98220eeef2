#include "commun/utf8.hpp"

namespace vireol {

namespace {

// The sequence at a byte that is not ASCII: the length its first byte announces (0 for a byte
// that starts none), and how many of its bytes form a valid prefix (all of them when valid).
struct Sequence {
  size_t longueur = 0;
  size_t valides = 1;
};

Sequence sequence_en(std::string_view s, size_t i) {
  const auto octet = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = octet(i);
  // Length of the sequence and the valid range of its second byte.
  Sequence r;
  unsigned char bas = 0x80, haut = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    r.longueur = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    r.longueur = 3;
    if (c == 0xE0) bas = 0xA0;
    if (c == 0xED) haut = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    r.longueur = 4;
    if (c == 0xF0) bas = 0x90;
    if (c == 0xF4) haut = 0x8F;
  } else {
    return r;
  }
  while (r.valides < r.longueur && i + r.valides < s.size()) {
    const unsigned char b = octet(i + r.valides);
    const unsigned char min = r.valides == 1 ? bas : 0x80, max = r.valides == 1 ? haut : 0xBF;
    if (b < min || b > max) break;
    ++r.valides;
  }
  return r;
}

}  // namespace

std::string utf8_avec_remplacement(std::string_view s) {
  static constexpr std::string_view remplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      out += s[i++];
      continue;
    }
    // A valid sequence is kept; a byte that starts none, or the maximal valid prefix of an
    // incomplete one, becomes one replacement character.
    const Sequence q = sequence_en(s, i);
    if (q.longueur != 0 && q.valides == q.longueur)
      out.append(s.substr(i, q.longueur));
    else
      out += remplacement;
    i += q.valides;
  }
  return out;
}

bool est_utf8(std::string_view octets) {
  // Decoding replaces every invalid sequence, so valid text comes back unchanged.
  return utf8_avec_remplacement(octets) == octets;
}

std::optional<std::u32string> decoder_utf8(std::string_view s) {
  std::u32string points;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      points.push_back(c);
      ++i;
      continue;
    }
    const Sequence q = sequence_en(s, i);
    if (q.longueur == 0 || q.valides != q.longueur) return std::nullopt;
    char32_t point = c & (0x7F >> q.longueur);
    for (size_t k = 1; k < q.longueur; ++k)
      point = (point << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    points.push_back(point);
    i += q.longueur;
  }
  return points;
}

}  // namespace vireol
