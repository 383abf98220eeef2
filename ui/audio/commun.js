// Shared services of the audio views: peaks, sound bounds and loudness from the core, with the
// page's own decoding when a measurement fails; playing parts of a decoded file; small widgets.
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

// The page decodes at this rate: previews, peaks and the −50 dB bounds need no more, and
// every window shares one web process.
const TAUX_DECODAGE = 22050;
// Longer files are not decoded in the page (their peaks still come from the core).
export const DUREE_MAX_DECODAGE = 30 * 60;

const tampons = new Map();

/**
 * The decoded audio of `chemin` (an AudioBuffer at 22,050 Hz), cached for the page's life with
 * its pending decode; "lecture impossible (<status>)" when the fetch fails, and a refusal for
 * a file whose known duration exceeds 30 minutes.
 */
export function decoderAudio(chemin) {
  if (!tampons.has(chemin)) {
    tampons.set(chemin, (async () => {
      const infos = await lireInfos(chemin).catch(() => null);
      const duree = Number(infos?.duree);
      if (Number.isFinite(duree) && duree > DUREE_MAX_DECODAGE) throw new Error("fichier trop long pour être décodé");
      const reponse = await fetch(urlFichier(chemin));
      if (!reponse.ok) throw new Error(`lecture impossible (${reponse.status})`);
      const donnees = await reponse.arrayBuffer();
      return new OfflineAudioContext(1, 1, TAUX_DECODAGE).decodeAudioData(donnees);
    })());
  }
  return tampons.get(chemin);
}

/**
 * The duration of `chemin` and, for a file the core knows, its channel count: `infos` when it
 * knows the duration (the core reads long files quickly), else the page's own decoding, whose
 * buffer then serves the preview too. {duree, canaux (or null), tampon (or null)}; rejects with
 * the core's reason when neither can read the file.
 */
export async function dureeSon(chemin) {
  let refus = null;
  const infos = await lireInfos(chemin).catch((e) => { refus = e; return null; });
  const d = Number(infos?.duree);
  const c = Number(infos?.canaux);
  const canaux = Number.isInteger(c) && c > 0 ? c : null;
  if (Number.isFinite(d) && d > 0) return { duree: d, canaux, tampon: null };
  try {
    const tampon = await decoderAudio(chemin);
    return { duree: tampon.duration, canaux: tampon.numberOfChannels, tampon };
  } catch (e) {
    // The core's reason says more than the page's decoder.
    throw refus ?? e;
  }
}

const listeNombres = (v) => Array.isArray(v) && v.every((x) => typeof x === "number" && Number.isFinite(x));

/** Peaks of each of `points` shares of the buffer: largest absolute sample of the channels, capped at 1. */
export function picsLocaux(tampon, points, canal) {
  const n = tampon.numberOfChannels;
  const canaux = canal === undefined || canal === null
    ? Array.from({ length: n }, (_, c) => tampon.getChannelData(c))
    : [tampon.getChannelData(Math.min(canal, n - 1))];
  const a = tampon.length / points;
  const pics = new Array(points);
  for (let i = 0; i < points; i += 1) {
    let max = 0;
    const de = Math.floor(i * a);
    const a2 = Math.floor((i + 1) * a);
    for (const donnees of canaux) for (let j = de; j < a2; j += 1) {
      const v = Math.abs(donnees[j]);
      if (v > max) max = v;
    }
    pics[i] = Math.min(1, max);
  }
  return pics;
}

/**
 * `pics_audio` (400 points), else the page's own peaks of the decoded file. The core's decoding
 * of a long sound reports how far it is: `surFraction` receives it, never going back (two
 * channels of one file may be read at once).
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
    if (listeNombres(reponse)) return reponse;
  } catch {
    // The page decodes the file itself.
  } finally {
    if (fin) (await fin)();
  }
  return picsLocaux(await decoderAudio(chemin), 400, canal);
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

const SEUIL = 10 ** (-50 / 20);

/** Span of sound (above −50 dB) of a decoded buffer within `plage` (whole file by default). */
export function bornesLocales(tampon, plage = { debut: 0, fin: tampon.duration }) {
  const taux = tampon.sampleRate;
  const canaux = Array.from({ length: tampon.numberOfChannels }, (_, c) => tampon.getChannelData(c));
  const son = (i) => canaux.some((d) => Math.abs(d[i]) > SEUIL);
  const a = Math.max(0, Math.floor(plage.debut * taux));
  const o = Math.min(tampon.length, Math.ceil(plage.fin * taux));
  let s = -1;
  for (let i = a; i < o; i += 1) if (son(i)) { s = i; break; }
  if (s < 0) return { debut: plage.debut, fin: plage.fin };
  let c = s;
  for (let i = o - 1; i > s; i -= 1) if (son(i)) { c = i; break; }
  return { debut: s / taux, fin: (c + 1) / taux };
}

/** `bornes_son`, else the page's own bounds of the decoded file. */
export async function chargerBornes(chemin) {
  try {
    const r = await bornesSon(chemin);
    if (r !== null && typeof r === "object" && Number.isFinite(r.debut) && Number.isFinite(r.fin)) return r;
  } catch {
    // The page decodes the file itself.
  }
  return bornesLocales(await decoderAudio(chemin));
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

/** Caption shown where neither the page nor the core can read the file, with the reason. */
export const legendeIllisible = (chemin, erreur) => {
  const raison = erreur === undefined || erreur === null ? "" : ` : ${texteErreur(erreur)}`;
  const p = creerElement("p", "ui-legende ui-legende-erreur", `Impossible de lire ${nomFichier(chemin)}${raison}`);
  p.setAttribute("role", "alert");
  return p;
};
