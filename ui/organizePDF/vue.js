// The organizePDF window: the pages of one PDF as a grid of cards that the user turns,
// duplicates, deletes and moves (buttons, keys or the pointer) before the new PDF is written.
import { lireInfos, suivrePreparation, texteErreur, urlFichier, vignettesPdf } from "../commun/ipc.js";
import { lierFeuilles } from "../commun/feuilles.js";
import {
  barreAction, bouton, cadre, caseACocher, creerElement, icone, legende, separateur,
} from "../commun/kit.js";

const DUREE = 180;
const COURBE = "cubic-bezier(0.23, 1, 0.32, 1)";
// The view's own rotation arrow (a quarter turn clockwise).
const FLECHE = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20" width="20" height="20">'
  + '<path d="M15.5 10a5.5 5.5 0 1 1-1.61-3.89" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round"/>'
  + '<path d="M14.5 3v3.5H11" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"/></svg>';

const mouvementReduit = () => globalThis.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;

/** The text of the page count. */
export const textePages = (n) => `${n} ${n > 1 ? "pages" : "page"}`;

/** The accessible name of the card at `position` (from 0). */
export function nomCarte(position, { source, rotation }) {
  let nom = `Page ${position + 1}`;
  if (source !== position) nom += `, page ${source + 1} d'origine`;
  if (rotation !== 0) nom += `, pivotée de ${rotation}°`;
  return nom;
}

/** The text that tells whether a list of cards differs from another. */
export const signature = (pages) => JSON.stringify(pages.map((p) => [p.source, p.rotation]));

function boutonRond(classe, libelle, contenu, action) {
  const b = creerElement("button", `org-rond ${classe}`);
  b.type = "button";
  b.tabIndex = -1;
  b.title = libelle;
  b.setAttribute("aria-label", libelle);
  if (typeof contenu === "string") {
    const span = creerElement("span", "ui-icone");
    span.setAttribute("aria-hidden", "true");
    span.innerHTML = contenu;
    b.append(span);
  } else {
    b.append(contenu);
  }
  b.addEventListener("click", (e) => {
    e.stopPropagation();
    action();
  });
  return b;
}

// The thumbnails, or none with the reason the core gave.
async function lireVignettes(fichier) {
  try {
    const liste = await vignettesPdf(fichier);
    return { liste: Array.isArray(liste) && liste.every((c) => typeof c === "string") ? liste : [], refus: null };
  } catch (e) {
    return { liste: [], refus: e };
  }
}

// The page count from `infos`, or 0 with the reason.
async function lirePages(fichier) {
  try {
    const infos = await lireInfos(fichier);
    const n = Number(infos?.pages);
    return { n: Number.isInteger(n) && n > 0 ? n : 0, refus: null };
  } catch (e) {
    return { n: 0, refus: e };
  }
}

// Thumbnails and page count; `refus` says why there is no page at all.
async function lireDocument(fichier) {
  const lues = await lireVignettes(fichier);
  if (lues.liste.length > 0) return { vignettes: lues.liste, n: lues.liste.length, refus: null };
  const { n, refus } = await lirePages(fichier);
  return { vignettes: [], n, refus: n > 0 ? null : lues.refus ?? refus };
}

// The view's functions below take `org`: the cards (`pages`, each {cle, source, rotation}), their
// elements, and the grid, count, reset button and action bar that drawing them updates.

function nouvelleCarte(org, { source, rotation }) {
  org.cle += 1;
  return { cle: org.cle, source, rotation };
}

function feuille(org, carte) {
  const chemin = org.vignettes[carte.source];
  if (chemin === undefined) {
    const blanche = creerElement("div", "org-feuille org-blanche", String(carte.source + 1));
    return blanche;
  }
  const image = creerElement("img", "org-feuille");
  image.alt = "";
  image.draggable = false;
  image.addEventListener("load", () => tourner(org, carte));
  image.src = urlFichier(chemin);
  return image;
}

