// The control of each setting row: a toggle, a drop-down, a segmented choice, or a key button
// that listens for a key or a shortcut. `page` is the page's {etat, dessiner, enDessin}.
import { bascule, creerElement, segment, selecteur } from "../commun/kit.js";
import { enregistrer, retour } from "./etat.js";
import { icone } from "./icones.js";
import {
  afficherRaccourci,
  afficherTouche,
  candidatRaccourci,
  candidatTouche,
  estModificateur,
} from "./touches.js";

function controleBascule(page, ligne, valeur) {
  const { element } = bascule({
    coche: Boolean(valeur),
    classe: "bascule",
    classePouce: "pouce",
    id: `ctl-${ligne.cle}`,
    etiquettePar: `titre-${ligne.cle}`,
    onChange: (v) => enregistrer(page, ligne.cle, v),
  });
  return creerElement("div", "controle-bascule", creerElement("span", "etat-bascule", valeur ? "Activé" : "Désactivé"), element);
}

const optionsDe = (ligne) => ligne.controle.options.map(([v, libelle]) => ({ valeur: v, libelle }));

function controleChoix(page, ligne, valeur) {
  return selecteur({
    options: optionsDe(ligne),
    valeur,
    classe: "choix",
    id: `ctl-${ligne.cle}`,
    etiquettePar: `titre-${ligne.cle}`,
    dessinerIcone: icone,
    onChange: (v) => enregistrer(page, ligne.cle, v),
  }).element;
}

function controleSegment(page, ligne, valeur) {
  const { etat } = page;
  const id = `ctl-${ligne.cle}`;
  return segment({
    options: optionsDe(ligne),
    valeur,
    classe: "segment",
    classeChoix: "",
    id,
    etiquettePar: `titre-${ligne.cle}`,
    fleches: "horizontales",
    onChange: async (v) => {
      await enregistrer(page, ligne.cle, v);
      // Chosen by an arrow: the focus follows the saved choice.
      if (document.activeElement?.closest(`#${id}`)) document.getElementById(`${id}-${etat.actuels[ligne.cle]}`)?.focus();
    },
  }).element;
}

function controleTouche(page, ligne, valeur) {
  const { etat } = page;
  const raccourci = ligne.controle.type === "raccourci";
  const ecoute = etat.ecoute?.cle === ligne.cle;
  const texte = ecoute
    ? raccourci
      ? "Tapez la combinaison"
      : "Tapez une touche"
    : raccourci
      ? afficherRaccourci(valeur)
      : afficherTouche(valeur);
  const bouton = creerElement("button", ecoute ? "touche ecoute" : "touche", texte);
  bouton.type = "button";
  bouton.id = `ctl-${ligne.cle}`;
  bouton.setAttribute("aria-labelledby", `titre-${ligne.cle}`);
  bouton.addEventListener("click", () => {
    if (etat.ecoute?.cle === ligne.cle) return;
    etat.ecoute = { cle: ligne.cle, candidat: null };
    page.dessiner();
  });
  bouton.addEventListener("keydown", (e) => {
    if (etat.ecoute?.cle !== ligne.cle) return;
    e.preventDefault();
    e.stopPropagation();
    if (e.repeat) return;
    if (e.key === "Escape") {
      etat.ecoute = null;
      page.dessiner();
      return;
    }
    const candidat = raccourci ? candidatRaccourci(e) : candidatTouche(e);
    etat.ecoute.candidat = candidat;
    if (candidat !== null) return;
    if (!raccourci) retour(page, ligne.cle, "Entrée, les flèches, Début, Fin et Win servent ailleurs.", true);
    else if (!estModificateur(e)) retour(page, ligne.cle, "Ajoutez Ctrl ou Alt à la touche.", true);
  });
  bouton.addEventListener("keyup", async (e) => {
    if (etat.ecoute?.cle !== ligne.cle) return;
    e.preventDefault();
    const candidat = etat.ecoute.candidat;
    if (candidat === null) return;
    etat.ecoute = null;
    if (candidat === etat.actuels[ligne.cle]) {
      page.dessiner();
      return;
    }
    await enregistrer(page, ligne.cle, candidat);
    document.getElementById(`ctl-${ligne.cle}`)?.focus();
  });
  bouton.addEventListener("blur", () => {
    if (etat.ecoute?.cle !== ligne.cle || page.enDessin) return;
    etat.ecoute = null;
    page.dessiner();
  });
  return bouton;
}

export function controle(page, ligne, valeur) {
  switch (ligne.controle.type) {
    case "bascule":
      return controleBascule(page, ligne, valeur);
    case "choix":
      return controleChoix(page, ligne, valeur);
    case "segment":
      return controleSegment(page, ligne, valeur);
    default:
      return controleTouche(page, ligne, valeur);
  }
}
