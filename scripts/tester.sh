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

# Tests that need a display run under a private X server.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  lanceur=(xvfb-run -a -s "-screen 0 1280x1024x24")
else
  lanceur=()
fi

"${lanceur[@]}" ctest --test-dir "$dossier" --output-on-failure -j "$(nproc)"

if [ -d "$racine/tests/ui" ] && compgen -G "$racine/tests/ui/*.test.mjs" >/dev/null; then
  (cd "$racine" && "${lanceur[@]}" node --test tests/ui/)
fi
echo "tester : tout est passé"
