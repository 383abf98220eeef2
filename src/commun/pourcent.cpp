/*
 * Converts between raw bytes and "%XX" escapes, one pass each way. The public encoders differ only
 * in the predicate they give the shared template, the decoders only in whether NUL is accepted;
 * the scheme test decodes nothing.
 */
#include "commun/pourcent.hpp"

namespace vireol {

namespace {

int valeur_hexa(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> decoder(std::string_view texte, bool nul_permis) {
  std::string clair;
  clair.reserve(texte.size());
  for (size_t i = 0; i < texte.size(); ++i) {
    char c = texte[i];
    if (c == '%') {
      // The "%" counts among the three bytes needed: in "a%4", 3 - 1 leaves 2, refused before
      // texte[i + 2] is read.
      if (texte.size() - i < 3) return std::nullopt;
      const int haut = valeur_hexa(texte[i + 1]), bas = valeur_hexa(texte[i + 2]);
      if (haut < 0 || bas < 0) return std::nullopt;
      c = static_cast<char>(haut * 16 + bas);
      // Skips both digits, so a decoded "%" is not decoded again: "%2541" gives "%41".
      i += 2;
    }
    if (c == '\0' && !nul_permis) return std::nullopt;
    clair.push_back(c);
  }
  return clair;
}

template <class Libre>
std::string encoder(std::string_view texte, Libre libre) {
  static constexpr char hexa[] = "0123456789ABCDEF";
  std::string code;
  code.reserve(texte.size());
  for (char c : texte) {
    if (libre(c)) {
      code.push_back(c);
    } else {
      // Where char is signed, byte 0xE9 would be negative and index outside hexa; unsigned, it
      // gives 14 and 9, "%E9".
      const auto o = static_cast<unsigned char>(c);
      code.push_back('%');
      code.push_back(hexa[o >> 4]);
      code.push_back(hexa[o & 15]);
    }
  }
  return code;
}

}  // namespace

std::string encoder_pourcent(std::string_view texte, std::string_view libres) {
  return encoder(texte, [libres](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || libres.find(c) != std::string_view::npos;
  });
}

std::string echapper_pourcent(std::string_view texte, std::string_view speciaux) {
  // "%" is escaped even when absent from `speciaux`, otherwise a literal "%41" would decode to
  // "A".
  return encoder(
      texte, [speciaux](char c) { return c != '%' && speciaux.find(c) == std::string_view::npos; });
}

std::optional<std::string> decoder_pourcent(std::string_view texte) {
  return decoder(texte, false);
}

std::optional<std::string> decoder_pourcent_octets(std::string_view texte) {
  return decoder(texte, true);
}

bool a_un_schema(std::string_view s) {
  auto lettre = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (s.empty() || !lettre(s[0])) return false;
  // The first character outside the scheme set ends the search: "a/b:c" stops at "/" and is no
  // scheme.
  for (char c : s) {
    if (c == ':') return true;
    if (!lettre(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

}  // namespace vireol
