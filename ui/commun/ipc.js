// Page services of the tool windows: one wrapper per command they use, the progress
// subscription, local-file URLs, and the texts shown for errors, file names and sizes.
// @ts-check
import { ecouter, invoke, urlFichier as urlPont } from "../coquille/event.js";

// Members whose value is undefined are left out, as the JSON writer would.
function sans(args) {
  return Object.fromEntries(Object.entries(args).filter(([, v]) => v !== undefined));
}

export const executerOutil = (id, fichiers, options) =>
  invoke("executer_outil", { id, fichiers, options });
export const etatOutil = () => invoke("etat_outil", {});
export const lireInfos = (fichier) => invoke("infos", { fichier });
export const apercuImage = (fichier, temps) => invoke("apercu_image", sans({ fichier, temps }));
export const picsAudio = (fichier, points, canal) =>
  invoke("pics_audio", sans({ fichier, points, canal }));
export const proxyVideo = (fichier) => invoke("proxy_video", { fichier });
export const sonieAudio = (fichier) => invoke("sonie_audio", { fichier });
export const bornesSon = (fichier) => invoke("bornes_son", { fichier });
export const vignettesPdf = (fichier) => invoke("vignettes_pdf", { fichier });
export const lireMetadonnees = (fichier) => invoke("lire_metadonnees", { fichier });
export const detecterZones = (fichier, genre) => invoke("detecter_zones", { fichier, genre });

/**
 * Subscribes to "vireol://progression"; `rappel` receives {tache, fraction, fichier}.
 * Resolves with the function that ends the subscription.
 */
export const ecouterProgression = (rappel) => ecouter("vireol://progression", rappel);

/**
 * Subscribes to "vireol://preparation", the progress of a long preparation that this window
 * asked for (a video's proxy, the peaks of a sound, a document's thumbnails); `rappel` receives
 * {fichier, fraction}. Resolves with the function that ends the subscription.
 */
export const ecouterPreparation = (rappel) => ecouter("vireol://preparation", rappel);

/**
 * The same for the preparations of `fichier` alone: `rappel` receives each fraction. Resolves
 * with the function that ends the subscription (one that does nothing when it cannot be made).
 */
export const suivrePreparation = (fichier, rappel) => ecouterPreparation((c) => {
  if (c?.fichier === fichier && typeof c.fraction === "number") rappel(c.fraction);
}).catch(() => () => {});

/** URL under which the shell serves the local file at `chemin`. */
export const urlFichier = (chemin) => urlPont(chemin);

/** Text of a rejection or an exception: its `message` when it has one, else the value itself. */
export function texteErreur(e) {
  if (e !== null && typeof e === "object" && "message" in e) return String(e.message);
  return String(e);
}

/** Last piece of a path split at "/" and "\" (empty when the path ends with a separator). */
export function nomFichier(chemin) {
  return String(chemin).split(/[\\/]/).pop();
}

const UNITES = ["o", "Ko", "Mo", "Go"];

/** Size in bytes as text, base 1000: "532 o", "1,5 Ko", "15 Ko", "2,6 Mo". */
export function formaterTaille(octets) {
  let valeur = Number(octets);
  let unite = 0;
  while (valeur >= 1000 && unite < UNITES.length - 1) {
    valeur /= 1000;
    unite += 1;
  }
  // The unit is chosen before rounding: 999 999 bytes give "1000 Ko".
  let texte = String(valeur);
  if (unite > 0) texte = valeur.toFixed(valeur < 10 ? 1 : 0).replace(".", ",");
  return `${texte} ${UNITES[unite]}`;
}
