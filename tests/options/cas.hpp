// A table row of the option decoding tests: a JSON text read by one reader,
// and the value or the exact failure message it must give.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "options/decodage.hpp"

namespace vireol::options::tests {

struct Cas {
  std::string texte;
  std::function<void(const Json&)> verifier;
};

inline Json lire(const std::string& texte) {
  auto v = analyser_json(texte);
  EXPECT_TRUE(v.has_value()) << "not JSON: " << texte;
  return v.value_or(Json());
}

// `lire_fn` decodes `texte` into `attendu`.
template <typename T, typename F>
Cas donne(F lire_fn, std::string texte, T attendu) {
  return {std::move(texte), [lire_fn, attendu](const Json& v) {
            auto lu = lire_fn(v);
            ASSERT_TRUE(lu.ok()) << lu.erreur();
            EXPECT_TRUE(lu.valeur() == attendu);
          }};
}

// `lire_fn` fails on `texte` with exactly `message`.
template <typename F>
Cas echoue(F lire_fn, std::string texte, std::string message) {
  return {std::move(texte), [lire_fn, message](const Json& v) {
            auto lu = lire_fn(v);
            ASSERT_FALSE(lu.ok());
            EXPECT_EQ(lu.erreur(), message);
          }};
}

// The same for a record type.
template <typename R>
Cas donne(std::string texte, R attendu) {
  return donne(lire_enregistrement<R>, std::move(texte), std::move(attendu));
}
template <typename R>
Cas echoue(std::string texte, std::string message) {
  return echoue(lire_enregistrement<R>, std::move(texte), std::move(message));
}

inline void verifier_table(const std::vector<Cas>& table) {
  for (const Cas& c : table) {
    SCOPED_TRACE(c.texte);
    c.verifier(lire(c.texte));
  }
}

// Message of a tool decoder's failure (NonPrisEnCharge).
template <typename R>
std::string message_refus(const ResultatV<R>& r) {
  if (r.ok() || !r.erreur().est_non_pris_en_charge()) return "<not a refusal>";
  return std::get<Erreur::NonPrisEnCharge>(r.erreur().genre).message;
}

}  // namespace vireol::options::tests
