/*
 * Parses JSON text, reads single JSON values into C++ types and words the English messages for
 * values that do not fit. A reader tests the kind of the value before extracting it and returns
 * either the result or a message, which the schema engine passes upwards unchanged until a tool
 * prefix is added. The message builders rest on texte_inattendu, which shows the offending value
 * and relies on flottant_court for doubles and on the escaping helper for strings. The functions
 * share no state.
 */
#include "options/decodage.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace vireol::options {

// ---------------------------------------------------------------------------
// JSON text
// ---------------------------------------------------------------------------

std::optional<Json> analyser_json(std::string_view texte) {
  // The library reads a non-negative integer as unsigned and a negative one
  // as signed, so a signed zero can only come from "-0".
  const Json::parser_callback_t rappel = [](int, Json::parse_event_t evenement, Json& valeur) {
    // Runs on each parsed value, also inside arrays and objects. With "-0" turned into a float,
    // lire_f64 returns -0.0, while the integer readers refuse it as a type failure.
    if (evenement == Json::parse_event_t::value && valeur.is_number_integer() &&
        !valeur.is_number_unsigned() && valeur.get<int64_t>() == 0)
      valeur = -0.0;
    return true;
  };
  // With exceptions off, a syntax error yields a discarded value, tested just below.
  Json resultat = Json::parse(texte.begin(), texte.end(), rappel, /*allow_exceptions=*/false);
  if (resultat.is_discarded()) return std::nullopt;
  return resultat;
}

// ---------------------------------------------------------------------------
// Message texts
// ---------------------------------------------------------------------------

namespace {

template <typename N>
std::string entier_en_texte(N n) {
  // A 64-bit integer needs at most 20 characters, sign included, so to_chars cannot run out of
  // room. It writes no terminator, hence the string is bounded by the end pointer.
  char tampon[24];
  auto [fin, ec] = std::to_chars(tampon, tampon + sizeof tampon, n);
  (void)ec;
  return std::string(tampon, fin);
}

// Appends the code point c as "\u{hex}".
void echapper_unicode(std::string& sortie, uint32_t c) {
  // Eight hexadecimal digits hold any uint32_t.
  char tampon[8];
  auto [fin, ec] = std::to_chars(tampon, tampon + sizeof tampon, c, 16);
  (void)ec;
  sortie += "\\u{";
  sortie.append(tampon, fin);
  sortie += '}';
}

// The text between double quotes, with quotes, backslashes and control
// characters escaped.
std::string texte_entre_guillemets(std::string_view s) {
  std::string sortie = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto octet = static_cast<unsigned char>(s[i]);
    switch (octet) {
      // Here continue goes to the next byte of the loop, past the tests that follow the switch.
      case '"': sortie += "\\\""; continue;
      case '\\': sortie += "\\\\"; continue;
      case '\0': sortie += "\\0"; continue;
      case '\t': sortie += "\\t"; continue;
      case '\r': sortie += "\\r"; continue;
      case '\n': sortie += "\\n"; continue;
      default: break;
    }
    if (octet < 0x20 || octet == 0x7f) {
      echapper_unicode(sortie, octet);
    } else if (octet == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(s[i + 1]) <= 0x9f) {
      // C1 controls, U+0080 to U+009F
      echapper_unicode(sortie, static_cast<unsigned char>(s[i + 1]));
      ++i;
    } else {
      sortie += static_cast<char>(octet);
    }
  }
  sortie += '"';
  return sortie;
}

}  // namespace

