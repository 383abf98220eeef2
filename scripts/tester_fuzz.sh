#!/usr/bin/env bash
# Builds the libFuzzer targets of the parsers of outside input with clang (fuzz/cibles.cmake) in a
# build folder of their own, then runs each on a copy of its seed corpus (fuzz/corpus/<target>/)
# for a fixed time, all at once. A crash, a leak, a sanitizer report, an input that takes over 25
# seconds or over 2 GB fails the run; the input that did it is kept in the run's folder.
#   VIREOL_FUZZ_DUREE  seconds per target (30 by default)
#   VIREOL_BUILD_FUZZ  the build folder (build-fuzz/ by default)
set -euo pipefail
racine="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dossier="${VIREOL_BUILD_FUZZ:-$racine/build-fuzz}"
duree="${VIREOL_FUZZ_DUREE:-30}"

# -O1: quicker to build, and the reports' stacks keep their frames. The tests are not built.
CC=clang-14 CXX=clang++-14 cmake -S "$racine" -B "$dossier" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DVIREOL_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$dossier" -j "$(nproc)" --target vireol_fuzz

export ASAN_OPTIONS="detect_leaks=1"
export LSAN_OPTIONS="suppressions=$racine/scripts/sanitaires/fuites_systeme.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
travail="$(mktemp -d "${TMPDIR:-/tmp}/vireol-fuzz.XXXXXX")"
declare -A processus
for corpus in "$racine"/fuzz/corpus/*/; do
  cible="$(basename "$corpus")"
  mkdir -p "$travail/$cible/corpus" "$travail/$cible/trouvailles"
  cp -r "$corpus". "$travail/$cible/corpus/"
  "$dossier/fuzz_$cible" -max_total_time="$duree" -timeout=25 -rss_limit_mb=2048 \
    -artifact_prefix="$travail/$cible/trouvailles/" "$travail/$cible/corpus" \
    >"$travail/$cible/journal.txt" 2>&1 &
  processus[$cible]=$!
done
echec=0
for cible in "${!processus[@]}"; do
  if wait "${processus[$cible]}"; then
    echo "tester_fuzz : $cible, $(grep -m1 -o 'Done [0-9]* runs' "$travail/$cible/journal.txt" || true)"
  else
    echec=1
    echo "tester_fuzz : $cible a échoué ; entrée gardée dans $travail/$cible/trouvailles/" >&2
    tail -n 60 "$travail/$cible/journal.txt" >&2
  fi
done
[ "$echec" -eq 0 ] || exit 1
rm -rf "$travail"
echo "tester_fuzz : tout est passé"
