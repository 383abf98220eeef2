// Shared services of the video views: opening a video the page can play (its own file, or the
// core's light proxy), its description, frame grabs and the filmstrip, the overlay over the
// player's picture, and editable rectangles in source pixels.
import {
  apercuImage, lireInfos, nomFichier, proxyVideo, suivrePreparation, texteErreur, urlFichier,
} from "../commun/ipc.js";
import { blocAttente, cadre, creerElement, zoneErreur } from "../commun/kit.js";
import { deplacerRect } from "../commun/cadrage.js";
import { lierFeuilles } from "../commun/feuilles.js";
import { iconesDe, svg } from "../commun/icones.js";

const PROXIES = new Set(["mkv", "avi", "wmv"]);
const TEXTE_PROXY = "Préparation d'une copie lisible de la vidéo…";

const extension = (chemin) => {
  const nom = nomFichier(chemin);
  const point = nom.lastIndexOf(".");
  return point < 0 ? "" : nom.slice(point + 1).toLowerCase();
};

/** Whether the page plays the core's proxy of this file rather than the file itself. */
export const viaProxy = (chemin) => PROXIES.has(extension(chemin));

/** The address the page plays for `chemin`: the proxy for mkv, avi and wmv, else the file. */
export async function sourceLecture(chemin) {
  if (viaProxy(chemin)) return urlFichier(await proxyVideo(chemin));
  return urlFichier(chemin);
}

const finiOuNul = (v) => (typeof v === "number" && Number.isFinite(v) ? v : null);

/** {largeur, hauteur, duree, ips} of a video; nothing for what is unknown, 30 images a second by default. */
export async function infosVideo(chemin) {
  try {
    const i = await lireInfos(chemin);
    return {
      largeur: finiOuNul(i?.largeur),
      hauteur: finiOuNul(i?.hauteur),
      duree: finiOuNul(i?.duree),
      ips: typeof i?.ips === "number" && i.ips > 0 ? i.ips : 30,
    };
  } catch {
    return { largeur: null, hauteur: null, duree: null, ips: 30 };
  }
}

// Resolves once a detached video element has read the address's metadata; rejects on a media error.
function chargerMetadonnees(adresse) {
  return new Promise((ok, ko) => {
    const v = document.createElement("video");
    v.preload = "metadata";
    v.muted = true;
    const fin = (r) => {
      v.removeAttribute("src");
      v.load();
      r();
    };
    v.addEventListener("loadedmetadata", () => fin(ok), { once: true });
    v.addEventListener("error", () => fin(() => ko(new Error("format illisible par la page"))), { once: true });
    v.src = adresse;
  });
}

/**
 * {source, m} for `chemin`: a playable address (the file, else its proxy when the page cannot
 * play the file) and its description. On failure an error box "Impossible d'ouvrir la vidéo. …"
 * is added to `conteneur` and the result is null.
 */
export async function ouvrirVideo(chemin, conteneur) {
  try {
    if (!chemin) throw new Error("Aucune vidéo reçue.");
    const [m, premiere] = await Promise.all([infosVideo(chemin), sourceLecture(chemin)]);
    let source = premiere;
    try {
      await chargerMetadonnees(source);
    } catch (e) {
      if (viaProxy(chemin)) throw e;
      source = urlFichier(await proxyVideo(chemin));
      await chargerMetadonnees(source);
    }
    return { source, m };
  } catch (e) {
    const boite = zoneErreur();
    boite.afficher(`Impossible d'ouvrir la vidéo. ${texteErreur(e)}`);
    conteneur?.append(boite.element);
    return null;
  }
}

/**
 * The opening of a window on one video: the style sheets of the view `nom`, the frame titled
 * `titre` (classes "vv" and `classe` on `racine`) and the video of `contexte.fichiers[0]`.
 * {corps, pied, fichier, source, m}; null once the error box is shown, the window then ready.
 */