// Turns the sheet; a quarter-turned picture is also shrunk so that it still fits.
function tourner(org, carte) {
  const e = org.elements.get(carte.cle);
  if (!e) return;
  let echelle = 1;
  if ((carte.rotation === 90 || carte.rotation === 270) && e.feuille instanceof HTMLImageElement
    && e.feuille.complete && e.feuille.naturalWidth > 0) {
    const W = e.cadre.clientWidth;
    const H = e.cadre.clientHeight;
    const r = e.feuille.naturalWidth / e.feuille.naturalHeight;
    const w = Math.min(W, H * r);
    const h = w / r;
    echelle = Math.min(W / h, H / w);
  }
  e.feuille.style.transform = `rotate(${carte.rotation}deg)${echelle !== 1 ? ` scale(${echelle})` : ""}`;
}

function creerCarte(org, carte) {
  const li = creerElement("li", "org-carte");
  li.tabIndex = 0;
  const cadreFeuille = creerElement("div", "org-cadre");
  const e = { li, cadre: cadreFeuille, feuille: feuille(org, carte), numero: creerElement("span", "org-numero") };
  cadreFeuille.append(e.feuille);
  const trouver = () => org.pages.find((p) => p.cle === carte.cle);
  li.append(
    cadreFeuille,
    e.numero,
    boutonRond("org-pivoter", "Faire pivoter", FLECHE, () => pivoter(org, trouver())),
    creerElement("div", "org-actions",
      boutonRond("org-dupliquer", "Dupliquer", icone("copier"), () => dupliquer(org, trouver())),
      boutonRond("org-supprimer", "Supprimer", icone("supprimer"), () => supprimer(org, trouver()))),
  );
  li.addEventListener("keydown", (ev) => clavier(org, ev, trouver()));
  suivrePointeur(org, li, trouver);
  org.elements.set(carte.cle, e);
  return e;
}

/** Slides `li` from (dx, dy) back to its place. */
function glisserDepuis(li, dx, dy) {
  li.animate([{ transform: `translate(${dx}px, ${dy}px)` }, { transform: "none" }], { duration: DUREE, easing: COURBE });
}

/** Puts the cards `ordre` in the grid in that order; the card held by the pointer stays, the others go around it. */
function ranger(grille, ordre, deplacee) {
  const k = deplacee ? ordre.indexOf(deplacee) : -1;
  if (k < 0) {
    ordre.forEach((li, i) => { if (grille.children[i] !== li) grille.insertBefore(li, grille.children[i] ?? null); });
  } else {
    for (let i = 0; i < k; i += 1) grille.insertBefore(ordre[i], deplacee);
    for (let i = ordre.length - 1; i > k; i -= 1) deplacee.after(ordre[i]);
  }
}

/** Slides every card that moved from its place in `avant` (cle -> rectangle), but the held one. */
function animerDeplacements(org, avant) {
  for (const p of org.pages) {
    const e = org.elements.get(p.cle);
    const ancien = avant.get(p.cle);
    if (!ancien || e.li === org.deplacee) continue;
    const neuf = e.li.getBoundingClientRect();
    const dx = ancien.left - neuf.left;
    const dy = ancien.top - neuf.top;
    if (dx !== 0 || dy !== 0) glisserDepuis(e.li, dx, dy);
  }
}

