// Commands of the settings, shared with the tool windows that read them.
import { invoke } from "../coquille/event.js";

/** The settings: resolves to {actuels, defaut}. */
export const lireReglages = () => invoke("lire_reglages", {});
