/*
 * Checks, without network or files, how versions are ordered and how an update manifest is read.
 * The version tests cover parsing, comparison and writing back; the manifest tests build JSON
 * texts and compare either the fields read or the start of the error. The last ones join the two
 * sides, deciding whether a published version is newer than the running one, and check the date
 * format on its own.
 */
#include <gtest/gtest.h>

#include "maj/manifeste.hpp"
#include "maj/version.hpp"

namespace vireol {
namespace {

// The rows follow semantic versioning: numbers compare as numbers (1.10.0 is above 1.9.9), a
// pre-release comes before its release, numeric identifiers come before words (alpha.1 before
// alpha.beta), and what follows + has no effect.
TEST(VersionMaj, OrdreSemantique) {
  struct Cas {
    const char* a;
    const char* b;
    int signe;
  } cas[] = {
      {"1.2.3", "1.2.3", 0},          {"v1.2.3", "1.2.3", 0},
      {"1.2.3", "1.2.4", -1},         {"1.10.0", "1.9.9", 1},
      {"2.0.0", "10.0.0", -1},        {"1.0.0-alpha", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1}, {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1}, {"1.0.0-beta.11", "1.0.0-rc.1", -1},
      {"1.0.0-rc.1", "1.0.0", -1},    {"1.0.0", "1.0.0+build.1", 0},
      {"1.0.0+build.1", "1.0.0+build.2", 0}, {"1.0.0-rc.1+b.9", "1.0.0-rc.1", 0},
      {"1.0.0-rc.1+b.9", "1.0.0", -1}, {"0.2.2", "0.2.10", -1},
  };
  for (const auto& c : cas) {
    auto a = lire_version(c.a), b = lire_version(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(comparer_versions(*a, *b), c.signe) << c.a << " vs " << c.b;
    // The reverse comparison must give the opposite sign, which also makes a row with 0 check
    // equality both ways.
    EXPECT_EQ(comparer_versions(*b, *a), -c.signe) << c.b << " vs " << c.a;
  }
}

TEST(VersionMaj, TextesRefusesEtForme) {
  // Refused here are missing or extra numbers, leading zeros (in a numeric pre-release identifier
  // too), empty identifiers, a capital V and letters outside ASCII.
  for (const char* t : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b",
                        "1.2.3-01", "1.02.3", "1.2.3+", "V1.2.3", "1.2.3-é"})
    EXPECT_FALSE(lire_version(t)) << t;
  // The leading v is accepted on reading but not written back, while the pre-release and the build
  // part are both kept.
  EXPECT_EQ(texte_version(*lire_version("v3.0.1-rc.1+git.abc")), "3.0.1-rc.1+git.abc");
}

TEST(ManifesteMaj, Lectures) {
  // Shared by the rows, so that a row without it tests precisely the missing signature.
  const std::string sig = R"("signature": "U0lH")";
  struct Cas {
    std::string json;
    std::string version;  // empty: refused
    std::string erreur;   // start of the text
  } cas[] = {
      {R"({"version": "1.3.0", "platforms": {"linux-x86_64": {"url": "https://h/p", )" + sig + "}}}",
       "1.3.0", ""},
      {R"({"name": "v1.3.0", "url": "https://h/p", )" + sig + "}", "1.3.0", ""},
      {R"({"version": "1.3.0", "notes": "n", "pub_date": "2026-12-01T10:00:00.25+01:00", "url": "https://h/p", )" +
           sig + "}",
       "1.3.0", ""},
      {R"({"version": "1.3.0", "platforms": {"windows-x86_64": {"url": "https://h/p", )" + sig + "}}}",
       "", "plateforme absente du manifeste : linux-x86_64"},
      {R"({"version": "1.3.0", )" + sig + "}", "", "champ manquant : url"},
      {R"({"version": "1.3.0", "url": "https://h/p"})", "", "champ manquant : signature"},
      {R"({"url": "https://h/p", )" + sig + "}", "", "champ manquant : version"},
      {R"({"version": "1.3", "url": "https://h/p", )" + sig + "}", "", "champ version : version illisible"},
      {R"({"version": "1.3.0", "pub_date": "2026-13-01T10:00:00Z", "url": "https://h/p", )" + sig + "}",
       "", "champ pub_date : date RFC 3339 attendue"},
      {R"({"version": "1.3.0", "pub_date": "hier", "url": "https://h/p", )" + sig + "}", "",
       "champ pub_date"},
      {R"({"version": "1.3.0", "url": "http://h/p", )" + sig + "}", "",
       "adresse du paquet refusée (https seulement) : http://h/p"},
      {R"({"version": "1.3.0", "url": "file:///bin/sh", )" + sig + "}", "", "adresse du paquet refusée"},
      {R"({"version": 13, "url": "https://h/p", )" + sig + "}", "", "champ version : texte attendu"},
      {"<html>", "", "manifeste illisible : JSON invalide à l'octet 1"},
      {"[]", "", "manifeste illisible : objet JSON attendu"},
      {R"({"version": "1.3.0", "url": "https://h/p", )" + sig + ", \"notes\": \"" +
           std::string(PLAFOND_MANIFESTE, 'x') + "\"}",
       "", "manifeste trop volumineux (plus de 1 Mio)"},
  };
  // A row without a version expects a refusal. The others expect the same address and signature,
  // whether these stand at the top level or under the platform's entry, and "name" may stand in
  // for "version".
  for (const auto& c : cas) {
    auto m = lire_manifeste(c.json);
    if (c.version.empty()) {
      // Only the first 120 characters are shown, since the last row is longer than a megabyte.
      ASSERT_FALSE(m.ok()) << c.json.substr(0, 120);
      EXPECT_EQ(m.erreur().substr(0, c.erreur.size()), c.erreur) << m.erreur();
    } else {
      ASSERT_TRUE(m.ok()) << m.erreur();
      EXPECT_EQ(m.valeur().version, c.version);
      EXPECT_EQ(m.valeur().url, "https://h/p");
      EXPECT_EQ(m.valeur().signature, "U0lH");
    }
  }
}

TEST(ManifesteMaj, SeuleUneVersionPlusRecenteCompte) {
  // Three outcomes around 0.2.2: the same version and an older one don't count, and a newer one
  // does.
  auto courante = *lire_version("0.2.2");
  auto pub = lire_manifeste(R"({"version": "0.2.2", "url": "https://h/p", "signature": "S"})").valeur();
  EXPECT_FALSE(publication_plus_recente(pub, courante));
  pub = lire_manifeste(R"({"version": "0.2.1", "url": "https://h/p", "signature": "S"})").valeur();
  EXPECT_FALSE(publication_plus_recente(pub, courante));
  pub = lire_manifeste(R"({"version": "0.2.3-rc.1", "url": "https://h/p", "signature": "S"})").valeur();
  // The three numbers decide first: 0.2.3-rc.1 comes before 0.2.3 but after 0.2.2, so it counts as
  // newer.
  EXPECT_TRUE(publication_plus_recente(pub, courante));
  // A rebuild of the running release is not a newer release.
  pub = lire_manifeste(R"({"version": "0.2.2+1", "url": "https://h/p", "signature": "S"})").valeur();
  EXPECT_FALSE(publication_plus_recente(pub, courante));
}

TEST(ManifesteMaj, DatesRfc3339) {
  // Accepted: a second of 60, as in a leap second, the 29th of February in a leap year, a small t
  // and a fraction of any length shown here.
  for (const char* d : {"2026-12-01T10:00:00Z", "2024-02-29T23:59:60Z", "2026-12-01t10:00:00.123456-05:30"})
    EXPECT_TRUE(date_rfc3339(d)) << d;
  // Refused in turn: no time, the 29th of February in a common year, hour 24, no zone, an offset
  // without its colon, a point without digits, and text after the zone.
  for (const char* d : {"2026-12-01", "2025-02-29T10:00:00Z", "2026-12-01T24:00:00Z", "2026-12-01T10:00:00",
                        "2026-12-01T10:00:00+0100", "2026-12-01T10:00:00.Z", "2026-12-01T10:00:00Zx"})
    EXPECT_FALSE(date_rfc3339(d)) << d;
}

}  // namespace
}  // namespace vireol
