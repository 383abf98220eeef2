// A waveform drawn on a canvas inside a track: bars of the peaks, the range drawn in full
// colour and the rest faded. Calls no command.
import { creerElement } from "../commun/kit.js";
import { creerPiste } from "./piste.js";

const ACCENT = "#ec612c";

/**
 * Draws `pics` over `duree` on `canevas`, bars outside `plage` faded; returns the bar count. The
 * peaks are drawn against `niveau`, the file's level (by default their own largest): a quiet
 * sound fills the height as a loud one does, and silence stays a line.
 */
export function dessinerOnde(canevas, pics, duree, plage, niveau = null) {
  const largeur = canevas.clientWidth;
  const hauteur = canevas.clientHeight;
  const ratio = globalThis.devicePixelRatio || 1;
  const bl = Math.max(1, Math.round(largeur * ratio));
  const bh = Math.max(1, Math.round(hauteur * ratio));
  if (canevas.width !== bl) canevas.width = bl;
  if (canevas.height !== bh) canevas.height = bh;
  const ctx = canevas.getContext("2d");
  ctx.setTransform(bl / Math.max(1, largeur), 0, 0, bh / Math.max(1, hauteur), 0, 0);
  ctx.clearRect(0, 0, largeur, hauteur);
  const couleur = getComputedStyle(canevas).getPropertyValue("--accent").trim() || ACCENT;
  ctx.fillStyle = couleur;
  const barres = Math.max(1, Math.floor((largeur + 2) / 4));
  const p = pics.length;
  const reference = niveau ?? pics.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
  // Below the line's own threshold the file is taken as silent, not enlarged.
  const echelle = reference >= 0.001 ? 1 / reference : 1;
  for (let k = 0; k < barres; k += 1) {
    let valeur = 0;
    if (p > 0) {
      const de = Math.floor((k / barres) * p);
      const a = Math.max(de + 1, Math.floor(((k + 1) / barres) * p));
      for (let j = de; j < a && j < p; j += 1) valeur = Math.max(valeur, Math.abs(pics[j]));
      valeur = Math.min(1, valeur * echelle);
    }
    const centre = ((k + 0.5) / barres) * duree;
    const dedans = !plage || (centre >= plage.debut && centre <= plage.fin);
    ctx.globalAlpha = dedans ? 1 : 0.35;
    const x = 4 * k;
    if (valeur < 0.02) {
      ctx.fillRect(x, hauteur / 2 - 1, 2, 2);
    } else {
      const h = Math.max(2, valeur * 0.82 * hauteur);
      ctx.fillRect(x, (hauteur - h) / 2, 2, h);
    }
  }
  ctx.globalAlpha = 1;
  canevas.dataset.barres = String(barres);
  return barres;
}

/**
 * Options: `pics` (0..1), `duree`, `plage`, `pas` (default 0.01 s), `onPlage`, `onCurseur`.
 * The range is at least 0.05 s long.
 */
export function creerOnde({ pics = [], duree = 0, plage = null, pas = 0.01, onPlage, onCurseur } = {}) {
  let valeurs = [...pics];
  let niveau = null;
  let d = duree;
  const canevas = creerElement("canvas", "ui-onde-canevas");
  canevas.setAttribute("role", "img");
  canevas.setAttribute("aria-label", "Forme d'onde");
  const fond = creerElement("div", "ui-onde-fond", canevas);
  const piste = creerPiste({
    contenu: fond,
    duree,
    plage,
    pas,
    ecartMin: 0.05,
    onPlage: (p) => {
      redessiner();
      onPlage?.(p);
    },
    onCurseur,
  });
  piste.element.classList.add("ui-onde");
  const redessiner = () => dessinerOnde(canevas, valeurs, d, piste.plage(), niveau);

  new ResizeObserver(() => redessiner()).observe(canevas);
  const schema = matchMedia("(prefers-color-scheme: dark)");
  schema.addEventListener("change", () => redessiner());

  return {
    element: piste.element,
    canevas,
    plage: () => piste.plage(),
    definirPlage(p) {
      piste.definirPlage(p);
      redessiner();
    },
    definirCurseur: (t) => piste.definirCurseur(t),
    /** New peaks (and duration); `niveauFichier`, when given, is the level they are drawn against. */
    definirPics(nouveaux, nouvelleDuree, niveauFichier = null) {
      valeurs = [...nouveaux];
      niveau = niveauFichier;
      if (nouvelleDuree !== undefined) {
        d = nouvelleDuree;
        piste.definirDuree(nouvelleDuree);
      }
      redessiner();
    },
  };
}
