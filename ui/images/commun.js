// Shared module of the image tool views: the scene (an image fitted into an area), movable and
// resizable rectangles in image pixels, icons, a colour picker, a text field, a picture chooser,
// data URLs, loading pictures and the address under which an image file can be shown.
import { apercuImage, nomFichier, urlFichier } from "../commun/ipc.js";
import { bornerCadre, tirerPoignee } from "../commun/cadrage.js";
import { lierFeuilles } from "../commun/feuilles.js";
import { iconesDe } from "../commun/icones.js";
import { boutonIcone, creerElement } from "../commun/kit.js";

lierFeuilles(new URL("./commun.css", import.meta.url));

// Outlines: the stroke attributes sit on a group, so the kit's "fill: currentColor" on the svg
// element does not fill them.
const svg = (corps) =>
  `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20" width="20" height="20"><g fill="none" stroke="currentColor" stroke-width="1.3" stroke-linecap="round" stroke-linejoin="round">${corps}</g></svg>`;

// 20-pixel outline drawings, by name (fixed texts of the program).
const DESSINS = Object.freeze({
  fleche: svg('<path d="M5 3v12.5l3.4-3.2 2.4 5 2-1-2.4-4.9H15z"/>'),
  dessin: svg('<path d="M3.5 16.5l1-4 9-9a1.8 1.8 0 0 1 2.5 2.5l-9 9z"/><path d="M12 5l3 3"/>'),
  texte: svg('<path d="M4 5V3.5h12V5M10 3.5v13M7.5 16.5h5"/>'),
  rectangle: svg('<rect x="3" y="5" width="14" height="10" rx="1.5"/>'),
  ellipse: svg('<ellipse cx="10" cy="10" rx="7" ry="5"/>'),
  surligneur: svg('<path d="M6 12l6-8.5 3 2.1-6 8.5z"/><path d="M6 12l-1.5 3 3 .1 1.5-1.5M3 17.5h14"/>'),
  numero: svg('<circle cx="10" cy="10" r="7"/><path d="M8.5 7.5L10.5 6v8"/>'),
  loupe: svg('<circle cx="8.5" cy="8.5" r="5"/><path d="M12.2 12.2L17 17M6.5 8.5h4M8.5 6.5v4"/>'),
  imageAjout: svg('<path d="M10 16.5H4.5a1.5 1.5 0 0 1-1.5-1.5V4.5A1.5 1.5 0 0 1 4.5 3h10A1.5 1.5 0 0 1 16 4.5V10"/><path d="M3 13l4-4 4 4M11 11l1.5-1.5 2 2"/><circle cx="12" cy="6.5" r="1"/><path d="M15.5 12.5v5M13 15h5"/>'),
  annuler: svg('<path d="M7 4.5L3.5 8 7 11.5"/><path d="M3.5 8H12a4.5 4.5 0 0 1 0 9H9"/>'),
  supprimer: svg('<path d="M3.5 5.5h13M8 5.5V4a1 1 0 0 1 1-1h2a1 1 0 0 1 1 1v1.5M5 5.5l.8 10.6a1.5 1.5 0 0 0 1.5 1.4h5.4a1.5 1.5 0 0 0 1.5-1.4L15 5.5M8.5 8.5v6M11.5 8.5v6"/>'),
  rechercher: svg('<circle cx="8.5" cy="8.5" r="5"/><path d="M12.2 12.2L17 17"/>'),
  retirer: svg('<circle cx="10" cy="10" r="7"/><path d="M6.5 10h7"/>'),
  ajuster: svg('<path d="M3 7V4.5A1.5 1.5 0 0 1 4.5 3H7M13 3h2.5A1.5 1.5 0 0 1 17 4.5V7M17 13v2.5a1.5 1.5 0 0 1-1.5 1.5H13M7 17H4.5A1.5 1.5 0 0 1 3 15.5V13"/>'),
  chevron: svg('<path d="M8 5l5 5-5 5"/>'),
});

/** An icon of the image views, hidden from assistive technology. */
export const icone = iconesDe(DESSINS);

export const NOMS_ICONES = Object.freeze(Object.keys(DESSINS));

/** A button showing one of these icons, named by `libelle` (its hint too). */
export const boutonIconeImage = (nom, libelle, surClic) => boutonIcone(icone(nom), libelle, surClic);

/** The text after the last "." of a path, lower-cased (the whole text when it has none). */
export function extensionFichier(chemin) {
  const texte = String(chemin);
  const point = texte.lastIndexOf(".");
  return (point < 0 ? texte : texte.slice(point + 1)).toLowerCase();
}

// Shown by the page itself; any other picture goes through a PNG made by the core.
const DIRECTES = new Set(["jpg", "jpeg", "png", "webp", "bmp", "gif", "svg", "avif"]);

