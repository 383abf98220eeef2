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

// encoder_pourcent keeps ASCII letters, digits, "-._~" and the given bytes; echapper_pourcent
// escapes only "%" and the given bytes. Either text decodes back to the same bytes.
TEST(Pourcent, EncodageRelu) {
  struct Cas {
    bool seuls_donnes;  // echapper_pourcent
    std::string octets;
    std::string donnes;
    std::string code;
  };
  const Cas cas[] = {
      {false, "", "", ""},
      {false, "Az09-._~", "", "Az09-._~"},
      {false, "/tmp/\xe9t\xe9/son\xe9.wav", "/", "/tmp/%E9t%E9/son%E9.wav"},  // not UTF-8
      {false, "/home/léa/a b#1?%.mp4", "/", "/home/l%C3%A9a/a%20b%231%3F%25.mp4"},
      {false, "a/b:c", "", "a%2Fb%3Ac"},
      {false, "C:/a b/c", "/:", "C:/a%20b/c"},
      {false, "a\0b\x7f\xff+&="s, "", "a%00b%7F%FF%2B%26%3D"},
      {true, "a b/c%d\xe9", "/", "a b%2Fc%25d\xe9"},
      {true, "n\0m=\n"s, "\0\n="s, "n%00m%3D%0A"},
      {true, "..", ".", "%2E%2E"},
      {true, "", "/", ""},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(c.seuls_donnes ? echapper_pourcent(c.octets, c.donnes)
                             : encoder_pourcent(c.octets, c.donnes),
              c.code);
    EXPECT_EQ(decoder_pourcent_octets(c.code), c.octets) << c.code;
  }
}

}  // namespace
}  // namespace vireol