export async function monterVueVideo(racine, contexte, { nom, titre, classe }) {
  lierFeuilles("/video/commun.css", `/${nom}/vue.css`);
  const { corps, pied } = cadre(racine, { titre, fermer: contexte.fermer });
  racine.classList.add("vv", classe);
  const [fichier] = contexte.fichiers;
  // Opening may take a while (a proxy is encoded for some formats): said at once, with a bar.
  const attente = blocAttente(fichier && viaProxy(fichier)
    ? TEXTE_PROXY
    : "Chargement de la vidéo…");
  corps.append(attente.element);
  // A proxy being encoded (asked at once, or when the page cannot play the file) reports how far
  // it is: the bar shows it from the first report.
  const fin = suivrePreparation(fichier, (fraction) => {
    attente.texte(TEXTE_PROXY);
    attente.definir(fraction);
  });
  const ouvert = await ouvrirVideo(fichier, corps);
  (await fin)();
  attente.element.remove();
  if (!ouvert) {
    corps.dataset.pret = "oui";
    return null;
  }
  return { corps, pied, fichier, ...ouvert };
}

/** A function of a time (optional) that asks for a frame grab and gives its address. */
export const vignettesDe = (chemin) => async (temps) => urlFichier(await apercuImage(chemin, temps ?? undefined));

/** A filmstrip `ui-frise` whose `remplir(duree)` shows `nombre` frames across the duration. */
export function creerFrise(chemin, nombre = 8) {
  const element = creerElement("div", "ui-frise");
  const grab = vignettesDe(chemin);
  return {
    element,
    remplir(duree) {
      const images = Array.from({ length: nombre }, (_, i) => {
        const img = creerElement("img", "ui-frise-image");
        img.alt = "";
        img.draggable = false;
        grab(((i + 0.5) / nombre) * duree).then((a) => { img.src = a; }, () => img.remove());
        img.addEventListener("error", () => img.remove());
        return img;
      });
      element.replaceChildren(...images);
    },
  };
}

/** Overlay `vv-calque` over the player's frame; `disposer` runs on every resize and on the metadata. */
export function creerCalque(lecteur, disposer) {
  const calque = creerElement("div", "vv-calque");
  lecteur.cadre.append(calque);
  new ResizeObserver(() => disposer()).observe(lecteur.cadre);
  lecteur.video.addEventListener("loadedmetadata", () => disposer());
  return calque;
}

/** Scale and conversions between source pixels and the frame's pixels. */
export function repere(lecteur, image) {
  const r = lecteur.rectangleImage();
  const e0 = r.largeur / image.largeur;
  const e = Number.isFinite(e0) && e0 > 0 ? e0 : 1;
  return {
    e,
    versEcran: (rect) => ({ x: r.x + rect.x * e, y: r.y + rect.y * e, largeur: rect.largeur * e, hauteur: rect.hauteur * e }),
    versSource: (x, y) => ({ x: (x - r.x) / e, y: (y - r.y) / e }),
  };
}

/** Picture size from the description, else the element's, else 1. */
export function tailleSource(m, video) {
  return {
    largeur: m?.largeur || video?.videoWidth || 1,
    hauteur: m?.hauteur || video?.videoHeight || 1,
  };
}

const POIGNEES = ["nw", "n", "ne", "e", "se", "s", "sw", "w"];

/**
 * An editable rectangle over the video. Options: `rect`, `ratio`, `classe`, `libelle`, `calque`,
 * `lecteur`, `source` (function giving the picture size), `onChange`, `onSaisie`.
 */
