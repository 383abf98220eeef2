// The annotation editor: arrows, drawing, text and bubbles, shapes, highlighter, numbered
// markers, loupes and pasted pictures over the photo, each movable and deletable, with undo. The
// layer is painted at the photo's natural size and sent as a PNG data URL.
import { barreAction, bouton, cadre, creerElement, legende, segment } from "../commun/kit.js";
import { lierFeuilles } from "../commun/feuilles.js";
import {
  boutonIconeImage, chargerImage, choisirImage, creerCouleur, creerScene, creerTexte, icone, lireUrlDonnees,
  signalerIllisible,
} from "../images/commun.js";

lierFeuilles(new URL("./vue.css", import.meta.url));

export const OUTILS = Object.freeze([
  { id: "fleche", nom: "Flèche", aide: "Glissez de la queue vers la pointe de la flèche.", icone: "fleche" },
  { id: "dessin", nom: "Dessin", aide: "Dessinez à main levée.", icone: "dessin" },
  { id: "texte", nom: "Texte", aide: "Cliquez pour écrire, Entrée pour valider.", icone: "texte" },
  { id: "rectangle", nom: "Rectangle", aide: "Glissez pour tracer un rectangle.", icone: "rectangle" },
  { id: "ellipse", nom: "Ellipse", aide: "Glissez pour tracer une ellipse.", icone: "ellipse" },
  { id: "surligneur", nom: "Surligneur", aide: "Surlignez à main levée.", icone: "surligneur" },
  { id: "numero", nom: "Étiquette numérotée", aide: "Cliquez pour poser l'étiquette suivante.", icone: "numero" },
  { id: "loupe", nom: "Loupe", aide: "Glissez depuis le centre pour régler la taille de la loupe.", icone: "loupe" },
  { id: "image", nom: "Image", aide: "Choisissez une image, puis glissez-la où vous voulez.", icone: "imageAjout" },
]);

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

