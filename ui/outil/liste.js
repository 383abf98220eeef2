// Reorderable list: arrow buttons, Alt+Arrow on a focused row, and pointer drag, each
// change animated (unless the user asks for reduced motion) and reported once.
import { boutonIcone, creerElement } from "../commun/kit.js";

const DUREE = 160;
const COURBE = "cubic-bezier(0.23, 1, 0.32, 1)";

const mouvementReduit = () => globalThis.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;

function glisserDepuis(element, decalage) {
  if (decalage === 0 || mouvementReduit()) return;
  element.animate([{ transform: `translateY(${decalage}px)` }, { transform: "none" }], { duration: DUREE, easing: COURBE });
}

export function creerListe({ titre, elements, libelle, vignette, onChange }) {
  const liste = creerElement("ol", "ui-liste");
  if (titre) liste.setAttribute("aria-label", titre);
  // One entry per item (items may repeat), in the current order.
  let entrees = [];

  const ordre = () => entrees.map((e) => e.item);
  const signaler = () => onChange?.(ordre());

  // Puts the rows in order without moving `fixe` (the dragged or focused row), so that it
  // keeps its pointer capture and its focus.
  function placer(fixe) {
    const k = entrees.findIndex((e) => e.ligne === fixe);
    if (k < 0) {
      liste.append(...entrees.map((e) => e.ligne));
    } else {
      for (let i = 0; i < k; i += 1) liste.insertBefore(entrees[i].ligne, fixe);
      for (let i = k + 1; i < entrees.length; i += 1) liste.append(entrees[i].ligne);
    }
    entrees.forEach((e, i) => {
      e.numero.textContent = String(i + 1);
      e.haut.disabled = i === 0;
      e.bas.disabled = i === entrees.length - 1;
    });
  }

  // Moves an entry to `position`, the rows sliding from where they were (except `exclue`).
  function replacer(entree, position, fixe, exclue) {
    const avant = new Map(entrees.map((e) => [e.ligne, e.ligne.getBoundingClientRect().top]));
    entrees.splice(entrees.indexOf(entree), 1);
    entrees.splice(position, 0, entree);
    placer(fixe);
    for (const e of entrees) {
      if (e.ligne !== exclue) glisserDepuis(e.ligne, avant.get(e.ligne) - e.ligne.getBoundingClientRect().top);
    }
  }

  function deplacer(entree, pas) {
    const position = entrees.indexOf(entree) + pas;
    if (position < 0 || position >= entrees.length) return;
    replacer(entree, position, entree.ligne, null);
    signaler();
  }

  function creerEntree(item) {
    const texte = String(libelle(item));
    const entree = { item };
    const ligne = creerElement("li", "ui-liste-ligne");
    ligne.tabIndex = 0;
    entree.ligne = ligne;
    entree.numero = creerElement("span", "ui-liste-numero");
    entree.haut = boutonIcone("haut", `Monter ${texte}`, () => deplacer(entree, -1));
    entree.bas = boutonIcone("bas", `Descendre ${texte}`, () => deplacer(entree, 1));
    ligne.append(
      entree.numero,
      creerElement("span", "ui-liste-vignette", vignette?.(item) ?? null),
      creerElement("span", "ui-liste-nom", texte),
      creerElement("span", "ui-liste-fleches", entree.haut, entree.bas),
    );
    ligne.addEventListener("keydown", (e) => {
      if (!e.altKey || e.target !== ligne || (e.key !== "ArrowUp" && e.key !== "ArrowDown")) return;
      e.preventDefault();
      deplacer(entree, e.key === "ArrowUp" ? -1 : 1);
      ligne.focus();
    });
    suivreGlisser(entree);
    return entree;
  }

  function suivreGlisser(entree) {
    const { ligne } = entree;
    let glisse = null;
    ligne.addEventListener("pointerdown", (e) => {
      if (glisse || e.button !== 0 || e.target.closest("button")) return;
      ligne.setPointerCapture(e.pointerId);
      ligne.style.transform = "";
      glisse = {
        pointeur: e.pointerId,
        prise: e.clientY - ligne.getBoundingClientRect().top,
        depart: [...entrees],
        decalage: 0,
      };
      ligne.classList.add("deplacee");
    });
    ligne.addEventListener("pointermove", (e) => {
      if (!glisse || e.pointerId !== glisse.pointeur) return;
      const position = entrees.filter((x) => x !== entree && milieu(x.ligne) < e.clientY).length;
      if (position !== entrees.indexOf(entree)) replacer(entree, position, ligne, ligne);
      const naturel = ligne.getBoundingClientRect().top - glisse.decalage;
      glisse.decalage = e.clientY - glisse.prise - naturel;
      ligne.style.transform = `translateY(${glisse.decalage}px)`;
    });
    const finir = (e) => {
      if (!glisse || e.pointerId !== glisse.pointeur) return;
      const { decalage, depart } = glisse;
      glisse = null;
      if (ligne.hasPointerCapture(e.pointerId)) ligne.releasePointerCapture(e.pointerId);
      ligne.classList.remove("deplacee");
      ligne.style.transform = "";
      glisserDepuis(ligne, decalage);
      if (depart.some((x, i) => x !== entrees[i])) signaler();
    };
    ligne.addEventListener("pointerup", finir);
    ligne.addEventListener("pointercancel", finir);
    ligne.addEventListener("lostpointercapture", finir);
  }

  entrees = elements.map(creerEntree);
  placer(null);
  return { element: liste, ordre };
}

function milieu(element) {
  const r = element.getBoundingClientRect();
  return r.top + r.height / 2;
}
