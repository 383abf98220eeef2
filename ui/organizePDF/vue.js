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

export const vue = {
  async monter(racine, contexte) {
    lierFeuilles(new URL("./vue.css", import.meta.url));
    racine.classList.add("h-organiser");
    const { corps, pied } = cadre(racine, { titre: "Organiser le PDF", fermer: contexte.fermer });

    let cle = 0;
    let initiale = [];
    let pages = [];
    let vignettes = [];
    let signatureInitiale = signature([]);
    const elements = new Map();
    let deplacee = null;  // the card being moved with the pointer

    const compte = legende("");
    const retablir = bouton("Rétablir l'ordre", () => {
      pages = initiale.map(nouvelleCarte);
      dessiner();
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
        pages: pages.map(({ source, rotation }) => ({ source, rotation })),
        memeLargeur: largeur.valeur(),
      }),
      aDesactiver: [largeur],
    });
    barre.bouton.disabled = true;
    pied.append(barre.element);

    const fichier = contexte.fichiers[0];
    if (fichier === undefined) return;

    function nouvelleCarte({ source, rotation }) {
      cle += 1;
      return { cle, source, rotation };
    }

    function feuille(carte) {
      const chemin = vignettes[carte.source];
      if (chemin === undefined) {
        const blanche = creerElement("div", "org-feuille org-blanche", String(carte.source + 1));
        return blanche;
      }
      const image = creerElement("img", "org-feuille");
      image.alt = "";
      image.draggable = false;
      image.addEventListener("load", () => tourner(carte));
      image.src = urlFichier(chemin);
      return image;
    }

    // Turns the sheet; a quarter-turned picture is also shrunk so that it still fits.
    function tourner(carte) {
      const e = elements.get(carte.cle);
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

    function creerCarte(carte) {
      const li = creerElement("li", "org-carte");
      li.tabIndex = 0;
      const cadreFeuille = creerElement("div", "org-cadre");
      const e = { li, cadre: cadreFeuille, feuille: feuille(carte), numero: creerElement("span", "org-numero") };
      cadreFeuille.append(e.feuille);
      const trouver = () => pages.find((p) => p.cle === carte.cle);
      li.append(
        cadreFeuille,
        e.numero,
        boutonRond("org-pivoter", "Faire pivoter", FLECHE, () => pivoter(trouver())),
        creerElement("div", "org-actions",
          boutonRond("org-dupliquer", "Dupliquer", icone("copier"), () => dupliquer(trouver())),
          boutonRond("org-supprimer", "Supprimer", icone("supprimer"), () => supprimer(trouver()))),
      );
      li.addEventListener("keydown", (ev) => clavier(ev, trouver()));
      suivrePointeur(li, trouver);
      elements.set(carte.cle, e);
      return e;
    }

    function dessiner(focus) {
      const avant = new Map();
      for (const [k, e] of elements) avant.set(k, e.li.getBoundingClientRect());
      const gardees = new Set(pages.map((p) => p.cle));
      for (const [k, e] of elements) {
        if (!gardees.has(k)) {
          e.li.remove();
          elements.delete(k);
        }
      }
      for (const p of pages) if (!elements.has(p.cle)) creerCarte(p);
      const ordre = pages.map((p) => elements.get(p.cle).li);
      const k = deplacee ? ordre.indexOf(deplacee) : -1;
      if (k < 0) {
        ordre.forEach((li, i) => { if (grille.children[i] !== li) grille.insertBefore(li, grille.children[i] ?? null); });
      } else {
        for (let i = 0; i < k; i += 1) grille.insertBefore(ordre[i], deplacee);
        for (let i = ordre.length - 1; i > k; i -= 1) deplacee.after(ordre[i]);
      }
      pages.forEach((p, i) => {
        const e = elements.get(p.cle);
        e.numero.textContent = String(i + 1);
        e.li.setAttribute("aria-label", nomCarte(i, p));
        tourner(p);
      });
      if (!mouvementReduit()) {
        for (const p of pages) {
          const e = elements.get(p.cle);
          const ancien = avant.get(p.cle);
          if (!ancien || e.li === deplacee) continue;
          const neuf = e.li.getBoundingClientRect();
          const dx = ancien.left - neuf.left;
          const dy = ancien.top - neuf.top;
          if (dx !== 0 || dy !== 0) {
            e.li.animate([{ transform: `translate(${dx}px, ${dy}px)` }, { transform: "none" }],
              { duration: DUREE, easing: COURBE });
          }
        }
      }
      compte.textContent = textePages(pages.length);
      retablir.disabled = signature(pages) === signatureInitiale;
      barre.bouton.disabled = pages.length === 0;
      if (focus) elements.get(focus.cle)?.li.focus();
    }

    function pivoter(carte) {
      if (!carte) return;
      carte.rotation = (carte.rotation + 90) % 360;
      dessiner(carte);
    }

    function dupliquer(carte) {
      if (!carte) return;
      const copie = nouvelleCarte(carte);
      pages.splice(pages.indexOf(carte) + 1, 0, copie);
      dessiner(copie);
    }

    function supprimer(carte) {
      if (!carte) return;
      const i = pages.indexOf(carte);
      pages.splice(i, 1);
      dessiner(pages[Math.min(i, pages.length - 1)]);
    }

    function deplacer(carte, position) {
      const i = pages.indexOf(carte);
      if (position < 0 || position >= pages.length || position === i) return;
      pages.splice(i, 1);
      pages.splice(position, 0, carte);
      dessiner(carte);
    }

    function clavier(ev, carte) {
      if (!carte || ev.target !== elements.get(carte.cle)?.li) return;
      const i = pages.indexOf(carte);
      const touche = ev.key;
      let fait = true;
      if ((touche === "r" || touche === "R") && !ev.ctrlKey && !ev.altKey && !ev.metaKey) pivoter(carte);
      else if ((touche === "d" || touche === "D") && ev.ctrlKey && !ev.altKey) dupliquer(carte);
      else if (touche === "Delete" || touche === "Backspace") supprimer(carte);
      else if (ev.altKey && (touche === "ArrowLeft" || touche === "ArrowUp")) deplacer(carte, i - 1);
      else if (ev.altKey && (touche === "ArrowRight" || touche === "ArrowDown")) deplacer(carte, i + 1);
      else if (!ev.altKey && touche === "ArrowLeft") elements.get(pages[Math.max(0, i - 1)].cle).li.focus();
      else if (!ev.altKey && touche === "ArrowRight") elements.get(pages[Math.min(pages.length - 1, i + 1)].cle).li.focus();
      else fait = false;
      if (fait) {
        ev.preventDefault();
        ev.stopPropagation();
      }
    }

    function suivrePointeur(li, trouver) {
      let prise = null;
      li.addEventListener("pointerdown", (ev) => {
        if (prise || ev.button !== 0 || ev.target.closest("button")) return;
        const carte = trouver();
        if (!carte) return;
        li.setPointerCapture(ev.pointerId);
        const r = li.getBoundingClientRect();
        prise = { pointeur: ev.pointerId, dx: ev.clientX - r.left, dy: ev.clientY - r.top, decalage: [0, 0] };
        deplacee = li;
        li.classList.add("deplacee");
        li.style.transform = "";
      });
      li.addEventListener("pointermove", (ev) => {
        if (!prise || ev.pointerId !== prise.pointeur) return;
        const carte = trouver();
        const x = ev.clientX;
        const y = ev.clientY;
        const place = pages.filter((p) => {
          if (p === carte) return false;
          const r = elements.get(p.cle).li.getBoundingClientRect();
          return r.bottom < y || (r.top <= y && r.left + r.width / 2 < x);
        }).length;
        if (place !== pages.indexOf(carte)) {
          pages.splice(pages.indexOf(carte), 1);
          pages.splice(place, 0, carte);
          dessiner();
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
        deplacee = null;
        if (li.hasPointerCapture(ev.pointerId)) li.releasePointerCapture(ev.pointerId);
        li.classList.remove("deplacee");
        li.style.transform = "";
        if ((dx !== 0 || dy !== 0) && !mouvementReduit()) {
          li.animate([{ transform: `translate(${dx}px, ${dy}px)` }, { transform: "none" }],
            { duration: DUREE, easing: COURBE });
        }
      };
      li.addEventListener("pointerup", finir);
      li.addEventListener("pointercancel", finir);
      li.addEventListener("lostpointercapture", finir);
    }

    compte.textContent = "Lecture des pages…";
    // The thumbnails of a long document report how many pages are drawn.
    const lecture = barre.attendre(lireDocument(fichier), "Lecture des pages…");
    const suivi = suivrePreparation(fichier, (f) => lecture.avancer(f));
    const lu = await lecture;
    (await suivi)();
    vignettes = lu.vignettes;
    const n = lu.n;
    if (lu.refus !== null) barre.erreur.afficher(texteErreur(lu.refus));
    initiale = Array.from({ length: n }, (_, source) => ({ source, rotation: 0 }));
    pages = initiale.map(nouvelleCarte);
    signatureInitiale = signature(initiale);
    dessiner();
    grille.dataset.pret = "oui";
  },
};
