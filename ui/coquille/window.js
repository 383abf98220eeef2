// Operations of the window that shows the page, through the shell's window commands.
import { dansApplication, invoke, labelCourant } from "./event.js";

/** Attribute that marks an element as the window's drag region (its title bar). */
export const ATTRIBUT_ZONE_GLISSER = "data-vireol-zone-glisser";

function commande(nom, args = {}) {
  return invoke(`plugin:window|${nom}`, { label: labelCourant(), ...args });
}

/** The current window: its label and the operations the pages are granted. */
export function fenetreCourante() {
  return {
    label: labelCourant(),
    /** Closes the window (outside the application, the browser window). */
    fermer() {
      if (!dansApplication()) {
        globalThis.close();
        return Promise.resolve();
      }
      return commande("close");
    },
    /** Starts moving the window with the pointer (the primary button must be down). */
    commencerGlisser: () => commande("start_dragging"),
    /** Sets the inner size, in logical pixels. */
    definirTaille: (largeur, hauteur) => commande("set_size", { largeur, hauteur }),
    /** Resolves to {largeur, hauteur}, in physical pixels. */
    tailleInterieure: () => commande("inner_size"),
    /** Resolves to the scale factor of the window's monitor. */
    facteurEchelle: () => commande("scale_factor"),
  };
}

let ecouteInstallee = false;

function surAppui(evenement) {
  if (evenement.button !== 0 || !dansApplication()) return;
  const cible = evenement.target;
  // Only the marked element itself: its buttons (the close button) keep their clicks.
  if (!(cible instanceof Element) || !cible.hasAttribute(ATTRIBUT_ZONE_GLISSER)) return;
  evenement.preventDefault();
  fenetreCourante().commencerGlisser().catch(() => {});
}

/** Marks `element` as a drag region: pressing the primary button on it moves the window. */
export function marquerZoneGlisser(element) {
  element.setAttribute(ATTRIBUT_ZONE_GLISSER, "");
  if (!ecouteInstallee) {
    ecouteInstallee = true;
    element.ownerDocument.addEventListener("mousedown", surAppui);
  }
  return element;
}
