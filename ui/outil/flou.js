// The preview of the tools' pixelated blur, drawn by the page itself: the zone of a picture or
// of the current video frame is reduced to blocks of the size the tool uses, then enlarged
// again with smoothing onto a canvas laid over the zone. Nothing here relies on the web view
// blurring what lies behind an element.

/** The block size of the tool's blur for a zone of w × h pixels: a tenth of its larger side, at least 4. */
export function blocFlou(w, h) {
  const b = Math.floor(Math.max(w, h) / 10);
  return b < 5 ? 4 : b;
}

const reduites = new WeakMap();

/**
 * Paints on `toile` the rectangle {x, y, largeur, hauteur} of `source` (an image, a video or
 * a canvas), blurred; `echelle` turns the rectangle's pixels into the source's own (a proxy
 * smaller than the file). Does nothing while the canvas has no size on screen or the source
 * has nothing to show.
 */
export function peindreFlou(toile, source, rect, echelle = 1) {
  const boite = toile.getBoundingClientRect();
  if (!(boite.width > 0 && boite.height > 0)) return;
  const W = Math.max(1, Math.round(rect.largeur));
  const H = Math.max(1, Math.round(rect.hauteur));
  const b = blocFlou(W, H);
  let reduite = reduites.get(toile);
  if (!reduite) {
    reduite = document.createElement("canvas");
    reduites.set(toile, reduite);
  }
  reduite.width = Math.max(1, Math.floor(W / b));
  reduite.height = Math.max(1, Math.floor(H / b));
  const r = reduite.getContext("2d");
  r.imageSmoothingEnabled = true;
  r.imageSmoothingQuality = "high";
  try {
    r.drawImage(source, rect.x * echelle, rect.y * echelle, rect.largeur * echelle, rect.hauteur * echelle,
      0, 0, reduite.width, reduite.height);
  } catch {
    return;
  }
  const dpr = globalThis.devicePixelRatio || 1;
  toile.width = Math.max(1, Math.round(boite.width * dpr));
  toile.height = Math.max(1, Math.round(boite.height * dpr));
  const c = toile.getContext("2d");
  c.imageSmoothingEnabled = true;
  c.imageSmoothingQuality = "high";
  c.drawImage(reduite, 0, 0, toile.width, toile.height);
}
