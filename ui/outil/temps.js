// Times of the media widgets: formatting, reading what the user typed, and range arithmetic.
// Times are seconds as numbers; a range is {debut, fin}.

export { borner } from "../commun/cadrage.js";
import { borner } from "../commun/cadrage.js";

const deux = (n) => String(n).padStart(2, "0");

/** "M:SS.CC" below one hour, "H:MM:SS.CC" from one hour on; 0 for a negative or non-finite value. */
export function formaterTemps(secondes) {
  const v = Number.isFinite(secondes) && secondes > 0 ? secondes : 0;
  const centiemes = Math.round(v * 100);
  const c = centiemes % 100;
  const totalSecondes = Math.floor(centiemes / 100);
  const s = totalSecondes % 60;
  const totalMinutes = Math.floor(totalSecondes / 60);
  const m = totalMinutes % 60;
  const h = Math.floor(totalMinutes / 60);
  if (h > 0) return `${h}:${deux(m)}:${deux(s)}.${deux(c)}`;
  return `${totalMinutes}:${deux(s)}.${deux(c)}`;
}

/** Seconds from "90", "1:30", "0:01:30", "1:02:03,5"…; null when the text is not a time. */
export function lireTemps(texte) {
  const t = String(texte ?? "").trim().replace(",", ".");
  if (!/^\d+(:\d{1,2}){0,2}(\.\d+)?$/.test(t)) return null;
  return t.split(":").reduce((total, groupe) => total * 60 + Number(groupe), 0);
}

/** round(x × n) ÷ n: with n frames a second, the nearest frame. */
export const arrondirA = (x, n) => Math.round(x * n) / n;

/** A range within [0, duree], bounds in order and at least `ecart` apart. */
export function normaliserPlage(plage, duree, ecart = 0) {
  const debut = borner(Math.min(plage.debut, plage.fin), 0, Math.max(0, duree - ecart));
  const fin = borner(Math.max(plage.debut, plage.fin), debut + ecart, duree);
  return { debut, fin };
}
