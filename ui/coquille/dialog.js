// The shell's file dialogs for the tool windows.
import { invoke } from "./event.js";

/**
 * The open-file dialog, modal to the calling window: {titre, multiple, dossier, chemin (where it
 * starts), filtres: [{nom, extensions: ["png", …]}]}. Resolves with a path, a list of paths
 * (`multiple`), or null when cancelled.
 */
export function ouvrirDialogue({ titre, multiple = false, dossier = false, chemin, filtres = [] } = {}) {
  return invoke("plugin:dialog|open", {
    title: titre,
    multiple,
    directory: dossier,
    defaultPath: chemin ?? null,
    filters: filtres.map((f) => ({ name: f.nom, extensions: f.extensions })),
  });
}
