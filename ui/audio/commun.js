// Shared services of the audio views: duration, peaks, sound bounds and loudness as the core
// measures them (the page never decodes a whole file), playing parts of a file as a media element
// streams it, and small widgets.
import {
  lireInfos, nomFichier, picsAudio, sonieAudio, bornesSon, suivrePreparation, texteErreur, urlFichier,
} from "../commun/ipc.js";
import { lierFeuilles } from "../commun/feuilles.js";
import { boutonIcone, cadre, creerElement, icone } from "../commun/kit.js";
import { formaterTemps } from "../outil/temps.js";

export { formaterTemps };

/**
 * The opening of a window on one sound: the style sheets of the view `nom`, the frame titled
 * `titre` (class `classe` on `racine`) and the file of the request. {corps, pied, fichier}.
 */
export function monterVueAudio(racine, contexte, { nom, titre, classe }) {
  lierFeuilles("/audio/commun.css", `/${nom}/vue.css`);
  const { corps, pied } = cadre(racine, { titre, fermer: contexte.fermer });
  racine.classList.add(classe);
  const [fichier] = contexte.fichiers;
  return { corps, pied, fichier };
}

/**
 * The duration of `chemin` and its channel count, as the core measures them (`infos`): {duree,
 * canaux (or null when the core does not say)}. Rejects with the core's refusal, or "durée
 * inconnue" when it reads the file without finding its length: the page never decodes a whole
 * file itself, whatever its length.
 */
export async function dureeSon(chemin) {
  const infos = await lireInfos(chemin);
  const d = Number(infos?.duree);
  const c = Number(infos?.canaux);
  if (!(Number.isFinite(d) && d > 0)) throw new Error("durée inconnue");
  return { duree: d, canaux: Number.isInteger(c) && c > 0 ? c : null };
}

const listeNombres = (v) => Array.isArray(v) && v.every((x) => typeof x === "number" && Number.isFinite(x));

/**
 * `pics_audio` (400 points), of channel `canal` when given. The core's decoding of a long sound
 * reports how far it is: `surFraction` receives it, never going back (two channels of one file
 * may be read at once). Rejects with the core's refusal, or "mesure illisible" for a reply that
 * is not a list of numbers.
 */
export async function chargerPics(chemin, canal, surFraction) {
  let atteinte = 0;
  const fin = surFraction
    ? suivrePreparation(chemin, (f) => {
      if (f < atteinte) return;
      atteinte = f;
      surFraction(f);
    })
    : null;
  try {
    const reponse = await picsAudio(chemin, 400, canal ?? undefined);
    if (!listeNombres(reponse)) throw new Error("mesure illisible");
    return reponse;
  } finally {
    if (fin) (await fin)();
  }
}

/** {pics, duree} of `chemin` for a waveform, both from the core; rejects as `dureeSon` and `chargerPics` do. */
export async function ondeDuSon(chemin) {
  const [{ duree }, pics] = await Promise.all([dureeSon(chemin), chargerPics(chemin)]);
  return { pics, duree };
}

/** `sonie_audio` when it answers {integre, crete}; otherwise nothing. */
export async function chargerSonie(chemin) {
  try {
    const r = await sonieAudio(chemin);
    if (r !== null && typeof r === "object" && "integre" in r && "crete" in r) return r;
  } catch {
    // No loudness shown.
  }
  return null;
}

/** `bornes_son` when it answers {debut, fin} in numbers; rejects otherwise. */
export async function chargerBornes(chemin) {
  const r = await bornesSon(chemin);
  if (r !== null && typeof r === "object" && Number.isFinite(r.debut) && Number.isFinite(r.fin)) return r;
  throw new Error("mesure illisible");
}

/**
 * Whether the page's media element can play `chemin`: its header read (nothing more is
 * fetched), then the element let go. Resolves true or false, never rejects.
 */
export function ecoutePossible(chemin) {
  return new Promise((resoudre) => {
    const element = new Audio();
    element.preload = "metadata";
    const finir = (oui) => {
      element.onloadedmetadata = null;
      element.onerror = null;
      element.removeAttribute("src");
      element.load();
      resoudre(oui);
    };
    element.onloadedmetadata = () => finir(true);
    element.onerror = () => finir(false);
    element.src = urlFichier(chemin);
  });
}

