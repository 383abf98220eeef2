// Page side of the shell bridge: command calls, event listening and local-file URLs.
// The shell injects `window.__VIREOL__` into every page it shows; a page opened in an
// ordinary browser has none, and these functions then degrade instead of throwing.

function pont() {
  return globalThis.__VIREOL__ ?? null;
}

/** True when the page is shown by the application (the shell's bridge is present). */
export function dansApplication() {
  return pont() !== null;
}

/** Label of the window that shows the page, or null outside the application. */
export function labelCourant() {
  return pont()?.label ?? null;
}

/**
 * Invokes a command of the core or of the shell ("plugin:<groupe>|<commande>").
 * Resolves with the reply, rejects with the raw rejection value ({type, message} or a text).
 */
export function invoke(commande, args = {}) {
  const p = pont();
  if (p === null) {
    return Promise.reject(new Error(`commande indisponible hors de l'application : ${commande}`));
  }
  return p.invoke(commande, args);
}

/**
 * Subscribes to an event pushed by the core; `rappel` receives the event's payload.
 * Resolves with the function that ends the subscription (a no-op outside the application).
 */
export function ecouter(nom, rappel) {
  const p = pont();
  if (p === null) return Promise.resolve(() => {});
  return p.ecouter(nom, rappel);
}

/** Emits an event from the page to every page (never to the core's own listeners). */
export function emettre(nom, charge = null) {
  return invoke("plugin:event|emit", { event: nom, payload: charge });
}

/**
 * URL under which the shell serves the local file at `chemin` (images, video, audio).
 * Outside the application the browser's own file URL stands in for it.
 */
export function urlFichier(chemin) {
  const p = pont();
  if (p !== null) return p.urlFichier(chemin);
  const texte = String(chemin).replaceAll("\\", "/");
  const absolu = texte.startsWith("/") ? texte : `/${texte}`;
  return `file://${absolu.split("/").map(encodeURIComponent).join("/")}`;
}
