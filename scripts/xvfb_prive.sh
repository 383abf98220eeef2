# Sourced by the test scripts: starts a private X server whose display number the server itself
# chooses and reports (-displayfd), so two runs side by side never race for the same number, and
# exports DISPLAY. The server is stopped when the calling shell exits.
# Usage: source scripts/xvfb_prive.sh [geometry]
demarrer_xvfb_prive() {
  local geometrie="${1:-1280x1024x24}" fichier_numero
  fichier_numero="$(mktemp)"
  # -noreset: a server that resets when its last client leaves refuses the next one for a moment.
  Xvfb -displayfd 3 -screen 0 "$geometrie" -nolisten tcp -noreset 3>"$fichier_numero" 2>/dev/null &
  XVFB_PRIVE_PID=$!
  trap 'kill "$XVFB_PRIVE_PID" 2>/dev/null || true' EXIT
  # The number is written once the server accepts connections; give a loaded machine a minute.
  local essai
  for essai in $(seq 600); do
    if [ -s "$fichier_numero" ]; then break; fi
    if ! kill -0 "$XVFB_PRIVE_PID" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [ ! -s "$fichier_numero" ]; then
    rm -f "$fichier_numero"
    echo "xvfb_prive : le serveur X privé n'a pas démarré" >&2
    return 1
  fi
  export DISPLAY=":$(tr -dc '0-9' <"$fichier_numero")"
  rm -f "$fichier_numero"
}
