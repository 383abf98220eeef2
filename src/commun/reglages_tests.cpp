/*
 * Environment overrides read as unset until a process-wide flag, off at start, is switched on.
 */
#include "commun/reglages_tests.hpp"

#include <atomic>
#include <cstdlib>

namespace vireol {

namespace {
std::atomic<bool> permis{false};
}  // namespace

void permettre_reglages_de_test() { permis.store(true); }

const char* reglage_de_test(const char* nom) { return permis.load() ? std::getenv(nom) : nullptr; }

}  // namespace vireol
