#!/usr/bin/env bash
# Configures and builds Vireol in build/ (Ninja).
set -euo pipefail
racine="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dossier="${VIREOL_BUILD:-$racine/build}"
cmake -S "$racine" -B "$dossier" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVIREOL_WERROR="${VIREOL_WERROR:-OFF}" >/dev/null
cmake --build "$dossier" -j "$(nproc)"
