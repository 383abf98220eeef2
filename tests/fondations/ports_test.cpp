/*
 * Checks that the message lists the absent ports in the order given, or is empty when none is, and
 * that a non-empty message ends the process.
 */
#include "commun/ports.hpp"

#include <gtest/gtest.h>

namespace vireol {
namespace {

TEST(Ports, AbsentsNommesEtArretAuBranchement) {
  EXPECT_EQ(ports_absents("PortsX", {{"a", true}, {"b", true}}), "");
  EXPECT_EQ(ports_absents("PortsX", {{"a", false}, {"b", true}, {"c", false}}),
            "PortsX : port requis absent : a, c");
  exiger_ports("");  // nothing absent: goes on
  EXPECT_DEATH(exiger_ports("PortsX : port requis absent : a"),
               "Vireol : PortsX : port requis absent : a");
}

}  // namespace
}  // namespace vireol
