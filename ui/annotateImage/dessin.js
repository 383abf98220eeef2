// The annotations' geometry and painting, in picture pixels: stroke widths, arrow heads, text
// and bubble boxes, hit tests, copies and moves, and the painting of the whole list (on the
// view's layer, or on a layer at the photo's natural size sent to the core).
export const POLICE = '"Segoe UI Variable Text", "Segoe UI", sans-serif';
export const police = (taille) => `600 ${taille}px ${POLICE}`;

/** The base stroke width for a w by h picture (2 before it is known). */
export function baseTrait(w, h) {
  if (!w || !h) return 2;
  return Math.max(2, Math.max(w, h) / 220);
}

/** The next marker's number: one more than the markers present. */
export function prochainNumero(annotations) {
  return annotations.filter((a) => a.type === "numero").length + 1;
}

/** The arrow's line end and head triangle. */
export function teteFleche(a, b, O) {
  const t = Math.atan2(b.y - a.y, b.x - a.x);
  const k = 4.5 * O;
  return {
    fin: { x: b.x - 0.6 * k * Math.cos(t), y: b.y - 0.6 * k * Math.sin(t) },
    triangle: [
      { x: b.x, y: b.y },
      { x: b.x - k * Math.cos(t - 0.45), y: b.y - k * Math.sin(t - 0.45) },
      { x: b.x - k * Math.cos(t + 0.45), y: b.y - k * Math.sin(t + 0.45) },
    ],
  };
}

/** A text's box for a measured width. */
export function boiteTexte(ann, O, largeurTexte) {
  const t = 7 * O;
  const pad = ann.bulle ? 2.5 * O : 0;
  return { x: ann.p.x - pad, y: ann.p.y - 0.85 * t - pad, largeur: largeurTexte + 2 * pad, hauteur: 1.15 * t + 2 * pad };
}

/** The bubble's tail under its box. */
export function queueBulle(boite, O) {
  const bas = boite.y + boite.hauteur;
  return [
    { x: boite.x + 3 * O, y: bas - 0.5 },
    { x: boite.x + 3 * O, y: bas + 3 * O },
    { x: boite.x + 7 * O, y: bas - 0.5 },
  ];
}

const boite = (points, marge) => {
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const x = Math.min(...xs) - marge;
  const y = Math.min(...ys) - marge;
  return { x, y, largeur: Math.max(...xs) + marge - x, hauteur: Math.max(...ys) + marge - y };
};

/** Bounds of an annotation; `mesurer(texte, taille)` gives a text's width. */
export function bornes(ann, O, mesurer) {
  switch (ann.type) {
    case "dessin": return boite(ann.points, O);
    case "surligneur": return boite(ann.points, 3 * O);
    case "fleche": return boite([ann.a, ann.b], 3 * O);
    case "numero": return boite([ann.p], 5 * O);
    case "loupe": return boite([ann.c], ann.r);
    case "texte": return boiteTexte(ann, O, mesurer(ann.texte, 7 * O));
    default: return boite([ann.a, ann.b], O);
  }
}

export const distance = (p, q) => Math.hypot(p.x - q.x, p.y - q.y);
function distanceSegment(q, a, b) {
  const l2 = (b.x - a.x) ** 2 + (b.y - a.y) ** 2;
  if (l2 === 0) return distance(q, a);
  const t = Math.max(0, Math.min(1, ((q.x - a.x) * (b.x - a.x) + (q.y - a.y) * (b.y - a.y)) / l2));
  return distance(q, { x: a.x + t * (b.x - a.x), y: a.y + t * (b.y - a.y) });
}

/** True when q touches the annotation, with the tolerance e in picture pixels. */
export function toucher(ann, q, O, e, mesurer) {
  switch (ann.type) {
    case "fleche": return distanceSegment(q, ann.a, ann.b) <= O + e;
    case "dessin":
    case "surligneur": {
      const demi = (ann.type === "surligneur" ? 6 * O : O) / 2 + e;
      const pts = ann.points;
      if (pts.some((p) => distance(q, p) <= demi)) return true;
      for (let i = 1; i < pts.length; i += 1) if (distanceSegment(q, pts[i - 1], pts[i]) <= demi) return true;
      return false;
    }
    case "numero": return distance(q, ann.p) <= 5 * O + e;
    case "loupe": return distance(q, ann.c) <= ann.r + e;
    default: {
      const b = bornes(ann, O, mesurer);
      return q.x >= b.x - e && q.x <= b.x + b.largeur + e && q.y >= b.y - e && q.y <= b.y + b.hauteur + e;
    }
  }
}

/** A deep copy of the list (pasted pictures shared: they never change). */
export function copier(annotations) {
  return annotations.map((a) => {
    const c = { ...a };
    for (const cle of ["a", "b", "p", "c"]) if (a[cle]) c[cle] = { ...a[cle] };
    if (a.points) c.points = a.points.map((p) => ({ ...p }));
    return c;
  });
}

/** Moves an annotation (from its copy `depart`) by (dx, dy). */
export function deplacer(ann, depart, dx, dy) {
  for (const cle of ["a", "b", "p", "c"]) if (depart[cle]) ann[cle] = { x: depart[cle].x + dx, y: depart[cle].y + dy };
  if (depart.points) ann.points = depart.points.map((p) => ({ x: p.x + dx, y: p.y + dy }));
}