/**
 * Plays parts of the file `chemin` as a media element streams it, so that nothing of the file is
 * held beyond what is being played, whatever its length: `jouer({debut, fin, tag, graphe})`
 * (stops any playback first; `graphe(contexte, source, debut)` gives the node between the source
 * and the output, built when the sound starts, `debut` being the file's time then), `arreter()`,
 * `enCours()` (the current tag or null). `surTemps(t)` on every frame and `surEtat(tag)`; both
 * receive null when playback ends.
 */
export function lecteurAudio(chemin, { surTemps, surEtat } = {}) {
  let courant = null;

  function arreter() {
    if (courant === null) return;
    const c = courant;
    courant = null;
    cancelAnimationFrame(c.boucle);
    c.element.onended = null;
    c.element.onerror = null;
    c.element.onplaying = null;
    c.element.pause();
    // Without its source the element gives back what it had buffered.
    c.element.removeAttribute("src");
    c.element.load();
    c.contexte?.close().catch(() => {});
    surTemps?.(null);
    surEtat?.(null);
  }

  function jouer({ debut, fin, tag, graphe } = {}) {
    arreter();
    const de = Math.max(0, debut ?? 0);
    const a = fin ?? Infinity;
    if (!(a > de)) return;
    const element = new Audio();
    element.preload = "auto";
    const c = { element, contexte: null, tag: tag ?? "lecture", boucle: 0 };
    courant = c;
    const finir = () => { if (courant === c) arreter(); };
    try {
      if (graphe) {
        c.contexte = new AudioContext();
        const source = c.contexte.createMediaElementSource(element);
        let relie = false;
        element.onplaying = () => {
          if (relie || courant !== c) return;
          relie = true;
          graphe(c.contexte, source, element.currentTime).connect(c.contexte.destination);
        };
      }
      element.onended = finir;
      element.onerror = finir;
      element.src = urlFichier(chemin);
      element.currentTime = de;
    } catch {
      finir();
      return;
    }
    surEtat?.(c.tag);
    const animer = () => {
      if (courant !== c) return;
      const t = element.currentTime;
      if (t >= a) {
        arreter();
        return;
      }
      surTemps?.(Math.max(de, t));
      c.boucle = requestAnimationFrame(animer);
    };
    c.boucle = requestAnimationFrame(animer);
    // A context that cannot run (no sound device) or a file the element cannot play ends the
    // playback cleanly.
    c.contexte?.resume().catch(finir);
    element.play().catch(finir);
  }

  return { jouer, arreter, enCours: () => courant?.tag ?? null };
}

/** An icon button "lire" with `libelle`; `definir(actif)` shows "pause" or "lire" and sets aria-pressed. */
export function boutonBascule(libelle, action) {
  const element = boutonIcone("lire", libelle, action);
  element.setAttribute("aria-pressed", "false");
  return {
    element,
    definir(actif) {
      element.replaceChildren(icone(actif ? "pause" : "lire"));
      element.setAttribute("aria-pressed", actif ? "true" : "false");
    },
  };
}

/** "", "a", "a et 1 autre", "a et 2 autres". */
export function resumerNoms(noms, nomDe = (x) => x) {
  if (noms.length === 0) return "";
  const premier = nomDe(noms[0]);
  const autres = noms.length - 1;
  if (autres === 0) return premier;
  return `${premier} et ${autres} autre${autres > 1 ? "s" : ""}`;
}

/** Caption shown where a preview is unavailable. */
export const legendeIndisponible = () =>
  creerElement("p", "ui-legende", "Aperçu indisponible pour ce fichier. Le traitement reste possible.");

/** Caption shown where the core cannot read the file, with its reason. */
export const legendeIllisible = (chemin, erreur) => {
  const raison = erreur === undefined || erreur === null ? "" : ` : ${texteErreur(erreur)}`;
  const p = creerElement("p", "ui-legende ui-legende-erreur", `Impossible de lire ${nomFichier(chemin)}${raison}`);
  p.setAttribute("role", "alert");
  return p;
};
