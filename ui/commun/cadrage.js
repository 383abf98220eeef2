// Geometry of crop boxes and editable rectangles: {x, y, largeur, hauteur} in source pixels,
// kept inside a picture {largeur, hauteur}. Two ways of pulling a handle: by a movement
// (deplacerRect, the video boxes) and to a point (tirerPoignee, the image frames).
// @ts-check

/**
 * @typedef {{x: number, y: number, largeur: number, hauteur: number}} Rect
 * @typedef {{largeur: number, hauteur: number}} Taille
 */

/** min(max, max(min, x)).
 * @param {number} x @param {number} min @param {number} max */
export const borner = (x, min, max) => Math.min(max, Math.max(min, x));

/** The largest rectangle of `ratio` (width ÷ height) centred in the picture. */
export function rectangleCentre(image, ratio) {
  let largeur = image.largeur;
  let hauteur = largeur / ratio;
  if (hauteur > image.hauteur) {
    hauteur = image.hauteur;
    largeur = hauteur * ratio;
  }
  return { x: (image.largeur - largeur) / 2, y: (image.hauteur - hauteur) / 2, largeur, hauteur };
}

/** Whole pixels within the picture, at least 1 by 1. */
export function arrondirRect(rect, image) {
  const x = borner(Math.round(rect.x), 0, image.largeur - 1);
  const y = borner(Math.round(rect.y), 0, image.hauteur - 1);
  return {
    x,
    y,
    largeur: borner(Math.round(rect.largeur), 1, image.largeur - x),
    hauteur: borner(Math.round(rect.hauteur), 1, image.hauteur - y),
  };
}

/** Size limited to [minimum, picture], then the position within the picture. */
export function bornerRect(rect, image, minimum = 1) {
  const largeur = borner(rect.largeur, minimum, image.largeur);
  const hauteur = borner(rect.hauteur, minimum, image.hauteur);
  return {
    x: borner(rect.x, 0, image.largeur - largeur),
    y: borner(rect.y, 0, image.hauteur - hauteur),
    largeur,
    hauteur,
  };
}

/** Sets "largeur" or "hauteur" to `valeur` (the other side following `ratio`), keeping the centre. */
export function redimensionner(rect, cote, valeur, image, ratio) {
  let largeur = rect.largeur;
  let hauteur = rect.hauteur;
  if (cote === "largeur") largeur = valeur;
  else hauteur = valeur;
  if (ratio) {
    if (cote === "largeur") hauteur = largeur / ratio;
    else largeur = hauteur * ratio;
    const k = Math.min(1, image.largeur / largeur, image.hauteur / hauteur);
    largeur *= k;
    hauteur *= k;
  }
  const cx = rect.x + rect.largeur / 2;
  const cy = rect.y + rect.hauteur / 2;
  return bornerRect({ x: cx - largeur / 2, y: cy - hauteur / 2, largeur, hauteur }, image);
}