/** The address under which the page can show the image file at `chemin`. */
export async function adresseImage(chemin) {
  if (DIRECTES.has(extensionFichier(chemin))) return urlFichier(chemin);
  const png = await apercuImage(chemin);
  return urlFichier(png);
}

/** An image element loaded from `adresse` (anonymous cross-origin); rejects "Image illisible". */
export function chargerImage(adresse) {
  return new Promise((resoudre, rejeter) => {
    const image = new Image();
    image.crossOrigin = "anonymous";
    image.decoding = "async";
    image.onload = () => resoudre(image);
    image.onerror = () => rejeter(new Error("Image illisible"));
    image.src = adresse;
  });
}

/** The content of a chosen file as a data URL. */
export function lireUrlDonnees(fichier) {
  return new Promise((resoudre, rejeter) => {
    const lecteur = new FileReader();
    lecteur.onload = () => resoudre(String(lecteur.result));
    lecteur.onerror = () => rejeter(lecteur.error);
    lecteur.readAsDataURL(fichier);
  });
}

/** Opens the file picker for one picture; the chosen file, or undefined when cancelled. */
export function choisirImage() {
  return new Promise((resoudre) => {
    const entree = document.createElement("input");
    entree.type = "file";
    entree.accept = "image/*";
    entree.addEventListener("change", () => resoudre(entree.files?.[0] ?? undefined), { once: true });
    entree.addEventListener("cancel", () => resoudre(undefined), { once: true });
    entree.click();
  });
}

/**
 * The scene: `chemin`'s picture fitted into the element with margin `marge`.
 * Returns {element, plateau, image, naturel, versImage, echelle, pret}.
 */
export function creerScene(chemin, { sombre = false, marge = 0 } = {}) {
  const image = creerElement("img", "img-scene-image");
  image.alt = "";
  image.draggable = false;
  image.crossOrigin = "anonymous";
  image.decoding = "async";
  const plateau = creerElement("div", "img-plateau", image);
  plateau.style.visibility = "hidden";
  const element = creerElement("div", sombre ? "img-scene sombre" : "img-scene", plateau);
  const naturel = () => ({ l: image.naturalWidth, h: image.naturalHeight });

  const disposer = () => {
    const { l: w, h } = naturel();
    if (!w || !h) return;
    const W = element.clientWidth;
    const H = element.clientHeight;
    const s = Math.min((W - 2 * marge) / w, (H - 2 * marge) / h);
    if (!(s > 0)) return;
    const largeur = Math.round(w * s);
    const hauteur = Math.round(h * s);
    Object.assign(plateau.style, {
      left: `${Math.round((W - largeur) / 2)}px`,
      top: `${Math.round((H - hauteur) / 2)}px`,
      width: `${largeur}px`,
      height: `${hauteur}px`,
    });
  };
  if (typeof ResizeObserver !== "undefined") new ResizeObserver(disposer).observe(element);

  const pret = new Promise((resoudre, rejeter) => {
    image.addEventListener("load", () => {
      disposer();
      plateau.style.visibility = "";
      element.dataset.pret = "";
      resoudre();
    }, { once: true });
    image.addEventListener("error", () => rejeter(new Error("Image illisible")), { once: true });
    adresseImage(chemin).then((adresse) => { image.src = adresse; }, () => rejeter(new Error("Image illisible")));
  });
  pret.catch(() => {});

  return {
    element,
    plateau,
    image,
    naturel,
    versImage(x, y) {
      const boite = plateau.getBoundingClientRect();
      const { l: w, h } = naturel();
      return { x: ((x - boite.left) / boite.width) * w, y: ((y - boite.top) / boite.height) * h };
    },
    echelle() {
      return plateau.getBoundingClientRect().width / (image.naturalWidth || 1);
    },
    pret,
  };
}

const POIGNEES = ["nw", "n", "ne", "e", "se", "s", "sw", "w"];

/**
 * A movable, resizable rectangle over the scene's picture, in natural pixels.
 * Returns {element, rect, definir, selectionner}.
 */
