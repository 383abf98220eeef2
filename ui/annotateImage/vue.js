// The annotation editor: arrows, drawing, text and bubbles, shapes, highlighter, numbered
// markers, loupes and pasted pictures over the photo, each movable and deletable, with undo. The
// layer is painted at the photo's natural size and sent as a PNG data URL.
import { barreAction, bouton, cadre, creerElement, legende, segment } from "../commun/kit.js";
import { lierFeuilles } from "../commun/feuilles.js";
import {
  boutonIconeImage, chargerImage, choisirImage, creerCouleur, creerScene, creerTexte, icone, lireUrlDonnees,
  signalerIllisible,
} from "../images/commun.js";

import {
  baseTrait, bornes, copier, deplacer, distance, exporterCalque, peindre, police, prochainNumero, toucher,
} from "./dessin.js";

export {
  baseTrait, boiteTexte, bornes, copier, exporterCalque, peindre, police, POLICE, prochainNumero, queueBulle,
  teteFleche, toucher,
} from "./dessin.js";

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

// The functions below take the editor `ed`: the scene and its layer, the annotations, the
// chosen one, the undo stack (`pile`), the tool, the base stroke width `O`, the colour, the open
// text field (`champ`), and the controls that follow them.

function pousser(ed) { ed.pile.push(copier(ed.annotations)); }

/** The buttons and the layer after a change. */
function maj(ed) {
  ed.annuler.disabled = ed.pile.length === 0;
  ed.supprimer.disabled = ed.selection === null;
  ed.reinitialiser.disabled = ed.annotations.length === 0;
  peindreCalque(ed);
}

function defaire(ed) {
  if (ed.pile.length === 0) return;
  ed.annotations = ed.pile.pop();
  ed.selection = null;
  maj(ed);
}

function supprimerSelection(ed) {
  if (ed.selection === null) return;
  pousser(ed);
  ed.annotations = ed.annotations.filter((a) => a !== ed.selection);
  ed.selection = null;
  maj(ed);
}

/** Paints the annotations on the layer at the plate's size, the chosen one framed. */
function peindreCalque(ed) {
  const { scene, calque, O } = ed;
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
  peindre(ctx, ed.annotations, O, scene.image);
  if (ed.selection) {
    const b = bornes(ed.selection, O, ed.mesurer);
    ctx.save();
    ctx.setLineDash([2 * O, 1.5 * O]);
    ctx.lineWidth = 0.5 * O;
    ctx.strokeStyle = "#ec612c";
    ctx.strokeRect(b.x - 2 * O, b.y - 2 * O, b.largeur + 4 * O, b.hauteur + 4 * O);
    ctx.restore();
  }
}

/** The tool buttons, the help line and the text shape; a button calls `choisir` with its tool. */
function controlesOutils(choisir) {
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
    b.addEventListener("click", () => choisir(o.id));
    return b;
  });
  return { aideOutil, formeTexte, boutonsOutils };
}

function choisirOutil(ed, id) {
  ed.outil = id;
  for (const b of ed.boutonsOutils) b.setAttribute("aria-pressed", String(b.dataset.outil === id));
  ed.aideOutil.textContent = `${OUTILS.find((o) => o.id === id).aide} Glissez une annotation pour la déplacer.`;
  ed.formeTexte.element.hidden = id !== "texte";
  if (id === "image") collerImage(ed);
}

/** A picture chosen by the user, pasted in the middle at a third of the photo's width. */
async function collerImage(ed) {
  const fichier = await choisirImage();
  if (!fichier) return;
  let img;
  try {
    img = await chargerImage(await lireUrlDonnees(fichier));
  } catch {
    return;
  }
  const { l: w, h } = ed.scene.naturel();
  if (!w) return;
  const largeur = w * 0.35;
  const hauteur = (largeur * img.naturalHeight) / img.naturalWidth;
  const a = { x: (w - largeur) / 2, y: (h - hauteur) / 2 };
  pousser(ed);
  const ann = { type: "image", a, b: { x: a.x + largeur, y: a.y + hauteur }, image: img };
  ed.annotations.push(ann);
  ed.selection = ann;
  maj(ed);
}

