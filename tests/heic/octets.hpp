// Byte helpers of the HEIC tests.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vireol::tests {

// Bytes from hexadecimal digits; spaces, line breaks and "|" are ignored.
inline std::vector<uint8_t> hex(std::string_view texte) {
  std::vector<uint8_t> o;
  int demi = -1;
  for (char c : texte) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) continue;
    int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    if (demi < 0) {
      demi = v;
    } else {
      o.push_back(uint8_t(demi * 16 + v));
      demi = -1;
    }
  }
  return o;
}

inline std::string en_hex(const std::vector<uint8_t>& o) {
  static const char chiffres[] = "0123456789abcdef";
  std::string t;
  for (uint8_t b : o) {
    t += chiffres[b >> 4];
    t += chiffres[b & 15];
  }
  return t;
}

}  // namespace vireol::tests
