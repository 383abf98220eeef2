// State of the settings page and what changes it: the values read and saved, the update row,
// the key being listened to, and the confirmation shown on each row for a moment.
// `page` is the page's {etat, dessiner, …} (see reglages.js).
import { ecrireReglages, majInstaller, majRechercher, texteErreur } from "./commandes.js";

const DIRECTES = ["touche_conversions", "touche_outils", "touche_actions"];
const DELAI_RETOUR = 1600;
const DELAI_ERREUR = 5000;
const DUREE_SORTIE = 200;

/** The state before the settings are read. */
export function creerEtat() {
  return {
    actuels: null,
    defaut: null,
    maj: null,
    occupe: false,
    ecoute: null, // {cle, candidat}
    retours: new Map(), // cle -> {texte, erreur, minuterie, sortie}
  };
}

/** Shows `texte` on the row of `cle` (an error stays longer), then fades it out. */
export function retour(page, cle, texte, erreur) {
  const { etat } = page;
  const ancien = etat.retours.get(cle);
  if (ancien) clearTimeout(ancien.minuterie);
  const entree = { texte, erreur, sortie: false };
  entree.minuterie = setTimeout(() => {
    entree.sortie = true;
    document.getElementById(`statut-${cle}`)?.classList.add("sortie");
    entree.minuterie = setTimeout(() => {
      if (etat.retours.get(cle) === entree) etat.retours.delete(cle);
      page.dessiner();
    }, DUREE_SORTIE);
  }, erreur ? DELAI_ERREUR : DELAI_RETOUR);
  etat.retours.set(cle, entree);
  page.dessiner();
}

/** Saves `valeur` for `cle`; a direct key taken by another wheel swaps with it. */
export async function enregistrer(page, cle, valeur) {
  const { etat } = page;
  if (etat.actuels[cle] === valeur) return;
  const suivant = { ...etat.actuels, [cle]: valeur };
  const changes = [cle];
  if (DIRECTES.includes(cle)) {
    const autre = DIRECTES.find((k) => k !== cle && etat.actuels[k] === valeur);
    if (autre) {
      suivant[autre] = etat.actuels[cle];
      changes.push(autre);
    }
  }
  try {
    etat.actuels = await ecrireReglages(suivant);
    for (const k of changes) retour(page, k, "Enregistré", false);
  } catch (e) {
    retour(page, cle, texteErreur(e), true);
  }
}

/** The update button: installs the version found, or looks for one. */
export async function actionMaj(page) {
  const { etat } = page;
  if (etat.occupe || !etat.maj) return;
  etat.occupe = true;
  page.dessiner();
  try {
    if (etat.maj.disponible) await majInstaller();
    else etat.maj = await majRechercher();
  } catch (e) {
    etat.maj = { ...etat.maj, erreur: texteErreur(e) };
  }
  etat.occupe = false;
  page.dessiner();
}
