// The webview that shows the page: files dragged over it and out of it.
import { ecouter, invoke } from "./event.js";

/**
 * Files dragged over the page's window, as the shell sees them (the page itself gets no paths):
 * `rappel` receives {type: "enter" | "over" | "drop" | "leave", chemins: [...]}, the paths
 * with "enter" and "drop". Resolves with the function that ends the subscription.
 */
export function ecouterDepot(rappel) {
  return ecouter("coquille://depot", rappel);
}

/**
 * Drags files out of the page into another application: `image` is the drag image as a PNG
 * data URL, `mode` "copy". Resolves when the drag ends, rejects with a text.
 */
export function glisserFichiers(chemins, image, mode = "copy") {
  return invoke("plugin:drag|start_drag", { fichiers: chemins, image, mode });
}
