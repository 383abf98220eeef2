// The crop window: the first picture with a frame to move, resize, constrain to a format or
// set by width and height; the same frame cuts every selected picture, in proportion. Pictures
// before the first that can be shown are named and left out.
import { nomFichier } from "../commun/ipc.js";
import { barreAction, bouton, cadre, champNombre, creerElement, legende, segment } from "../commun/kit.js";
import { lierFeuilles } from "../commun/feuilles.js";
import { creerCadre, creerScene, legendeFichierIllisible, signalerIllisible } from "../images/commun.js";

lierFeuilles(new URL("./vue.css", import.meta.url));

export const FORMATS_ROGNAGE = Object.freeze([
  { valeur: "libre", libelle: "Libre" },
  { valeur: "1:1", libelle: "1:1" },
  { valeur: "16:9", libelle: "16:9" },
  { valeur: "9:16", libelle: "9:16" },
  { valeur: "4:3", libelle: "4:3" },
  { valeur: "3:4", libelle: "3:4" },
]);

/** a ÷ b for a format written "a:b"; undefined for a free shape. */
export function ratioDe(format) {
  const parties = String(format).split(":");
  if (parties.length !== 2) return undefined;
  const [a, b] = parties.map(Number);
  return a > 0 && b > 0 ? a / b : undefined;
}

/** The largest frame of that ratio centred in a w by h picture (the whole picture without). */
export function cadreCentre(w, h, ratio) {
  if (!ratio) return { x: 0, y: 0, largeur: w, hauteur: h };
  const largeur = Math.min(w, h * ratio);
  const hauteur = largeur / ratio;
  return { x: (w - largeur) / 2, y: (h - hauteur) / 2, largeur, hauteur };
}

/** The frame after typing a width (`cote` "largeur") or a height ("hauteur") of t pixels. */
export function cadreSaisi(r, cote, t, w, h, ratio) {
  let largeur = r.largeur;
  let hauteur = r.hauteur;
  if (cote === "largeur") {
    largeur = Math.min(t, w);
    if (ratio) hauteur = largeur / ratio;
  } else {
    hauteur = Math.min(t, h);
    if (ratio) largeur = hauteur * ratio;
  }
  const c = Math.min(1, w / largeur, h / hauteur);
  return {
    x: Math.min(r.x, w - largeur * c),
    y: Math.min(r.y, h - hauteur * c),
    largeur: largeur * c,
    hauteur: hauteur * c,
  };
}

/** The notice naming the selected pictures that cannot be shown, and so are not cut. */
export function avisIllisibles(chemins) {
  const texte = chemins.length === 1
    ? "Impossible d'afficher cette image : elle ne sera pas rognée."
    : `Impossible d'afficher ces ${chemins.length} images : elles ne seront pas rognées.`;
  const avis = creerElement("div", "crp-illisibles", legende(texte), ...chemins.map(legendeFichierIllisible));
  avis.setAttribute("role", "alert");
  return avis;
}

