#!/usr/bin/env bash
# Installs what is missing, builds, and starts Vireol in the background of the desktop session.
set -euo pipefail
racine="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dossier="${VIREOL_BUILD:-$racine/build}"
export VIREOL_BUILD="$dossier"

bash "$racine/scripts/installer.sh"
bash "$racine/scripts/construire.sh"
exec "$dossier/vireol" "$@"