export function creerBoite({ rect, ratio = null, classe = "", libelle = "", calque, lecteur, source, onChange, onSaisie }) {
  let courant = { ...rect };
  let r = ratio;
  const element = creerElement("div", `vv-boite${classe ? ` ${classe}` : ""}`);
  element.tabIndex = 0;
  element.setAttribute("role", "group");
  if (libelle) element.setAttribute("aria-label", libelle);
  for (const p of POIGNEES) {
    const poignee = creerElement("div", `vv-poignee vv-${p}`);
    poignee.dataset.poignee = p;
    element.append(poignee);
  }
  calque.append(element);

  function placer() {
    const ecran = repere(lecteur, source()).versEcran(courant);
    element.style.transform = `translate(${ecran.x}px, ${ecran.y}px)`;
    element.style.width = `${ecran.largeur}px`;
    element.style.height = `${ecran.hauteur}px`;
  }
  const changer = (suivant) => {
    courant = suivant;
    placer();
    onChange?.({ ...courant });
  };

  let prise = null;
  element.addEventListener("pointerdown", (e) => {
    if (e.button !== 0) return;
    onSaisie?.();
    element.focus({ preventScroll: true });
    element.setPointerCapture(e.pointerId);
    element.classList.add("tenue");
    prise = {
      poignee: e.target.closest(".vv-poignee")?.dataset.poignee ?? "centre",
      x: e.clientX,
      y: e.clientY,
      rect: { ...courant },
      e: repere(lecteur, source()).e,
    };
    e.preventDefault();
  });
  element.addEventListener("pointermove", (e) => {
    if (!prise || !element.hasPointerCapture(e.pointerId)) return;
    const dx = (e.clientX - prise.x) / prise.e;
    const dy = (e.clientY - prise.y) / prise.e;
    changer(deplacerRect(prise.rect, prise.poignee, dx, dy, source(), r, 8 / prise.e));
  });
  const lacher = () => {
    prise = null;
    element.classList.remove("tenue");
  };
  element.addEventListener("pointerup", lacher);
  element.addEventListener("pointercancel", lacher);
  element.addEventListener("keydown", (e) => {
    const pas = e.shiftKey ? 10 : 1;
    const d = { ArrowLeft: [-pas, 0], ArrowRight: [pas, 0], ArrowUp: [0, -pas], ArrowDown: [0, pas] }[e.key];
    if (!d) return;
    e.preventDefault();
    changer(deplacerRect(courant, "centre", d[0], d[1], source(), r, 8));
  });

  placer();
  return {
    element,
    rect: () => ({ ...courant }),
    definir(suivant) {
      courant = { ...suivant };
      placer();
    },
    definirRatio(nouveau) {
      r = nouveau;
    },
    placer,
  };
}

const ICONES_VUE = {
  // cut_20_regular and filmstrip_20_regular of @fluentui/svg-icons 1.1.343 (MIT License,
  // Copyright (c) Microsoft Corporation; see ../roue/icones/LICENCE-fluentui-svg-icons.txt).
  couper: svg('<path d="M5.92 2.23a.5.5 0 0 0-.84.54L9.4 9.43l-1.92 2.96a3 3 0 1 0 .78.64L10 10.35l1.74 2.68a3 3 0 1 0 .78-.64zM14 17a2 2 0 1 1 0-4 2 2 0 0 1 0 4M4 15a2 2 0 1 1 4 0 2 2 0 0 1-4 0m7.2-6.49-.6-.92 3.48-5.36a.5.5 0 0 1 .84.54z"/>'),
  pellicule: svg('<path d="M2 6.5A2.5 2.5 0 0 1 4.5 4h11A2.5 2.5 0 0 1 18 6.5v7a2.5 2.5 0 0 1-2.5 2.5h-11A2.5 2.5 0 0 1 2 13.5zM4.5 5C3.67 5 3 5.67 3 6.5v7c0 .83.67 1.5 1.5 1.5h11c.83 0 1.5-.67 1.5-1.5v-7c0-.83-.67-1.5-1.5-1.5zM15 6.5a.5.5 0 0 1 1 0v1a.5.5 0 0 1-1 0zm.5 5.5a.5.5 0 0 0-.5.5v1a.5.5 0 0 0 1 0v-1a.5.5 0 0 0-.5-.5M15 9.5a.5.5 0 0 1 1 0v1a.5.5 0 0 1-1 0zM4.5 6a.5.5 0 0 0-.5.5v1a.5.5 0 0 0 1 0v-1a.5.5 0 0 0-.5-.5M4 12.5a.5.5 0 0 1 1 0v1a.5.5 0 0 1-1 0zM4.5 9a.5.5 0 0 0-.5.5v1a.5.5 0 0 0 1 0v-1a.5.5 0 0 0-.5-.5"/>'),
  retirer: svg('<path d="M3 3l6 6M9 3l-6 6" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round"/>', 12),
};

/** An icon of the video views: "couper", "pellicule" or "retirer". */
export const iconeVue = iconesDe(ICONES_VUE);