/** Moves the `poignee` ("nw" … "w", or "centre") of `rect` by (dx, dy) source pixels. */
export function deplacerRect(rect, poignee, dx, dy, image, ratio, minimum = 8) {
  if (poignee === "centre") return bornerRect({ ...rect, x: rect.x + dx, y: rect.y + dy }, image, minimum);
  const ouest = poignee.includes("w");
  const est = poignee.includes("e");
  const nord = poignee.includes("n");
  const sud = poignee.includes("s");
  const droite = rect.x + rect.largeur;
  const bas = rect.y + rect.hauteur;
  if (!ratio) {
    let { x, y, largeur, hauteur } = rect;
    if (ouest) {
      x = borner(rect.x + dx, 0, droite - minimum);
      largeur = droite - x;
    }
    if (est) largeur = borner(rect.largeur + dx, minimum, image.largeur - rect.x);
    if (nord) {
      y = borner(rect.y + dy, 0, bas - minimum);
      hauteur = bas - y;
    }
    if (sud) hauteur = borner(rect.hauteur + dy, minimum, image.hauteur - rect.y);
    return { x, y, largeur, hauteur };
  }
  const horizontal = ouest || est;
  const vertical = nord || sud;
  const cx = rect.x + rect.largeur / 2;
  const cy = rect.y + rect.hauteur / 2;
  const placeX = ouest ? droite : est ? image.largeur - rect.x : 2 * Math.min(cx, image.largeur - cx);
  const placeY = nord ? bas : sud ? image.hauteur - rect.y : 2 * Math.min(cy, image.hauteur - cy);
  const candidatL = horizontal ? rect.largeur + (ouest ? -dx : dx) : null;
  const candidatH = vertical ? rect.hauteur + (nord ? -dy : dy) : null;
  let largeur;
  if (candidatH === null || (candidatL !== null
    && Math.abs(candidatL - rect.largeur) / rect.largeur >= Math.abs(candidatH - rect.hauteur) / rect.hauteur)) {
    largeur = candidatL;
  } else {
    largeur = candidatH * ratio;
  }
  largeur = Math.min(largeur, placeX, placeY * ratio);
  largeur = Math.max(largeur, minimum, minimum * ratio);
  const hauteur = largeur / ratio;
  const x = ouest ? droite - largeur : est ? rect.x : cx - largeur / 2;
  const y = nord ? bas - hauteur : sud ? rect.y : cy - hauteur / 2;
  return { x, y, largeur, hauteur };
}

/**
 * A rectangle at least 4 by 4 pixels, inside a w by h image.
 * @param {Rect} r @param {number} w @param {number} h @returns {Rect}
 */
export const bornerCadre = (r, w, h) => bornerRect(r, { largeur: w, hauteur: h }, 4);

/**
 * The rectangle after dragging `poignee` ("nw", "n"... "w") to (px, py) in image pixels, from
 * the rectangle `depart` as it was at the press, in a w by h image, keeping `ratio` if given.
 */
export function tirerPoignee(poignee, px, py, depart, w, h, ratio) {
  let gauche = depart.x;
  let haut = depart.y;
  let droite = depart.x + depart.largeur;
  let bas = depart.y + depart.hauteur;
  const O = poignee.includes("w");
  const E = poignee.includes("e");
  const N = poignee.includes("n");
  const S = poignee.includes("s");
  if (O) gauche = Math.min(Math.max(0, px), droite - 4);
  if (E) droite = Math.max(Math.min(w, px), gauche + 4);
  if (N) haut = Math.min(Math.max(0, py), bas - 4);
  if (S) bas = Math.max(Math.min(h, py), haut + 4);
  if (!ratio) return { x: gauche, y: haut, largeur: droite - gauche, hauteur: bas - haut };

  let largeur = droite - gauche;
  let hauteur = bas - haut;
  const horizontal = O || E;
  const vertical = N || S;
  if (vertical && !horizontal) largeur = hauteur * ratio;
  else if (horizontal && !vertical) hauteur = largeur / ratio;
  else if (largeur / hauteur > ratio) largeur = hauteur * ratio;
  else hauteur = largeur / ratio;

  const ancreX = O ? droite : E ? gauche : (gauche + droite) / 2;
  const ancreY = N ? bas : S ? haut : (haut + bas) / 2;
  const placeX = O ? ancreX : E ? w - ancreX : 2 * Math.min(ancreX, w - ancreX);
  const placeY = N ? ancreY : S ? h - ancreY : 2 * Math.min(ancreY, h - ancreY);
  const c = Math.min(1, placeX / largeur, placeY / hauteur);
  largeur *= c;
  hauteur *= c;
  return {
    x: O ? ancreX - largeur : E ? ancreX : ancreX - largeur / 2,
    y: N ? ancreY - hauteur : S ? ancreY : ancreY - hauteur / 2,
    largeur,
    hauteur,
  };
}
