// The table check of a ports record: a fully wired record lacks nothing, and each required port
// taken out is named, alone, by its record's `ports_absents`; an optional one taken out is not.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vireol::tests {

template <typename P>
struct PortRetire {
  std::string nom;  // empty for an optional port
  std::function<void(P&)> retirer;
};

// A case that empties the port `membre` of a `P`: a required one, named, or an optional one.
#define PORT_REQUIS(P, membre)                 \
  ::vireol::tests::PortRetire<P> {             \
#membre, [](P & r) { r.membre = nullptr; } \
  }
#define PORT_OPTIONNEL(P, membre)        \
  ::vireol::tests::PortRetire<P> {       \
    "", [](P& r) { r.membre = nullptr; } \
  }

template <typename P>
void verifier_ports_requis(const std::string& record, const P& complet,
                           const std::vector<PortRetire<P>>& cas) {
  EXPECT_EQ(ports_absents(complet), "") << record;
  for (const auto& c : cas) {
    P p = complet;
    c.retirer(p);
    const std::string attendu =
        c.nom.empty() ? std::string() : record + " : port requis absent : " + c.nom;
    EXPECT_EQ(ports_absents(p), attendu) << record << " " << c.nom;
  }
}

}  // namespace vireol::tests
