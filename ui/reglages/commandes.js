// The commands of the settings page, one wrapper each.
import { ecouter, invoke } from "../coquille/event.js";

export const lireReglages = () => invoke("lire_reglages", {});
export const ecrireReglages = (reglages) => invoke("ecrire_reglages", { reglages });
export const majEtat = () => invoke("maj_etat", {});
export const majRechercher = () => invoke("maj_rechercher", {});
export const majInstaller = () => invoke("maj_installer", {});

/** "vireol://reglages": each saved record. */
export const ecouterReglages = (rappel) => ecouter("vireol://reglages", rappel);
/** "maj://etat": each new update record. */
export const ecouterMaj = (rappel) => ecouter("maj://etat", rappel);

/** Text of a rejection: its `message` when it has one, else the value as text. */
export function texteErreur(e) {
  if (e !== null && typeof e === "object" && "message" in e) return String(e.message);
  return String(e);
}