std::string flottant_court(double x) {
  // -0.0 compares equal to 0, so only signbit tells the two apart.
  if (x == 0) return std::signbit(x) ? "-0.0" : "0.0";
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";

  // Shortest round-trip digits, then placed by hand.
  char tampon[64];
  // The scientific form has one layout for every finite value, which makes it easy to split:
  // 1234.5 gives "1.2345e+03", hence the digits 12345 and the exponent 3.
  auto [fin, ec] = std::to_chars(tampon, tampon + sizeof tampon, x, std::chars_format::scientific);
  (void)ec;
  std::string_view sci(tampon, static_cast<std::size_t>(fin - tampon));
  std::string sortie;
  if (sci.front() == '-') {
    sortie += '-';
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  std::string chiffres;
  for (char c : sci.substr(0, e))
    if (c != '.') chiffres += c;
  int exposant = 0;
  std::string_view texte_exposant = sci.substr(e + 1);
  // from_chars accepts a minus sign but no plus.
  if (texte_exposant.front() == '+') texte_exposant.remove_prefix(1);
  std::from_chars(texte_exposant.data(), texte_exposant.data() + texte_exposant.size(), exposant);

  // The value is 0.<chiffres> times ten to the power kk.
  const int longueur = static_cast<int>(chiffres.size());
  const int kk = exposant + 1;
  // 100 has the digit 1 and kk 3, so two zeros are appended: "100.0".
  if (longueur <= kk && kk <= 16) {
    sortie += chiffres;
    sortie.append(static_cast<std::size_t>(kk - longueur), '0');
    sortie += ".0";
  } else if (0 < kk && kk <= 16) {
    // 1234.5 has the digits 12345 and kk 4, so the point goes after the fourth digit.
    sortie += chiffres.substr(0, static_cast<std::size_t>(kk));
    sortie += '.';
    sortie += chiffres.substr(static_cast<std::size_t>(kk));
  } else if (-5 < kk && kk <= 0) {
    // 0.00012 has the digits 12 and kk -3, so three zeros follow the point.
    sortie += "0.";
    sortie.append(static_cast<std::size_t>(-kk), '0');
    sortie += chiffres;
  } else {
    // 1.5e-7 has the digits 15 and kk -6, below the plain range; the exponent written is kk - 1,
    // here -7.
    sortie += chiffres.front();
    if (longueur > 1) {
      sortie += '.';
      sortie += chiffres.substr(1);
    }
    sortie += 'e';
    sortie += entier_en_texte(kk - 1);
  }
  return sortie;
}

std::string texte_inattendu(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    // Unsigned values are read as uint64_t because they may exceed the int64_t range; the signed
    // kind below carries the negative ones.
    case Json::value_t::number_unsigned: return "integer `" + entier_en_texte(v.get<uint64_t>()) + "`";
    case Json::value_t::number_integer: return "integer `" + entier_en_texte(v.get<int64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + flottant_court(v.get<double>()) + "`";
    case Json::value_t::string: return "string " + texte_entre_guillemets(v.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    case Json::value_t::discarded: break;
  }
  return "null";
}

std::string type_invalide(const Json& valeur, std::string_view attendu) {
  return "invalid type: " + texte_inattendu(valeur) + ", expected " + std::string(attendu);
}

std::string valeur_invalide(std::string_view inattendu, std::string_view attendu) {
  return "invalid value: " + std::string(inattendu) + ", expected " + std::string(attendu);
}

std::string longueur_invalide(std::size_t compte, std::string_view attendu) {
  return "invalid length " + entier_en_texte(compte) + ", expected " + std::string(attendu);
}

std::string champ_manquant(std::string_view nom) {
  return "missing field `" + std::string(nom) + "`";
}

std::string variante_inconnue(std::string_view nom, std::span<const std::string_view> noms) {
  std::string liste;
  auto cite = [](std::string_view n) { return "`" + std::string(n) + "`"; };
  if (noms.empty()) {
    liste = "no variants";
  } else if (noms.size() == 1) {
    liste = cite(noms[0]);
  } else if (noms.size() == 2) {
    liste = cite(noms[0]) + " or " + cite(noms[1]);
  } else {
    // Three names or more give "one of `a`, `b`, `c`", with no "or" before the last.
    liste = "one of ";
    for (std::size_t i = 0; i < noms.size(); ++i) {
      if (i > 0) liste += ", ";
      liste += cite(noms[i]);
    }
  }
  return "unknown variant `" + std::string(nom) + "`, expected " + liste;
}

std::string elements(std::size_t n) {
  return entier_en_texte(n) + (n == 1 ? " element" : " elements");
}

std::string prefixe_outil(IdOutil id_outil) {
  return "options de " + std::string(id_outil.texte()) + " : ";
}

// ---------------------------------------------------------------------------
// Readers of the field kinds
// ---------------------------------------------------------------------------

Lecture<double> lire_f64(const Json& v) {
  switch (v.type()) {
    // Integers are accepted where a double is wanted; beyond 2^53 the result may differ from the
    // integer.
    case Json::value_t::number_unsigned: return static_cast<double>(v.get<uint64_t>());
    case Json::value_t::number_integer: return static_cast<double>(v.get<int64_t>());
    case Json::value_t::number_float: return v.get<double>();
    default: return echec(type_invalide(v, "f64"));
  }
}

Lecture<std::string> lire_texte(const Json& v) {
  if (!v.is_string()) return echec(type_invalide(v, "a string"));
  return v.get<std::string>();
}

Lecture<bool> lire_booleen(const Json& v) {
  if (!v.is_boolean()) return echec(type_invalide(v, "a boolean"));
  return v.get<bool>();
}

namespace {

// An integer within [minimum, maximum], named `type` in the failures.
template <typename N>
Lecture<N> lire_entier(const Json& v, std::string_view type) {
  // Tested first because is_number_integer is also true for unsigned values. For a u32, 4294967296
  // fails as an invalid value, whereas 3.0 matches neither test and ends as a type failure.
  if (v.is_number_unsigned()) {
    const uint64_t n = v.get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<N>::max()))
      return echec(valeur_invalide(texte_inattendu(v), type));
    return static_cast<N>(n);
  }
  if (v.is_number_integer()) {
    const int64_t n = v.get<int64_t>();
    // in_range compares by value whatever the signedness, so -1 is refused for uint32_t and
    // accepted for int32_t.
    const bool dedans = std::in_range<N>(n);
    if (!dedans) return echec(valeur_invalide(texte_inattendu(v), type));
    return static_cast<N>(n);
  }
  return echec(type_invalide(v, type));
}

}  // namespace

