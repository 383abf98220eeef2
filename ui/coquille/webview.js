// The webview that shows the page, through the shell's webview commands.
import { invoke, labelCourant } from "./event.js";

function commande(nom) {
  return invoke(`plugin:webview|${nom}`, { label: labelCourant() });
}

/** The current webview: its label, position and size in physical pixels. */
export function webviewCourante() {
  return {
    label: labelCourant(),
    position: () => commande("webview_position"),
    taille: () => commande("webview_size"),
  };
}
