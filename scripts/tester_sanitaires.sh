#!/usr/bin/env bash
# Builds the core's suites with AddressSanitizer and UndefinedBehaviorSanitizer, warnings as
# errors, in a build folder of their own, and runs them with leak detection. Any report fails
# the test it comes from; the leaks of the system's own libraries are suppressed
# (scripts/sanitaires/fuites_systeme.supp).
set -euo pipefail
racine="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dossier="${VIREOL_BUILD_SANITAIRES:-$racine/build-sanitaires}"

# -O1: a third quicker to build than -O2, and the reports' stacks keep their frames.
cmake -S "$racine" -B "$dossier" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DVIREOL_SANITIZE="address;undefined" -DVIREOL_WERROR=ON >/dev/null
cmake --build "$dossier" -j "$(nproc)" --target tests_coeur

export ASAN_OPTIONS="detect_leaks=1"
export LSAN_OPTIONS="suppressions=$racine/scripts/sanitaires/fuites_systeme.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$dossier" -L coeur --output-on-failure -j "$(nproc)" --timeout 1800
echo "tester_sanitaires : tout est passé"