export function creerCadre(scene, initial, {
  classe, libelle, voile = false, ratio, onChange, onSelection, onSupprimer,
} = {}) {
  const element = creerElement("div", classe ? `img-cadre ${classe}` : "img-cadre");
  element.tabIndex = 0;
  element.setAttribute("role", "group");
  if (libelle) element.setAttribute("aria-label", libelle);
  for (const nom of POIGNEES) {
    const poignee = creerElement("div", `img-poignee ${nom}`);
    poignee.dataset.poignee = nom;
    element.append(poignee);
  }
  let trou = null;
  if (voile) {
    trou = creerElement("div", "img-voile-trou");
    scene.plateau.append(creerElement("div", "img-voile", trou));
  }
  scene.plateau.append(element);

  let rect = { ...initial };
  let charge = false;
  const placer = () => {
    const { l: w, h } = scene.naturel();
    if (!w || !h) return;
    for (const cible of trou ? [element, trou] : [element]) {
      Object.assign(cible.style, {
        left: `${(rect.x / w) * 100}%`,
        top: `${(rect.y / h) * 100}%`,
        width: `${(rect.largeur / w) * 100}%`,
        height: `${(rect.hauteur / h) * 100}%`,
      });
    }
  };
  const definir = (r) => {
    const { l: w, h } = scene.naturel();
    if (!charge || !w || !h) {
      rect = { ...r };
      return;
    }
    rect = bornerCadre(r, w, h);
    placer();
    onChange?.({ ...rect });
  };
  scene.pret.then(() => {
    charge = true;
    definir(rect);
  }, () => {});

  let prise = null;
  element.addEventListener("pointerdown", (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    element.setPointerCapture?.(e.pointerId);
    element.focus({ preventScroll: true });
    onSelection?.();
    element.classList.add("tenu");
    prise = { poignee: e.target.dataset?.poignee, depart: { ...rect }, point: scene.versImage(e.clientX, e.clientY) };
  });
  element.addEventListener("pointermove", (e) => {
    if (!prise) return;
    const p = scene.versImage(e.clientX, e.clientY);
    const { l: w, h } = scene.naturel();
    if (prise.poignee) {
      definir(tirerPoignee(prise.poignee, p.x, p.y, prise.depart, w, h, ratio?.()));
    } else {
      definir({ ...prise.depart, x: prise.depart.x + p.x - prise.point.x, y: prise.depart.y + p.y - prise.point.y });
    }
  });
  const relacher = () => {
    prise = null;
    element.classList.remove("tenu");
  };
  element.addEventListener("pointerup", relacher);
  element.addEventListener("pointercancel", relacher);
  element.addEventListener("lostpointercapture", relacher);
  element.addEventListener("keydown", (e) => {
    const pas = e.shiftKey ? 10 : 1;
    const deplacement = { ArrowLeft: [-pas, 0], ArrowRight: [pas, 0], ArrowUp: [0, -pas], ArrowDown: [0, pas] }[e.key];
    if (deplacement) {
      e.preventDefault();
      definir({ ...rect, x: rect.x + deplacement[0], y: rect.y + deplacement[1] });
    } else if ((e.key === "Delete" || e.key === "Backspace") && onSupprimer) {
      e.preventDefault();
      onSupprimer();
    }
  });

  return {
    element,
    rect: () => ({ ...rect }),
    definir,
    selectionner(oui) { element.classList.toggle("choisi", Boolean(oui)); },
  };
}

/** A colour picker: a native colour input over a rounded swatch. */
export function creerCouleur({ valeur = "#000000", libelle, onChange } = {}) {
  const entree = creerElement("input", "img-couleur-natif");
  entree.type = "color";
  entree.value = valeur;
  if (libelle) entree.setAttribute("aria-label", libelle);
  const teinte = creerElement("span", "img-couleur-teinte");
  const element = creerElement("label", "img-couleur", entree, teinte);
  if (libelle) element.title = libelle;
  const montrer = () => element.style.setProperty("--couleur", entree.value);
  entree.addEventListener("input", () => {
    montrer();
    onChange?.(entree.value.toLowerCase());
  });
  montrer();
  return {
    element,
    valeur: () => entree.value.toLowerCase(),
    definir(v) {
      entree.value = v;
      montrer();
    },
  };
}

/** A single-line text field without spell checking or completion. */
export function creerTexte({ valeur = "", libelle, indication, onInput } = {}) {
  const entree = creerElement("input", "img-texte");
  entree.type = "text";
  entree.value = valeur;
  entree.spellcheck = false;
  entree.autocomplete = "off";
  if (libelle) entree.setAttribute("aria-label", libelle);
  if (indication) entree.placeholder = indication;
  entree.addEventListener("input", () => onInput?.(entree.value));
  return entree;
}

export const TEXTE_ILLISIBLE = "Impossible d'afficher cette image.";

/** The line naming the file that cannot be shown. */
export const legendeFichierIllisible = (chemin) =>
  creerElement("p", "ui-legende img-illisible-nom", nomFichier(chemin));

/**
 * A picture that cannot be shown: the reason inside the scene where the picture would be, with
 * the file's name, the same in the action bar, and no run on it.
 */
export function signalerIllisible(scene, chemin, barre) {
  const avis = creerElement("div", "img-illisible", creerElement("p", "", TEXTE_ILLISIBLE), legendeFichierIllisible(chemin));
  avis.setAttribute("role", "alert");
  scene.element.append(avis);
  barre.erreur.afficher(TEXTE_ILLISIBLE);
  barre.bouton.disabled = true;
}
