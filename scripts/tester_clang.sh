#!/usr/bin/env bash
# Builds the whole tree (the program, its modules, the GUI layer, every test suite and the tools)
# with clang++ 14, warnings as errors, and ThreadSanitizer, in a build folder of their own, then
# runs the suites that start threads (label "fils"): one build checks both that clang compiles the
# project without a warning and that no data race or lock-order inversion shows. Any report fails
# the test it comes from; only the system libraries' own reports are suppressed
# (scripts/sanitaires/courses_systeme.supp).
set -euo pipefail
racine="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dossier="${VIREOL_BUILD_CLANG:-$racine/build-clang}"

# -O1 as for the other sanitizers; the common headers are precompiled once per target, which
# takes about a third off this build's time.
cmake -S "$racine" -B "$dossier" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DVIREOL_SANITIZE=thread -DVIREOL_WERROR=ON -DVIREOL_ENTETES_PRECOMPILEES=ON >/dev/null
cmake --build "$dossier" -j "$(nproc)"

# halt_on_error: the first report ends the test, which then fails. The symbolizer names the
# reports' files and lines.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$racine/scripts/sanitaires/courses_systeme.supp:print_suppressions=0:external_symbolizer_path=/usr/bin/llvm-symbolizer-14"
# Left out: the hostile documents' corpus, each document through LibreOffice, pandoc and the
# parsers in every confinement mode (about a quarter of an hour of programs that the sanitizer
# does not watch). Its threads are those of the other document suites, run here; the corpus itself
# runs in the other steps.
ctest --test-dir "$dossier" -L fils -E '^Formats/CorpusHostile' --output-on-failure \
  -j "$(nproc)" --timeout 1800
echo "tester_clang : tout est passé"
