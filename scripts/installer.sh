#!/usr/bin/env bash
# Installs everything Vireol needs to build, run and test on Debian 12.
# Idempotent: packages already present are left as they are.
set -euo pipefail
racine="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [ "$(id -u)" -eq 0 ]; then sudo_cmd=(); else sudo_cmd=(sudo); fi

# One or more package names per line; "#" starts a comment.
mapfile -t paquets < <(cat "$racine"/scripts/paquets/*.txt | sed -e 's/#.*//' | tr -s '[:space:]' '\n' | grep -v '^$' | sort -u)

manquants=()
for p in "${paquets[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    manquants+=("$p")
  fi
done

# Node.js: keep the machine's own when it has one.
if ! command -v node >/dev/null 2>&1; then manquants+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then manquants+=(npm); fi

if [ "${#manquants[@]}" -gt 0 ]; then
  echo "installer : ${#manquants[@]} paquets à installer" >&2
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${manquants[@]}"
fi

# ImageMagick: Debian's security policy forbids the PDF coder; PDF outputs need writing it.
# Only that rule changes, to writing alone: reading PDF through ImageMagick stays forbidden.
# (A policy file of our own cannot relax it: ImageMagick 6 reads the system's file after it.)
politique_magick=/etc/ImageMagick-6/policy.xml
regle_pdf='<policy domain="coder" rights="none" pattern="PDF" />'
if [ -f "$politique_magick" ] && grep -qF "$regle_pdf" "$politique_magick"; then
  "${sudo_cmd[@]}" sed -i "s|$regle_pdf|${regle_pdf/none/write}|" "$politique_magick"
fi

# Page test dependencies (node's test runner drives Debian's Chromium through playwright-core).
if [ -f "$racine/package.json" ]; then
  (cd "$racine" && npm ci --no-audit --no-fund --loglevel=error)
fi
