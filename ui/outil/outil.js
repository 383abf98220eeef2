// Router of the tool window page: reads the window's request, applies the backdrop class,
// loads the view of the requested tool and hands it its context.
import { dansApplication } from "../coquille/event.js";
import { fenetreCourante } from "../coquille/window.js";
import { ecouterProgression, etatOutil, executerOutil } from "../commun/ipc.js";

// The views the page can load, by tool id; each module is loaded only when requested.
export const VUES = new Map([
  ["compress", () => import("../compress/vue.js")],
  ["annotateImage", () => import("../annotateImage/vue.js")],
  ["createCollage", () => import("../createCollage/vue.js")],
  ["cropImage", () => import("../cropImage/vue.js")],
  ["editImage", () => import("../editImage/vue.js")],
  ["frameImage", () => import("../frameImage/vue.js")],
  ["redactImage", () => import("../redactImage/vue.js")],
  ["removeMetadata", () => import("../removeMetadata/vue.js")],
  ["audioChannels", () => import("../audioChannels/vue.js")],
  ["audioToVideo", () => import("../audioToVideo/vue.js")],
  ["normalizeAudio", () => import("../normalizeAudio/vue.js")],
  ["redactAudio", () => import("../redactAudio/vue.js")],
  ["trimAudio", () => import("../trimAudio/vue.js")],
  ["changeVideoSpeed", () => import("../changeVideoSpeed/vue.js")],
  ["cropVideo", () => import("../cropVideo/vue.js")],
  ["joinVideos", () => import("../joinVideos/vue.js")],
  ["redactVideo", () => import("../redactVideo/vue.js")],
  ["splitVideo", () => import("../splitVideo/vue.js")],
  ["trimVideo", () => import("../trimVideo/vue.js")],
  ["videoSnapshots", () => import("../videoSnapshots/vue.js")],
  ["mergePDF", () => import("../mergePDF/vue.js")],
  ["organizePDF", () => import("../organizePDF/vue.js")],
]);

/** The request outside the application: "id" and every "f" of the address, or null. */
export function requeteAdresse(recherche) {
  const parametres = new URLSearchParams(recherche);
  const id = parametres.get("id");
  if (id === null) return null;
  return { id, fichiers: parametres.getAll("f"), mica: false };
}

/** Builds the context handed to a view's `monter`. */
export function creerContexte(requete, dedans) {
  const fichiers = Array.isArray(requete.fichiers) ? requete.fichiers.map(String) : [];
  // The core names a tool job's progress after the first file it was given: the window
  // follows its own runs only, not those of the other windows or of the wheel.
  let fichierSuivi = null;
  return {
    id: requete.id,
    fichiers: [...fichiers],
    executer(options, liste) {
      const cibles = liste == null ? fichiers : [...liste];
      fichierSuivi = cibles.length > 0 ? String(cibles[0]) : "";
      return executerOutil(requete.id, cibles, options);
    },
    surProgression(rappel) {
      if (!dedans) return;
      ecouterProgression((charge) => {
        if (fichierSuivi !== null && charge?.fichier === fichierSuivi) rappel(charge.fraction);
      }).catch(() => {});
    },
    fermer() {
      fenetreCourante().fermer().catch(() => {});
    },
  };
}

/** Starts the page in `racine` (the "app" container). */
export async function demarrer(racine) {
  const dedans = dansApplication();
  const requete = dedans ? await etatOutil() : requeteAdresse(globalThis.location.search);
  if (requete == null) {
    racine.textContent = "Aucun outil demandé.";
    return;
  }
  document.documentElement.classList.toggle("mica", requete.mica === true);
  const charger = VUES.get(requete.id);
  if (charger === undefined) {
    racine.textContent = `Outil inconnu : ${requete.id}`;
    return;
  }
  const { vue } = await charger();
  await vue.monter(racine, creerContexte(requete, dedans));
}

demarrer(document.getElementById("app")).catch((e) => {
  // Nothing is retried: the page stays as it is.
  console.error("outil :", e);
});
