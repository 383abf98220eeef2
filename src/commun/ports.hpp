// Ports records (what a unit needs of the world, handed to it when it is wired): the check made
// when a record is handed over. A required port left empty is a wiring fault: it is named then,
// loudly, instead of doing nothing when it is called. Optional ports are said so beside them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace vireol {

// A required port: its name in its record and whether it is set.
struct PortRequis {
  std::string_view nom;
  bool present;
};

// The required port `membre` of the record `ports` (a function, an emitter's function, a
// pointer), its name written once.
#define VIREOL_PORT(ports, membre) \
  ::vireol::PortRequis { #membre, bool((ports).membre) }

// "<record> : port requis absent : <nom>, <nom>"; empty when every required port is set.
std::string ports_absents(std::string_view record, std::initializer_list<PortRequis> ports);

// Stops the program with "Vireol : <absents>" on the error output when `absents` is not empty.
void exiger_ports(const std::string& absents);

}  // namespace vireol
