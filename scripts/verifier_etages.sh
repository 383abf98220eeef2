#!/usr/bin/env bash
# Checks that includes run down the floors of src/ only (see the README, Layout).
# A floor may include itself and the floors below it; two more rules keep the engines below the
# dispatch and the commands below the wheel. Prints each include that runs up and exits 1.
set -euo pipefail
racine="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$racine/src"

# The floors from the ground up; a folder may include the ones before it.
etages=(commun catalogue options nommage binaires plateforme instance)
# Folders above the floors that must not include a given folder: "folder:forbidden".
interdits=(moteurs:outils commandes:glisser)

rang() {
  local i
  for i in "${!etages[@]}"; do [ "${etages[$i]}" = "$1" ] && { echo "$i"; return; }; done
  echo -1
}

fautes=0
while IFS= read -r ligne; do
  fichier=${ligne%%:*}
  cible=$(sed -E 's/.*#include "([^"/]+)\/.*/\1/' <<<"$ligne")
  [ "$cible" = "$ligne" ] && continue
  dossier=${fichier%%/*}
  [ "$dossier" = "$cible" ] && continue
  r_dossier=$(rang "$dossier")
  if [ "$r_dossier" -ge 0 ]; then
    r_cible=$(rang "$cible")
    if [ "$r_cible" -lt 0 ] || [ "$r_cible" -gt "$r_dossier" ]; then
      echo "etages : $fichier monte vers $cible/" >&2
      fautes=1
    fi
  fi
  for regle in "${interdits[@]}"; do
    if [ "$dossier" = "${regle%%:*}" ] && [ "$cible" = "${regle##*:}" ]; then
      echo "etages : $fichier inclut $cible/" >&2
      fautes=1
    fi
  done
done < <(grep -rn --include='*.cpp' --include='*.hpp' --include='*.in' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' . | sed 's|^\./||')

exit "$fautes"
