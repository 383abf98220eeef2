#include "moteurs/sous_titres/encodage.hpp"

#include <iconv.h>
#include <uchardet/uchardet.h>

#include <cerrno>
#include <cstdint>
#include <memory>

#include "commun/ecrire_utf8.hpp"
#include "commun/utf8.hpp"

namespace vireol {

namespace {

// Code unit k of `largeur` bytes (2 or 4) in the given byte order.
uint32_t unite(std::string_view o, size_t k, size_t largeur, bool gros_boutiste) {
  uint32_t v = 0;
  for (size_t i = 0; i < largeur; ++i) {
    auto b = static_cast<unsigned char>(o[k * largeur + (gros_boutiste ? i : largeur - 1 - i)]);
    v = (v << 8) | b;
  }
  return v;
}

std::string decoder_utf16(std::string_view o, bool gros_boutiste) {
  std::string sortie;
  const size_t n = o.size() / 2;
  for (size_t k = 0; k < n; ++k) {
    uint32_t u = unite(o, k, 2, gros_boutiste);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < n) {
      uint32_t bas = unite(o, k + 1, 2, gros_boutiste);
      if (bas >= 0xDC00 && bas <= 0xDFFF) {
        ajouter_utf8(0x10000 + ((u - 0xD800) << 10) + (bas - 0xDC00), sortie);
        ++k;
        continue;
      }
    }
    ajouter_utf8(u, sortie);  // a lone surrogate gives U+FFFD
  }
  if (o.size() % 2) ajouter_utf8(0xFFFD, sortie);
  return sortie;
}

std::string decoder_utf32(std::string_view o, bool gros_boutiste) {
  std::string sortie;
  for (size_t k = 0; k < o.size() / 4; ++k) ajouter_utf8(unite(o, k, 4, gros_boutiste), sortie);
  if (o.size() % 4) ajouter_utf8(0xFFFD, sortie);
  return sortie;
}

// The bytes through iconv from that encoding; nothing when a byte does not decode.
bool par_iconv(std::string_view octets, const std::string& encodage, std::string& sortie) {
  iconv_t cd = iconv_open("UTF-8", encodage.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::unique_ptr<void, int (*)(iconv_t)> garde(cd, iconv_close);
  std::string entree(octets);
  char* e = entree.data();
  size_t reste = entree.size();
  std::string resultat;
  char tampon[4096];
  while (reste > 0) {
    char* s = tampon;
    size_t place = sizeof tampon;
    size_t r = iconv(cd, &e, &reste, &s, &place);
    resultat.append(tampon, static_cast<size_t>(s - tampon));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) return false;
  }
  sortie = std::move(resultat);
  return true;
}

}  // namespace

std::string decoder_windows_1252(std::string_view octets) {
  // 0x80..0x9F; the five unassigned bytes map to themselves.
  static constexpr char16_t table[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string sortie;
  for (char c : octets) {
    auto b = static_cast<unsigned char>(c);
    ajouter_utf8(b >= 0x80 && b <= 0x9F ? table[b - 0x80] : b, sortie);
  }
  return sortie;
}

std::string deviner_encodage(std::string_view octets) {
  uchardet_t detecteur = uchardet_new();
  if (!detecteur) return {};
  std::string encodage;
  if (uchardet_handle_data(detecteur, octets.data(), octets.size()) == 0) {
    uchardet_data_end(detecteur);
    const char* nom = uchardet_get_charset(detecteur);
    if (nom) encodage = nom;
  }
  uchardet_delete(detecteur);
  // Bytes 0x80 to 0x9F are control codes in the ISO encodings, which no text holds: they are
  // the letters and signs ("€", "‚", "œ"...) of the Windows code page of the same script, which
  // agrees with the ISO encoding on the other bytes (nearly, for Central Europe). Latin-1 and
  // Turkish are read as their Windows supersets in any case, as browsers do.
  struct Paire {
    std::string_view iso, windows;
    bool toujours;
  };
  static constexpr Paire paires[] = {
      {"ISO-8859-1", "WINDOWS-1252", true},  {"ASCII", "WINDOWS-1252", true},
      {"ISO-8859-9", "WINDOWS-1254", true},  {"ISO-8859-2", "WINDOWS-1250", false},
      {"ISO-8859-5", "WINDOWS-1251", false}, {"ISO-8859-7", "WINDOWS-1253", false},
      {"ISO-8859-8", "WINDOWS-1255", false}, {"ISO-8859-6", "WINDOWS-1256", false},
      {"ISO-8859-13", "WINDOWS-1257", false}};
  bool controles = false;
  for (char c : octets) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x80 && b <= 0x9F) {
      controles = true;
      break;
    }
  }
  for (const auto& p : paires)
    if (encodage == p.iso && (p.toujours || controles)) return std::string(p.windows);
  return encodage;
}

std::string decoder_texte(std::string_view o) {
  auto commence = [&](std::string_view bom) { return o.substr(0, bom.size()) == bom; };
  using namespace std::string_view_literals;
  // UTF-32 LE before UTF-16 LE: its mark starts with the same two bytes.
  if (commence("\xFF\xFE\0\0"sv)) return decoder_utf32(o.substr(4), false);
  if (commence("\0\0\xFE\xFF"sv)) return decoder_utf32(o.substr(4), true);
  if (commence("\xFF\xFE"sv)) return decoder_utf16(o.substr(2), false);
  if (commence("\xFE\xFF"sv)) return decoder_utf16(o.substr(2), true);
  if (commence("\xEF\xBB\xBF"sv)) o.remove_prefix(3);
  if (est_utf8(o)) return std::string(o);
  const std::string encodage = deviner_encodage(o);
  std::string texte;
  if (!encodage.empty() && encodage != "WINDOWS-1252" && par_iconv(o, encodage, texte))
    return texte;
  return decoder_windows_1252(o);
}

}  // namespace vireol
