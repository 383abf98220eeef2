#include "commun/pourcent.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vireol {
namespace {

using namespace std::string_literals;

TEST(Pourcent, UneRegleParTexte) {
  struct Cas {
    std::string texte;
    std::optional<std::string> clair;  // decoder_pourcent
    std::optional<std::string> octets;  // decoder_pourcent_octets
  };
  const Cas cas[] = {
      {"", ""s, ""s},
      {"/tmp/a b.txt", "/tmp/a b.txt"s, "/tmp/a b.txt"s},
      {"l%C3%A9a%2fx", "léa/x"s, "léa/x"s},  // either case of hexadecimal digits
      {"%41%4a%4A", "AJJ"s, "AJJ"s},
      {"fin%2E", "fin."s, "fin."s},  // an escape at the very end
      {"%252e", "%2e"s, "%2e"s},    // decoded once, never twice
      {"100%.png", std::nullopt, std::nullopt},
      {"a%zz", std::nullopt, std::nullopt},
      {"a%g1", std::nullopt, std::nullopt},
      {"a%4", std::nullopt, std::nullopt},  // cut short
      {"a%", std::nullopt, std::nullopt},
      {"%%41", std::nullopt, std::nullopt},
      {"a%00b", std::nullopt, "a\0b"s},
      {"a\0b"s, std::nullopt, "a\0b"s},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(decoder_pourcent(c.texte), c.clair) << c.texte;
    EXPECT_EQ(decoder_pourcent_octets(c.texte), c.octets) << c.texte;
  }
}

}  // namespace
}  // namespace vireol
