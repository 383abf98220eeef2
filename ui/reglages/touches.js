// Key names of the settings page: what a key press gives, and how a stored key or shortcut is
// shown.

const AFFICHAGE = {
  Space: "Espace",
  Enter: "Entrée",
  Backspace: "Retour arrière",
  Delete: "Suppr",
  Insert: "Inser",
  Home: "Début",
  End: "Fin",
  PageUp: "Page préc.",
  PageDown: "Page suiv.",
  Up: "Haut",
  Down: "Bas",
  Left: "Gauche",
  Right: "Droite",
  Shift: "Maj",
  Tab: "Tab",
};

const ROUE = { espace: "Espace", maj: "Maj", alt: "Alt", ctrl: "Ctrl" };

const NOMMES = new Set(["Space", "Enter", "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown", "Tab"]);
const FLECHES = { ArrowUp: "Up", ArrowDown: "Down", ArrowLeft: "Left", ArrowRight: "Right" };

/** The key name of a physical key code ("KeyW" → "W"), or null. */
export function nomPhysique(code) {
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1];
  m = /^Digit([0-9])$/.exec(code);
  if (m) return m[1];
  m = /^F([1-9]|1[0-9]|2[0-4])$/.exec(code);
  if (m) return code;
  if (code in FLECHES) return FLECHES[code];
  if (NOMMES.has(code)) return code;
  return null;
}

const INTERDITES_ROUE = new Set(["Enter", "Home", "End", "Up", "Down", "Left", "Right"]);

/** The wheel key that a key press gives, or null. */
export function candidatTouche(e) {
  if (e.code === "Space") return "espace";
  if (e.key === "Shift") return "maj";
  if (e.key === "Alt") return "alt";
  if (e.key === "Control") return "ctrl";
  if (typeof e.key === "string" && /^[a-zA-Z]$/.test(e.key)) return e.key.toUpperCase();
  const nom = nomPhysique(e.code);
  if (nom === null || INTERDITES_ROUE.has(nom)) return null;
  return nom;
}

const MODIFICATEURS = new Set(["Control", "Alt", "Shift", "Meta", "OS", "AltGraph"]);

/** True when the key pressed is itself a modifier. */
export const estModificateur = (e) => MODIFICATEURS.has(e.key);

/** The shortcut that a key press gives ("Ctrl+Alt+W"), or null: Ctrl or Alt must be held. */
export function candidatRaccourci(e) {
  if (!e.ctrlKey && !e.altKey) return null;
  const nom = nomPhysique(e.code);
  if (nom === null) return null;
  const parties = [];
  if (e.ctrlKey) parties.push("Ctrl");
  if (e.altKey) parties.push("Alt");
  if (e.shiftKey) parties.push("Shift");
  parties.push(nom);
  return parties.join("+");
}

/** A wheel key as shown: "Espace", "Maj", "W", "Suppr". */
export function afficherTouche(valeur) {
  const v = String(valeur);
  return ROUE[v] ?? AFFICHAGE[v] ?? v;
}

/** A shortcut as shown: "Ctrl + Alt + W". */
export function afficherRaccourci(valeur) {
  return String(valeur)
    .split("+")
    .map((partie) => AFFICHAGE[partie] ?? partie)
    .join(" + ");
}