// The text field.
function fermerChamp(ed, confirmer) {
  if (!ed.champ) return;
  const { entree, p } = ed.champ;
  ed.champ = null;
  entree.remove();
  const texte = entree.value.trim();
  if (confirmer && texte !== "") {
    pousser(ed);
    const ann = { type: "texte", p, texte, couleur: ed.couleurCourante, bulle: ed.formeTexte.valeur() === "bulle" };
    ed.annotations.push(ann);
    ed.selection = ann;
  }
  maj(ed);
}

function ouvrirChamp(ed, p) {
  const e = ed.scene.echelle();
  const t = 7 * ed.O;
  const entree = creerTexte({ libelle: "Texte de l'annotation" });
  entree.classList.add("ann-champ");
  Object.assign(entree.style, {
    left: `${p.x * e}px`, top: `${(p.y - 0.85 * t) * e}px`, fontSize: `${t * e}px`, color: ed.couleurCourante,
  });
  ed.champ = { entree, p };
  entree.addEventListener("keydown", (ev) => {
    if (ev.key === "Enter") {
      ev.preventDefault();
      fermerChamp(ed, true);
    } else if (ev.key === "Escape") {
      ev.preventDefault();
      fermerChamp(ed, false);
    }
  });
  entree.addEventListener("blur", () => fermerChamp(ed, true));
  ed.scene.plateau.append(entree);
  entree.focus();
}

