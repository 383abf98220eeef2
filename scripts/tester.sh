#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (C++ then pages).
# Exits non-zero when anything fails.
set -euo pipefail
racine="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dossier="${VIREOL_BUILD:-$racine/build}"
export VIREOL_BUILD="$dossier"

bash "$racine/scripts/verifier_etages.sh"
bash "$racine/scripts/installer.sh"
bash "$racine/scripts/construire.sh"

# Lint of the pages and of their tests, and the type check of the page kit.
(cd "$racine" && npx --no-install eslint ui tests/ui && npx --no-install tsc -p jsconfig.commun.json)

# Tests that need a display run under a private X server of their own.
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null 2>&1; then
  # shellcheck source=scripts/xvfb_prive.sh
  source "$racine/scripts/xvfb_prive.sh"
  demarrer_xvfb_prive 1280x1024x24
fi

# A test that hangs fails after half an hour instead of holding the run (the slowest test takes
# a few minutes on a loaded machine).
ctest --test-dir "$dossier" --output-on-failure -j "$(nproc)" --timeout 1800

if [ -d "$racine/tests/ui" ] && compgen -G "$racine/tests/ui/*.test.mjs" >/dev/null; then
  # One test file per worker, each with its own browser, server and fixture folder; the workers
  # mostly wait on the browser and FFmpeg, so as many as there are cores.
  (cd "$racine" && node --test --test-concurrency="$(nproc)" tests/ui/)
fi
echo "tester : tout est passé"