export const vue = {
  async monter(racine, contexte) {
    const { corps, pied } = cadre(racine, { titre: "Rogner l'image", fermer: contexte.fermer });
    const fichiers = contexte.fichiers.length > 0 ? contexte.fichiers : [""];
    // The first picture that can be shown is the one the frame is drawn on, and the first cut:
    // those before it that cannot be shown are named and left out.
    let scene;
    let montree = 0;
    const place = creerElement("div", "crp-place");
    const naturel = () => scene.naturel();
    let format = "libre";
    const largeur = champNombre({
      valeur: 1, min: 1, libelle: "Largeur", prefixe: "L",
      onChange: (t) => saisir("largeur", t),
    });
    const hauteur = champNombre({
      valeur: 1, min: 1, libelle: "Hauteur", prefixe: "H", suffixe: "px",
      onChange: (t) => saisir("hauteur", t),
    });
    let reinitialiser;
    let cadreRognage;
    const majEtat = (r) => {
      largeur.definir(Math.round(r.largeur));
      hauteur.definir(Math.round(r.hauteur));
      const { l: w, h } = naturel();
      const entier = Math.round(r.x) === 0 && Math.round(r.y) === 0
        && Math.round(r.largeur) === w && Math.round(r.hauteur) === h;
      reinitialiser.disabled = format === "libre" && entier;
    };
    function saisir(cote, t) {
      const { l: w, h } = naturel();
      if (!cadreRognage || !w || !h) return;
      cadreRognage.definir(cadreSaisi(cadreRognage.rect(), cote, t, w, h, ratioDe(format)));
    }

    const choixFormat = segment({
      libelle: "Format",
      options: FORMATS_ROGNAGE,
      valeur: "libre",
      onChange: (v) => {
        format = v;
        const { l: w, h } = naturel();
        if (cadreRognage && w && h) cadreRognage.definir(cadreCentre(w, h, ratioDe(v)));
      },
    });

    reinitialiser = bouton("Réinitialiser", () => {
      format = "libre";
      choixFormat.definir("libre");
      const { l: w, h } = naturel();
      if (cadreRognage && w && h) cadreRognage.definir(cadreCentre(w, h));
    });
    reinitialiser.disabled = true;

    const compte = legende("");
    const montrerCompte = () => {
      const n = fichiers.length - montree;
      compte.textContent = `Le même cadre s'applique aux ${n} images, en proportion de chacune.`;
      compte.hidden = n < 2;
    };
    montrerCompte();
    corps.append(
      place,
      compte,
      creerElement("div", "crp-ligne", creerElement("span", "crp-libelle", "Format"), choixFormat.element),
      creerElement("div", "crp-dimensions", largeur.element, hauteur.element),
    );

    const barre = barreAction(contexte, {
      libelle: "Appliquer",
      secondaires: [reinitialiser],
      aDesactiver: [choixFormat, largeur, hauteur],
      fichiers: () => fichiers.slice(montree),
      options: () => {
        const r = cadreRognage ? cadreRognage.rect() : { x: 0, y: 0, largeur: 1, hauteur: 1 };
        return {
          x: Math.round(r.x),
          y: Math.round(r.y),
          largeur: Math.round(r.largeur),
          hauteur: Math.round(r.hauteur),
        };
      },
    });
    pied.append(barre.element);

    const essayer = (chemin) => {
      const s = creerScene(chemin, { marge: 8 });
      s.element.classList.add("crp-scene");
      s.image.alt = nomFichier(chemin);
      place.replaceChildren(s.element);
      return s;
    };
    const premiere = essayer(fichiers[0]);
    scene = premiere;
    for (;;) {
      try {
        await barre.attendre(scene.pret);
        break;
      } catch {
        if (montree + 1 >= fichiers.length) {
          // Nothing can be shown: the first picture is named, and nothing runs.
          montree = 0;
          scene = premiere;
          place.replaceChildren(premiere.element);
          cadreRognage = creerCadre(scene, { x: 0, y: 0, largeur: 1, hauteur: 1 }, { classe: "rognage", libelle: "Cadre de rognage", voile: true });
          montrerCompte();
          signalerIllisible(scene, fichiers[0], barre);
          return;
        }
        montree += 1;
        scene = essayer(fichiers[montree]);
      }
    }
    if (montree > 0) place.after(avisIllisibles(fichiers.slice(0, montree)));
    montrerCompte();
    cadreRognage = creerCadre(scene, { x: 0, y: 0, largeur: 1, hauteur: 1 }, {
      classe: "rognage",
      libelle: "Cadre de rognage",
      voile: true,
      ratio: () => ratioDe(format),
      onChange: (r) => majEtat(r),
    });
    const { l: w, h } = naturel();
    cadreRognage.definir(cadreCentre(w, h));
  },
};