Lecture<uint32_t> lire_u32(const Json& v) { return lire_entier<uint32_t>(v, "u32"); }
Lecture<uint64_t> lire_u64(const Json& v) { return lire_entier<uint64_t>(v, "u64"); }
Lecture<uint64_t> lire_usize(const Json& v) { return lire_entier<uint64_t>(v, "usize"); }
Lecture<int32_t> lire_i32(const Json& v) { return lire_entier<int32_t>(v, "i32"); }

Lecture<uint32_t> decoder_u32_arrondi(const Json& v) {
  const double x = ESSAYER(lire_f64(v));
  if (!std::isfinite(x)) return uint32_t{0};
  const double arrondi = std::round(x);  // halves away from zero
  // Both bounds are settled before the cast, since converting a double outside the range of
  // uint32_t is undefined. 2.5 gives 3, and -0.4 rounds to a zero caught here.
  if (arrondi <= 0) return uint32_t{0};
  if (arrondi >= 4294967295.0) return uint32_t{4294967295u};
  return static_cast<uint32_t>(arrondi);
}

// ---------------------------------------------------------------------------
// Enumerations
// ---------------------------------------------------------------------------

Lecture<std::string> nom_de_variante(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_object()) {
    // An empty object fails here too, so begin() below points at a key. The value under that key
    // is left to enumeration_parmi, which checks it after the name has matched.
    if (v.size() != 1) return echec(valeur_invalide("map", "map with a single key"));
    return v.begin().key();
  }
  return echec(type_invalide(v, "string or map"));
}

Lecture<std::size_t> indice_de_variante(std::string_view nom, std::span<const std::string_view> noms) {
  // The comparison is exact, case included. variante_parmi casts the index to an enumeration, so
  // the names must follow the order of its values.
  for (std::size_t i = 0; i < noms.size(); ++i)
    if (noms[i] == nom) return i;
  return echec(variante_inconnue(nom, noms));
}

}  // namespace vireol::options
