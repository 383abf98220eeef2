// Geometry of the wheel, without the DOM: sector angles, petal outlines, label and icon
// places, and the hit test the wheel thread applies to the cursor (used here by the preview).
// Coordinates are those of the 272-unit SVG: origin at the centre, y downwards.

export const RAYON_INTERIEUR = 48.64;
export const RAYON_EXTERIEUR = 119.52;
export const RAYON_DROIT = 99.36;
export const RAYON_LIBELLE = 84.5312;

// Three decimals; a value that rounds to zero is written without its sign.
function fixe3(v) {
  const texte = v.toFixed(3);
  return texte === "-0.000" ? "0.000" : texte;
}

/** Centre angle of sector i of n (radians, y upwards): clockwise from the top, or from the left for three. */
export function angleCentre(i, n) {
  const a0 = n === 3 ? Math.PI : Math.PI / 2;
  return a0 - (2 * Math.PI * i) / n;
}

/** Point at radius r and angle a as "x y", each with three decimals (SVG y downwards). */
export function point(r, a) {
  return `${fixe3(r * Math.cos(a))} ${fixe3(-r * Math.sin(a))}`;
}

/** Half-gap at radius r: two units on each side of every boundary. */
function demiEcart(r) {
  return Math.asin(Math.min(0.95, 2 / Math.max(r, 2.01)));
}

/** SVG path of the petal of sector i of n. */
export function cheminPetale(i, n) {
  const c = angleCentre(i, n);
  const gauche = (r) => c + Math.PI / n - demiEcart(r);
  const droite = (r) => c - Math.PI / n + demiEcart(r);
  const ri = RAYON_INTERIEUR;
  const re = RAYON_EXTERIEUR;
  const wo = gauche(re) - droite(re);
  const wi = gauche(ri) - droite(ri);
  const lo = Math.min(0.15, 0.24 * wo);
  const li = Math.min(0.18, 0.18 * wi);
  const f = ri / Math.cos(li) + ri * Math.tan(li);
  const arcExterieur = wo - 2 * lo > Math.PI ? 1 : 0;
  const arcInterieur = wi - 2 * li > Math.PI ? 1 : 0;
  const coin = ri / Math.cos(li);
  return [
    `M${point(f, gauche(f))}`,
    `L${point(RAYON_DROIT, gauche(RAYON_DROIT))}`,
    `Q${point(re, gauche(re))} ${point(re, gauche(re) - lo)}`,
    `A${re} ${re} 0 ${arcExterieur} 1 ${point(re, droite(re) + lo)}`,
    `Q${point(re, droite(re))} ${point(RAYON_DROIT, droite(RAYON_DROIT))}`,
    `L${point(f, droite(f))}`,
    `Q${point(coin, droite(ri))} ${point(ri, droite(ri) + li)}`,
    `A${ri} ${ri} 0 ${arcInterieur} 0 ${point(ri, gauche(ri) - li)}`,
    `Q${point(coin, gauche(ri))} ${point(f, gauche(f))}`,
    "Z",
  ].join("");
}

/**
 * Whether the point (x, y), SVG coordinates, lies within petal i of n, at least `marge` units
 * from its outline (its rounded outer corners taken as square).
 */
export function dansPetale(i, n, x, y, marge = 0) {
  const r = Math.hypot(x, y);
  if (r < RAYON_INTERIEUR + marge || r > RAYON_EXTERIEUR - marge) return false;
  if (n <= 1) return true;
  // The angle from the centre angle, y upwards, in (-pi, pi].
  let d = Math.atan2(-y, x) - angleCentre(i, n);
  d = Math.atan2(Math.sin(d), Math.cos(d));
  return Math.abs(d) <= Math.PI / n - demiEcart(r) - marge / r;
}

/** Label point of sector i of n: {x, y} at the label radius on its centre angle. */
export function pointLibelle(i, n) {
  const a = angleCentre(i, n);
  return { x: RAYON_LIBELLE * Math.cos(a), y: -RAYON_LIBELLE * Math.sin(a) };
}

/**
 * Index of the sector under (x, y), window coordinates in physical pixels of a wheel of
 * `diametre` logical units at `echelle`, or null: the rule of the wheel thread (inside the
 * ring, and at least two units away from every boundary).
 */
export function secteurSous(n, x, y, { echelle = 1, diametre = 300 } = {}) {
  if (!(n > 0)) return null;
  const dx = x / echelle - diametre / 2;
  const dy = y / echelle - diametre / 2;
  const r = Math.hypot(dx, dy);
  if (r > RAYON_EXTERIEUR || r < RAYON_INTERIEUR) return null;
  const a0 = n === 3 ? Math.PI : Math.PI / 2;
  const theta = Math.atan2(-dy, dx);
  const pas = (2 * Math.PI) / n;
  let w = (a0 - theta) % (2 * Math.PI);
  if (w < 0) w += 2 * Math.PI;
  const i = Math.round(w / pas) % n;
  const centre = a0 - i * pas;
  const delta = Math.atan2(Math.sin(theta - centre), Math.cos(theta - centre));
  return Math.abs(delta) <= Math.PI / n - Math.asin(2 / r) ? i : null;
}