/** Draws the cards of `org.pages` (animated), then focuses `focus` when given. */
function dessiner(org, focus) {
  const avant = new Map();
  for (const [k, e] of org.elements) avant.set(k, e.li.getBoundingClientRect());
  const gardees = new Set(org.pages.map((p) => p.cle));
  for (const [k, e] of org.elements) {
    if (!gardees.has(k)) {
      e.li.remove();
      org.elements.delete(k);
    }
  }
  for (const p of org.pages) if (!org.elements.has(p.cle)) creerCarte(org, p);
  ranger(org.grille, org.pages.map((p) => org.elements.get(p.cle).li), org.deplacee);
  org.pages.forEach((p, i) => {
    const e = org.elements.get(p.cle);
    e.numero.textContent = String(i + 1);
    e.li.setAttribute("aria-label", nomCarte(i, p));
    tourner(org, p);
  });
  if (!mouvementReduit()) animerDeplacements(org, avant);
  org.compte.textContent = textePages(org.pages.length);
  org.retablir.disabled = signature(org.pages) === org.signatureInitiale;
  org.barre.bouton.disabled = org.pages.length === 0;
  if (focus) org.elements.get(focus.cle)?.li.focus();
}

function pivoter(org, carte) {
  if (!carte) return;
  carte.rotation = (carte.rotation + 90) % 360;
  dessiner(org, carte);
}

function dupliquer(org, carte) {
  if (!carte) return;
  const copie = nouvelleCarte(org, carte);
  org.pages.splice(org.pages.indexOf(carte) + 1, 0, copie);
  dessiner(org, copie);
}

function supprimer(org, carte) {
  if (!carte) return;
  const i = org.pages.indexOf(carte);
  org.pages.splice(i, 1);
  dessiner(org, org.pages[Math.min(i, org.pages.length - 1)]);
}

function deplacer(org, carte, position) {
  const i = org.pages.indexOf(carte);
  if (position < 0 || position >= org.pages.length || position === i) return;
  org.pages.splice(i, 1);
  org.pages.splice(position, 0, carte);
  dessiner(org, carte);
}

function clavier(org, ev, carte) {
  if (!carte || ev.target !== org.elements.get(carte.cle)?.li) return;
  const i = org.pages.indexOf(carte);
  const touche = ev.key;
  let fait = true;
  if ((touche === "r" || touche === "R") && !ev.ctrlKey && !ev.altKey && !ev.metaKey) pivoter(org, carte);
  else if ((touche === "d" || touche === "D") && ev.ctrlKey && !ev.altKey) dupliquer(org, carte);
  else if (touche === "Delete" || touche === "Backspace") supprimer(org, carte);
  else if (ev.altKey && (touche === "ArrowLeft" || touche === "ArrowUp")) deplacer(org, carte, i - 1);
  else if (ev.altKey && (touche === "ArrowRight" || touche === "ArrowDown")) deplacer(org, carte, i + 1);
  else if (!ev.altKey && touche === "ArrowLeft") org.elements.get(org.pages[Math.max(0, i - 1)].cle).li.focus();
  else if (!ev.altKey && touche === "ArrowRight") org.elements.get(org.pages[Math.min(org.pages.length - 1, i + 1)].cle).li.focus();
  else fait = false;
  if (fait) {
    ev.preventDefault();
    ev.stopPropagation();
  }
}