/** Fills the triangle of three points. */
function remplirTriangle(ctx, [a, b, c]) {
  ctx.beginPath();
  ctx.moveTo(a.x, a.y);
  ctx.lineTo(b.x, b.y);
  ctx.lineTo(c.x, c.y);
  ctx.closePath();
  ctx.fill();
}

function trait(ctx, points) {
  ctx.beginPath();
  ctx.moveTo(points[0].x, points[0].y);
  for (const p of points.slice(1)) ctx.lineTo(p.x, p.y);
  ctx.stroke();
}

/** Paints the annotations in picture pixels on a context already scaled. */
export function peindre(ctx, annotations, O, photo) {
  for (const ann of annotations) {
    ctx.save();
    ctx.lineCap = "round";
    ctx.lineJoin = "round";
    ctx.strokeStyle = ann.couleur ?? "#000";
    ctx.fillStyle = ann.couleur ?? "#000";
    ctx.lineWidth = O;
    switch (ann.type) {
      case "fleche": {
        const { fin, triangle } = teteFleche(ann.a, ann.b, O);
        trait(ctx, [ann.a, fin]);
        remplirTriangle(ctx, triangle);
        break;
      }
      case "dessin":
      case "surligneur": {
        const largeur = ann.type === "surligneur" ? 6 * O : O;
        if (ann.type === "surligneur") {
          ctx.globalAlpha = 0.38;
          ctx.lineCap = "butt";
        }
        ctx.lineWidth = largeur;
        if (ann.points.length === 1) {
          ctx.beginPath();
          ctx.arc(ann.points[0].x, ann.points[0].y, largeur / 2, 0, 2 * Math.PI);
          ctx.fill();
        } else {
          trait(ctx, ann.points);
        }
        break;
      }
      case "rectangle":
      case "ellipse": {
        const x = Math.min(ann.a.x, ann.b.x);
        const y = Math.min(ann.a.y, ann.b.y);
        const l = Math.abs(ann.b.x - ann.a.x);
        const h = Math.abs(ann.b.y - ann.a.y);
        ctx.beginPath();
        if (ann.type === "rectangle") ctx.rect(x, y, l, h);
        else ctx.ellipse(x + l / 2, y + h / 2, l / 2, h / 2, 0, 0, 2 * Math.PI);
        ctx.stroke();
        break;
      }
      case "texte": {
        const t = 7 * O;
        ctx.font = police(t);
        ctx.textBaseline = "alphabetic";
        const b = boiteTexte(ann, O, ctx.measureText(ann.texte).width);
        if (ann.bulle) {
          ctx.beginPath();
          if (ctx.roundRect) ctx.roundRect(b.x, b.y, b.largeur, b.hauteur, 2 * O);
          else ctx.rect(b.x, b.y, b.largeur, b.hauteur);
          ctx.fill();
          remplirTriangle(ctx, queueBulle(b, O));
          ctx.fillStyle = "#ffffff";
          ctx.fillText(ann.texte, ann.p.x, ann.p.y);
        } else {
          ctx.save();
          ctx.globalAlpha = 0.9;
          ctx.strokeStyle = "#ffffff";
          ctx.lineWidth = 0.7 * O;
          ctx.strokeText(ann.texte, ann.p.x, ann.p.y);
          ctx.restore();
          ctx.fillText(ann.texte, ann.p.x, ann.p.y);
        }
        break;
      }
      case "numero": {
        ctx.beginPath();
        ctx.arc(ann.p.x, ann.p.y, 5 * O, 0, 2 * Math.PI);
        ctx.fill();
        ctx.strokeStyle = "#ffffff";
        ctx.lineWidth = 0.6 * O;
        ctx.stroke();
        ctx.fillStyle = "#ffffff";
        ctx.font = police(6 * O);
        ctx.textAlign = "center";
        ctx.textBaseline = "middle";
        ctx.fillText(String(ann.n), ann.p.x, ann.p.y + 0.3 * O);
        break;
      }
      case "loupe": {
        const { c, r } = ann;
        ctx.save();
        ctx.beginPath();
        ctx.arc(c.x, c.y, r, 0, 2 * Math.PI);
        ctx.clip();
        if (photo) ctx.drawImage(photo, c.x - r / 2, c.y - r / 2, r, r, c.x - r, c.y - r, 2 * r, 2 * r);
        ctx.restore();
        ctx.beginPath();
        ctx.arc(c.x, c.y, r, 0, 2 * Math.PI);
        ctx.strokeStyle = "#ffffff";
        ctx.lineWidth = 1.2 * O;
        ctx.shadowColor = "rgba(0, 0, 0, 0.35)";
        ctx.shadowBlur = 3 * O;
        ctx.stroke();
        break;
      }
      case "image": {
        const x = Math.min(ann.a.x, ann.b.x);
        const y = Math.min(ann.a.y, ann.b.y);
        ctx.drawImage(ann.image, x, y, Math.abs(ann.b.x - ann.a.x), Math.abs(ann.b.y - ann.a.y));
        break;
      }
      default:
    }
    ctx.restore();
  }
}

/** The layer of the whole list at the photo's natural size, as a PNG data URL. */
export function exporterCalque(annotations, photo) {
  const w = photo.naturalWidth;
  const h = photo.naturalHeight;
  const toile = document.createElement("canvas");
  toile.width = w;
  toile.height = h;
  peindre(toile.getContext("2d"), annotations, baseTrait(w, h), photo);
  return toile.toDataURL("image/png");
}
