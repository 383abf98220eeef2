#!/usr/bin/env bash
# Checks that includes run down the floors of src/ only (see the README, Layout).
# Every folder of src/ has its floor; a folder may include itself and the floors below it.
# Prints each include that runs up, and each folder without a floor, and exits 1.
set -euo pipefail
racine="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$racine/src"

# The floors from the ground up; a folder may include the ones before it.
etages=(
  commun catalogue options nommage binaires plateforme instance  # the core's ground
  acces coquille_commun application_config menu lancement reglages maj  # configuration, start
  moteurs outils commandes  # the engines, the dispatch of the tools, the pages' commands
  glisser plateau  # the wheel, the tray
  coquille actions application  # the web view shell, the desktop's actions, the program
)

rang() {
  local i
  for i in "${!etages[@]}"; do [ "${etages[$i]}" = "$1" ] && { echo "$i"; return; }; done
  echo -1
}

fautes=0
for chemin in */; do
  dossier=${chemin%/}
  if [ "$(rang "$dossier")" -lt 0 ]; then
    echo "etages : src/$dossier/ n'a pas d'étage" >&2
    fautes=1
  fi
done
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
done < <(grep -rn --include='*.cpp' --include='*.hpp' --include='*.in' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' . | sed 's|^\./||')

exit "$fautes"