function suivrePointeur(org, li, trouver) {
  let prise = null;
  li.addEventListener("pointerdown", (ev) => {
    if (prise || ev.button !== 0 || ev.target.closest("button")) return;
    const carte = trouver();
    if (!carte) return;
    li.setPointerCapture(ev.pointerId);
    const r = li.getBoundingClientRect();
    prise = { pointeur: ev.pointerId, dx: ev.clientX - r.left, dy: ev.clientY - r.top, decalage: [0, 0] };
    org.deplacee = li;
    li.classList.add("deplacee");
    li.style.transform = "";
  });
  li.addEventListener("pointermove", (ev) => {
    if (!prise || ev.pointerId !== prise.pointeur) return;
    const carte = trouver();
    const x = ev.clientX;
    const y = ev.clientY;
    const place = org.pages.filter((p) => {
      if (p === carte) return false;
      const r = org.elements.get(p.cle).li.getBoundingClientRect();
      return r.bottom < y || (r.top <= y && r.left + r.width / 2 < x);
    }).length;
    if (place !== org.pages.indexOf(carte)) {
      org.pages.splice(org.pages.indexOf(carte), 1);
      org.pages.splice(place, 0, carte);
      dessiner(org);
    }
    // The card follows the pointer from its cell.
    const r = li.getBoundingClientRect();
    const naturelX = r.left - prise.decalage[0];
    const naturelY = r.top - prise.decalage[1];
    prise.decalage = [x - prise.dx - naturelX, y - prise.dy - naturelY];
    li.style.transform = `translate(${prise.decalage[0]}px, ${prise.decalage[1]}px)`;
  });
  const finir = (ev) => {
    if (!prise || ev.pointerId !== prise.pointeur) return;
    const [dx, dy] = prise.decalage;
    prise = null;
    org.deplacee = null;
    if (li.hasPointerCapture(ev.pointerId)) li.releasePointerCapture(ev.pointerId);
    li.classList.remove("deplacee");
    li.style.transform = "";
    if ((dx !== 0 || dy !== 0) && !mouvementReduit()) {
      glisserDepuis(li, dx, dy);
    }
  };
  li.addEventListener("pointerup", finir);
  li.addEventListener("pointercancel", finir);
  li.addEventListener("lostpointercapture", finir);
}

export const vue = {
  async monter(racine, contexte) {
    lierFeuilles(new URL("./vue.css", import.meta.url));
    racine.classList.add("h-organiser");
    const { corps, pied } = cadre(racine, { titre: "Organiser le PDF", fermer: contexte.fermer });

    // The cards and what drawing them touches (the elements are added below).
    const org = {
      cle: 0, // the last card's key
      initiale: [],
      pages: [],
      vignettes: [],
      signatureInitiale: signature([]),
      elements: new Map(), // cle -> {li, cadre, feuille, numero}
      deplacee: null, // the card being moved with the pointer
    };

    const compte = legende("");
    const retablir = bouton("Rétablir l'ordre", () => {
      org.pages = org.initiale.map((p) => nouvelleCarte(org, p));
      dessiner(org);
    });
    retablir.classList.add("org-retablir");
    retablir.disabled = true;
    const grille = creerElement("ol", "org-grille");
    grille.setAttribute("aria-label", "Pages du document");
    const largeur = caseACocher({ libelle: "Mettre toutes les pages à la même largeur" });
    corps.append(
      creerElement("div", "org-entete", compte, retablir),
      grille,
      separateur(),
      creerElement("div", "org-options", largeur.element,
        legende("Les pages sont mises à l'échelle de la plus étroite ; leurs hauteurs peuvent rester différentes.")),
    );
    const barre = barreAction(contexte, {
      libelle: "Enregistrer le PDF organisé",
      options: () => ({
        pages: org.pages.map(({ source, rotation }) => ({ source, rotation })),
        memeLargeur: largeur.valeur(),
      }),
      aDesactiver: [largeur],
    });
    barre.bouton.disabled = true;
    pied.append(barre.element);
    Object.assign(org, { grille, compte, retablir, barre });

    const fichier = contexte.fichiers[0];
    if (fichier === undefined) return;

    compte.textContent = "Lecture des pages…";
    // The thumbnails of a long document report how many pages are drawn.
    const lecture = barre.attendre(lireDocument(fichier), "Lecture des pages…");
    const suivi = suivrePreparation(fichier, (f) => lecture.avancer(f));
    const lu = await lecture;
    (await suivi)();
    org.vignettes = lu.vignettes;
    const n = lu.n;
    if (lu.refus !== null) barre.erreur.afficher(texteErreur(lu.refus));
    org.initiale = Array.from({ length: n }, (_, source) => ({ source, rotation: 0 }));
    org.pages = org.initiale.map((p) => nouvelleCarte(org, p));
    org.signatureInitiale = signature(org.initiale);
    dessiner(org);
    grille.dataset.pret = "oui";
  },
};