/** Pointer and keys on the layer: a press on an annotation moves it, elsewhere the tool draws. */
function brancherCalque(ed) {
  const { scene, calque } = ed;
  let geste = null;
  calque.addEventListener("pointerdown", (ev) => {
    if (ev.button !== 0 || !scene.naturel().l) return;
    ev.preventDefault();
    // A press outside the open text field confirms it, and does nothing else.
    if (ed.champ) {
      fermerChamp(ed, true);
      return;
    }
    calque.focus({ preventScroll: true });
    calque.setPointerCapture?.(ev.pointerId);
    const q = scene.versImage(ev.clientX, ev.clientY);
    const e = 6 / scene.echelle();
    const touchee = [...ed.annotations].reverse().find((a) => toucher(a, q, ed.O, e, ed.mesurer));
    if (touchee) {
      pousser(ed);
      ed.selection = touchee;
      geste = { mode: "deplacer", ann: touchee, depart: q, copie: copier([touchee])[0] };
      maj(ed);
      return;
    }
    const couleurNouvelle = ed.couleurCourante;
    switch (ed.outil) {
      case "texte":
        ouvrirChamp(ed, q);
        return;
      case "numero": {
        pousser(ed);
        const ann = { type: "numero", p: q, n: prochainNumero(ed.annotations), couleur: couleurNouvelle };
        ed.annotations.push(ann);
        ed.selection = ann;
        break;
      }
      case "dessin":
      case "surligneur": {
        pousser(ed);
        const ann = { type: ed.outil, points: [q], couleur: couleurNouvelle };
        ed.annotations.push(ann);
        ed.selection = null;
        geste = { mode: "trait", ann };
        break;
      }
      case "loupe": {
        pousser(ed);
        const ann = { type: "loupe", c: q, r: 8 * ed.O };
        ed.annotations.push(ann);
        ed.selection = ann;
        geste = { mode: "loupe", ann };
        break;
      }
      case "fleche":
      case "rectangle":
      case "ellipse": {
        pousser(ed);
        const ann = { type: ed.outil, a: q, b: { ...q }, couleur: couleurNouvelle };
        ed.annotations.push(ann);
        ed.selection = ann;
        geste = { mode: "forme", ann };
        break;
      }
      default:
        ed.selection = null;
    }
    maj(ed);
  });
  calque.addEventListener("pointermove", (ev) => {
    if (!geste) return;
    const q = scene.versImage(ev.clientX, ev.clientY);
    if (geste.mode === "deplacer") deplacer(geste.ann, geste.copie, q.x - geste.depart.x, q.y - geste.depart.y);
    else if (geste.mode === "trait") geste.ann.points.push(q);
    else if (geste.mode === "loupe") geste.ann.r = Math.max(4 * ed.O, distance(geste.ann.c, q));
    else if (geste.mode === "forme") geste.ann.b = q;
    peindreCalque(ed);
  });
  const finGeste = () => {
    if (!geste) return;
    const g = geste;
    geste = null;
    if (g.mode === "forme" && distance(g.ann.a, g.ann.b) < 2 * ed.O) {
      ed.annotations = ed.annotations.filter((a) => a !== g.ann);
      ed.pile.pop();
      ed.selection = null;
    }
    maj(ed);
  };
  calque.addEventListener("pointerup", finGeste);
  calque.addEventListener("pointercancel", finGeste);
  calque.addEventListener("keydown", (ev) => {
    if (ev.key === "Delete" || ev.key === "Backspace") {
      ev.preventDefault();
      supprimerSelection(ed);
    }
  });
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

    const mesureur = document.createElement("canvas").getContext("2d");
    const ed = {
      scene,
      calque,
      annotations: [],
      selection: null,
      pile: [],
      outil: "fleche",
      O: 2,
      couleurCourante: "#e8403a",
      champ: null,
      mesurer: (texte, taille) => {
        mesureur.font = police(taille);
        return mesureur.measureText(texte).width;
      },
    };

    const annuler = boutonIconeImage("annuler", "Annuler", () => defaire(ed));
    annuler.title = "Annuler (Ctrl+Z)";
    const supprimer = boutonIconeImage("supprimer", "Supprimer l'annotation", () => supprimerSelection(ed));
    supprimer.title = "Supprimer l'annotation (Suppr)";
    const reinitialiser = bouton("Réinitialiser", () => {
      if (ed.annotations.length === 0) return;
      pousser(ed);
      ed.annotations = [];
      ed.selection = null;
      maj(ed);
    });
    const { aideOutil, formeTexte, boutonsOutils } = controlesOutils((id) => choisirOutil(ed, id));
    Object.assign(ed, { annuler, supprimer, reinitialiser, aideOutil, formeTexte, boutonsOutils });

    const couleur = creerCouleur({
      valeur: ed.couleurCourante,
      libelle: "Couleur des annotations",
      onChange: (c) => {
        ed.couleurCourante = c;
        if (ed.selection && "couleur" in ed.selection) {
          pousser(ed);
          ed.selection.couleur = c;
          maj(ed);
        }
      },
    });

    brancherCalque(ed);
    document.addEventListener("keydown", (ev) => {
      if (!(ev.ctrlKey && (ev.key === "z" || ev.key === "Z"))) return;
      if (ev.target instanceof Element && ev.target.matches("input, textarea, select")) return;
      ev.preventDefault();
      defaire(ed);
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
      options: () => ({ calque: exporterCalque(ed.annotations, scene.image) }),
    });
    pied.append(barre.element);
    choisirOutil(ed, "fleche");
    maj(ed);
    if (typeof ResizeObserver !== "undefined") new ResizeObserver(() => peindreCalque(ed)).observe(scene.plateau);

    // For tests and diagnostics.
    vue.etat = {
      annotations: () => ed.annotations, selection: () => ed.selection, pile: () => ed.pile, O: () => ed.O, scene,
    };
    try {
      await barre.attendre(scene.pret);
      ed.O = baseTrait(scene.naturel().l, scene.naturel().h);
      maj(ed);
    } catch {
      signalerIllisible(scene, premier, barre);
    }
  },
};