const distance = (p, q) => Math.hypot(p.x - q.x, p.y - q.y);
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
function deplacer(ann, depart, dx, dy) {
  for (const cle of ["a", "b", "p", "c"]) if (depart[cle]) ann[cle] = { x: depart[cle].x + dx, y: depart[cle].y + dy };
  if (depart.points) ann.points = depart.points.map((p) => ({ x: p.x + dx, y: p.y + dy }));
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
        ctx.beginPath();
        ctx.moveTo(triangle[0].x, triangle[0].y);
        ctx.lineTo(triangle[1].x, triangle[1].y);
        ctx.lineTo(triangle[2].x, triangle[2].y);
        ctx.closePath();
        ctx.fill();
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
          const q = queueBulle(b, O);
          ctx.beginPath();
          ctx.moveTo(q[0].x, q[0].y);
          ctx.lineTo(q[1].x, q[1].y);
          ctx.lineTo(q[2].x, q[2].y);
          ctx.closePath();
          ctx.fill();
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

export const vue = {
  async monter(racine, contexte) {
    const { corps, pied } = cadre(racine, { titre: "Annoter la photo", fermer: contexte.fermer });
    const [premier = ""] = contexte.fichiers;
    const scene = creerScene(premier, { sombre: true });
    scene.element.classList.add("ann-scene");
    const calque = creerElement("canvas", "ann-calque");
    calque.tabIndex = 0;
    calque.setAttribute("aria-label", "Annotations");
    scene.plateau.append(calque);

    let annotations = [];
    let selection = null;
    const pile = [];
    let outil = "fleche";
    let O = 2;
    let couleurCourante = "#e8403a";
    let champ = null;

    const mesureur = document.createElement("canvas").getContext("2d");
    const mesurer = (texte, taille) => {
      mesureur.font = police(taille);
      return mesureur.measureText(texte).width;
    };

    const annuler = boutonIconeImage("annuler", "Annuler", () => defaire());
    annuler.title = "Annuler (Ctrl+Z)";
    const supprimer = boutonIconeImage("supprimer", "Supprimer l'annotation", () => supprimerSelection());
    supprimer.title = "Supprimer l'annotation (Suppr)";
    const reinitialiser = bouton("Réinitialiser", () => {
      if (annotations.length === 0) return;
      pousser();
      annotations = [];
      selection = null;
      maj();
    });

    function pousser() { pile.push(copier(annotations)); }
    function maj() {
      annuler.disabled = pile.length === 0;
      supprimer.disabled = selection === null;
      reinitialiser.disabled = annotations.length === 0;
      peindreCalque();
    }
    function defaire() {
      if (pile.length === 0) return;
      annotations = pile.pop();
      selection = null;
      maj();
    }
    function supprimerSelection() {
      if (selection === null) return;
      pousser();
      annotations = annotations.filter((a) => a !== selection);
      selection = null;
      maj();
    }
    function peindreCalque() {
      const { l: w } = scene.naturel();
      const largeur = Math.max(1, Math.round(scene.plateau.clientWidth * (globalThis.devicePixelRatio || 1)));
      const hauteur = Math.max(1, Math.round(scene.plateau.clientHeight * (globalThis.devicePixelRatio || 1)));
      if (calque.width !== largeur) calque.width = largeur;
      if (calque.height !== hauteur) calque.height = hauteur;
      const ctx = calque.getContext("2d");
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, largeur, hauteur);
      if (!w) return;
      const e = largeur / w;
      ctx.setTransform(e, 0, 0, e, 0, 0);
      peindre(ctx, annotations, O, scene.image);
      if (selection) {
        const b = bornes(selection, O, mesurer);
        ctx.save();
        ctx.setLineDash([2 * O, 1.5 * O]);
        ctx.lineWidth = 0.5 * O;
        ctx.strokeStyle = "#ec612c";
        ctx.strokeRect(b.x - 2 * O, b.y - 2 * O, b.largeur + 4 * O, b.hauteur + 4 * O);
        ctx.restore();
      }
    }

    // Tools.
    const aideOutil = legende("");
    const formeTexte = segment({
      libelle: "Forme du texte",
      options: [{ valeur: "texte", libelle: "Texte" }, { valeur: "bulle", libelle: "Bulle" }],
      valeur: "texte",
    });
    const boutonsOutils = OUTILS.map((o) => {
      const b = creerElement("button", "ann-outil", icone(o.icone));
      b.type = "button";
      b.setAttribute("aria-label", o.nom);
      b.title = o.nom;
      b.dataset.outil = o.id;
      b.addEventListener("click", () => choisirOutil(o.id));
      return b;
    });
    function choisirOutil(id) {
      outil = id;
      for (const b of boutonsOutils) b.setAttribute("aria-pressed", String(b.dataset.outil === id));
      aideOutil.textContent = `${OUTILS.find((o) => o.id === id).aide} Glissez une annotation pour la déplacer.`;
      formeTexte.element.hidden = id !== "texte";
      if (id === "image") collerImage();
    }
    async function collerImage() {
      const fichier = await choisirImage();
      if (!fichier) return;
      let img;
      try {
        img = await chargerImage(await lireUrlDonnees(fichier));
      } catch {
        return;
      }
      const { l: w, h } = scene.naturel();
      if (!w) return;
      const largeur = w * 0.35;
      const hauteur = (largeur * img.naturalHeight) / img.naturalWidth;
      const a = { x: (w - largeur) / 2, y: (h - hauteur) / 2 };
      pousser();
      const ann = { type: "image", a, b: { x: a.x + largeur, y: a.y + hauteur }, image: img };
      annotations.push(ann);
      selection = ann;
      maj();
    }

    const couleur = creerCouleur({
      valeur: couleurCourante,
      libelle: "Couleur des annotations",
      onChange: (c) => {
        couleurCourante = c;
        if (selection && "couleur" in selection) {
          pousser();
          selection.couleur = c;
          maj();
        }
      },
    });

    // The text field.
    function fermerChamp(confirmer) {
      if (!champ) return;
      const { entree, p } = champ;
      champ = null;
      entree.remove();
      const texte = entree.value.trim();
      if (confirmer && texte !== "") {
        pousser();
        const ann = { type: "texte", p, texte, couleur: couleurCourante, bulle: formeTexte.valeur() === "bulle" };
        annotations.push(ann);
        selection = ann;
      }
      maj();
    }
    function ouvrirChamp(p) {
      const e = scene.echelle();
      const t = 7 * O;
      const entree = creerTexte({ libelle: "Texte de l'annotation" });
      entree.classList.add("ann-champ");
      Object.assign(entree.style, {
        left: `${p.x * e}px`, top: `${(p.y - 0.85 * t) * e}px`, fontSize: `${t * e}px`, color: couleurCourante,
      });
      champ = { entree, p };
      entree.addEventListener("keydown", (ev) => {
        if (ev.key === "Enter") {
          ev.preventDefault();
          fermerChamp(true);
        } else if (ev.key === "Escape") {
          ev.preventDefault();
          fermerChamp(false);
        }
      });
      entree.addEventListener("blur", () => fermerChamp(true));
      scene.plateau.append(entree);
      entree.focus();
    }

    // Pointer on the layer.
    let geste = null;
    calque.addEventListener("pointerdown", (ev) => {
      if (ev.button !== 0 || !scene.naturel().l) return;
      ev.preventDefault();
      // A press outside the open text field confirms it, and does nothing else.
      if (champ) {
        fermerChamp(true);
        return;
      }
      calque.focus({ preventScroll: true });
      calque.setPointerCapture?.(ev.pointerId);
      const q = scene.versImage(ev.clientX, ev.clientY);
      const e = 6 / scene.echelle();
      const touchee = [...annotations].reverse().find((a) => toucher(a, q, O, e, mesurer));
      if (touchee) {
        pousser();
        selection = touchee;
        geste = { mode: "deplacer", ann: touchee, depart: q, copie: copier([touchee])[0] };
        maj();
        return;
      }
      const couleurNouvelle = couleurCourante;
      switch (outil) {
        case "texte":
          ouvrirChamp(q);
          return;
        case "numero": {
          pousser();
          const ann = { type: "numero", p: q, n: prochainNumero(annotations), couleur: couleurNouvelle };
          annotations.push(ann);
          selection = ann;
          break;
        }
        case "dessin":
        case "surligneur": {
          pousser();
          const ann = { type: outil, points: [q], couleur: couleurNouvelle };
          annotations.push(ann);
          selection = null;
          geste = { mode: "trait", ann };
          break;
        }
        case "loupe": {
          pousser();
          const ann = { type: "loupe", c: q, r: 8 * O };
          annotations.push(ann);
          selection = ann;
          geste = { mode: "loupe", ann };
          break;
        }
        case "fleche":
        case "rectangle":
        case "ellipse": {
          pousser();
          const ann = { type: outil, a: q, b: { ...q }, couleur: couleurNouvelle };
          annotations.push(ann);
          selection = ann;
          geste = { mode: "forme", ann };
          break;
        }
        default:
          selection = null;
      }
      maj();
    });
    calque.addEventListener("pointermove", (ev) => {
      if (!geste) return;
      const q = scene.versImage(ev.clientX, ev.clientY);
      if (geste.mode === "deplacer") deplacer(geste.ann, geste.copie, q.x - geste.depart.x, q.y - geste.depart.y);
      else if (geste.mode === "trait") geste.ann.points.push(q);
      else if (geste.mode === "loupe") geste.ann.r = Math.max(4 * O, distance(geste.ann.c, q));
      else if (geste.mode === "forme") geste.ann.b = q;
      peindreCalque();
    });
    const finGeste = () => {
      if (!geste) return;
      const g = geste;
      geste = null;
      if (g.mode === "forme" && distance(g.ann.a, g.ann.b) < 2 * O) {
        annotations = annotations.filter((a) => a !== g.ann);
        pile.pop();
        selection = null;
      }
      maj();
    };
    calque.addEventListener("pointerup", finGeste);
    calque.addEventListener("pointercancel", finGeste);
    calque.addEventListener("keydown", (ev) => {
      if (ev.key === "Delete" || ev.key === "Backspace") {
        ev.preventDefault();
        supprimerSelection();
      }
    });
    document.addEventListener("keydown", (ev) => {
      if (!(ev.ctrlKey && (ev.key === "z" || ev.key === "Z"))) return;
      if (ev.target instanceof Element && ev.target.matches("input, textarea, select")) return;
      ev.preventDefault();
      defaire();
    });

    corps.append(
      scene.element,
      creerElement("div", "ann-outils", ...boutonsOutils),
      creerElement("div", "ann-ligne", couleur.element, formeTexte.element, creerElement("span", "ann-espace"), annuler, supprimer),
      aideOutil,
    );
    const barre = barreAction(contexte, {
      libelle: "Enregistrer une copie annotée",
      secondaires: [reinitialiser],
      aDesactiver: [formeTexte],
      options: () => ({ calque: exporterCalque(annotations, scene.image) }),
    });
    pied.append(barre.element);
    choisirOutil("fleche");
    maj();
    if (typeof ResizeObserver !== "undefined") new ResizeObserver(() => peindreCalque()).observe(scene.plateau);

    // For tests and diagnostics.
    vue.etat = {
      annotations: () => annotations, selection: () => selection, pile: () => pile, O: () => O, scene,
    };
    try {
      await barre.attendre(scene.pret);
      O = baseTrait(scene.naturel().l, scene.naturel().h);
      maj();
    } catch {
      signalerIllisible(scene, premier, barre);
    }
  },
};
