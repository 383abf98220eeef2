#include "commun/utf8.hpp"

namespace vireol {

std::string utf8_avec_remplacement(std::string_view s) {
  static constexpr std::string_view remplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  const size_t n = s.size();
  auto octet = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < n) {
    unsigned char c = octet(i);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // Length of the sequence and the valid range of its second byte.
    size_t longueur = 0;
    unsigned char bas = 0x80, haut = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      longueur = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      longueur = 3;
      if (c == 0xE0) bas = 0xA0;
      if (c == 0xED) haut = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      longueur = 4;
      if (c == 0xF0) bas = 0x90;
      if (c == 0xF4) haut = 0x8F;
    } else {
      out += remplacement;
      ++i;
      continue;
    }
    // Maximal valid prefix: one replacement character for it when incomplete.
    size_t k = 1;
    while (k < longueur && i + k < n) {
      unsigned char b = octet(i + k);
      unsigned char min = k == 1 ? bas : 0x80, max = k == 1 ? haut : 0xBF;
      if (b < min || b > max) break;
      ++k;
    }
    if (k == longueur) {
      out.append(s.substr(i, longueur));
    } else {
      out += remplacement;
    }
    i += k;
  }
  return out;
}

bool est_utf8(std::string_view octets) {
  // Decoding replaces every invalid sequence, so valid text comes back unchanged.
  return utf8_avec_remplacement(octets) == octets;
}

}  // namespace vireol
