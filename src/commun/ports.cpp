/*
 * Turns the unset required ports into one message and aborts the process on it; an empty string
 * passed from one function to the other means nothing is missing.
 */
#include "commun/ports.hpp"

#include <cstdio>
#include <cstdlib>

namespace vireol {

std::string ports_absents(std::string_view record, std::initializer_list<PortRequis> ports) {
  std::string noms;
  for (const auto& p : ports) {
    if (p.present) continue;
    if (!noms.empty()) noms += ", ";
    noms += p.nom;
  }
  if (noms.empty()) return noms;
  return std::string(record) + " : port requis absent : " + noms;
}

void exiger_ports(const std::string& absents) {
  if (absents.empty()) return;
  std::fprintf(stderr, "Vireol : %s\n", absents.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace vireol
