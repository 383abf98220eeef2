#include "commun/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vireol {
namespace {

// The strict decoder and the lossy one agree on what is valid.
TEST(Utf8, DecodageStrictEtRemplacement) {
  struct Cas {
    std::string octets;
    std::optional<std::u32string> points;
    std::string remplace;
  };
  const Cas cas[] = {
      {"", U"", ""},
      {"abc", U"abc", "abc"},
      {"\xC3\xA9t\xC3\xA9", U"\u00E9t\u00E9", "\xC3\xA9t\xC3\xA9"},
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", U"\u20AC\U0001F600", "\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xF4\x8F\xBF\xBF", U"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {"a\xFFz", std::nullopt, "a\xEF\xBF\xBDz"},                   // not a first byte
      {"\xC0\xAF", std::nullopt, "\xEF\xBF\xBD\xEF\xBF\xBD"},       // overlong
      {"\xE0\x80\x80", std::nullopt, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", std::nullopt, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", std::nullopt,
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},          // beyond U+10FFFF
      {"\xE2\x82", std::nullopt, "\xEF\xBF\xBD"},                   // cut short: one for the prefix
      {"\xE2\x82z", std::nullopt, "\xEF\xBF\xBDz"},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(decoder_utf8(c.octets), c.points) << c.octets;
    EXPECT_EQ(utf8_avec_remplacement(c.octets), c.remplace) << c.octets;
    EXPECT_EQ(est_utf8(c.octets), c.points.has_value()) << c.octets;
  }
}

}  // namespace
}  // namespace vireol
