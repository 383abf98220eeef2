// The page kit of the tool windows: window frame, text, rows, buttons, segmented choice,
// drop-down, check box, slider, number field, progress bar, error line and action bar.
// Every control is plain document elements with "ui-" classes (styled by kit.css); input
// controls are returned as {element, valeur, definir, activer}.
// @ts-check
import { marquerZoneGlisser } from "../coquille/window.js";
import { creerElement } from "./elements.js";
import { DESSINS, iconesDe } from "./icones.js";
import { texteErreur } from "./ipc.js";

export { creerElement };

/**
 * @typedef {{valeur: string, libelle: string}} Option
 */
/**
 * An input control: its element, its value, setting it without `onChange`, enabling it.
 * @template T
 * @typedef {{element: HTMLElement, valeur: () => T, definir: (v: T) => void, activer: (oui: boolean) => void}} Controle
 */

let compteur = 0;

/** A new page-wide identifier: the prefix, "-" and a number counting from 1. */
export function identifiant(prefixe = "ui") {
  compteur += 1;
  return `${prefixe}-${compteur}`;
}

/** An icon of the kit, hidden from assistive technology. */
export const icone = iconesDe(DESSINS);

/** The window frame in `racine`: title bar with close button, body and footer. */
export function cadre(racine, { titre, fermer }) {
  document.title = titre;
  const boutonFermer = creerElement("button", "ui-fermer", icone("fermer"));
  boutonFermer.type = "button";
  boutonFermer.setAttribute("aria-label", "Fermer");
  boutonFermer.title = "Fermer (Échap)";
  boutonFermer.addEventListener("click", () => fermer());
  const titreElement = marquerZoneGlisser(creerElement("h1", "ui-titre", titre));
  const entete = marquerZoneGlisser(creerElement("header", "ui-barre-titre", boutonFermer, titreElement));
  const corps = creerElement("main", "ui-corps");
  const pied = creerElement("footer", "ui-pied");
  racine.classList.add("ui-fenetre");
  racine.replaceChildren(entete, corps, pied);
  document.addEventListener("keydown", (e) => {
    if (e.key === "Escape" && !e.defaultPrevented) fermer();
  });
  return { corps, pied };
}

export const section = (texte) => creerElement("h2", "ui-section", texte);
export const legende = (texte) => creerElement("p", "ui-legende", texte);
export const separateur = () => creerElement("hr", "ui-separateur");

/** A labelled row; the label is tied to the control's field. */
export function ligne(libelle, controle) {
  const champ = controle.matches("input, select, button") ? controle : controle.querySelector("input, select");
  const etiquette = creerElement("label", "ui-ligne-libelle", libelle);
  if (champ) {
    if (!champ.id) champ.id = identifiant("champ");
    etiquette.htmlFor = champ.id;
  }
  return creerElement("div", "ui-ligne", etiquette, controle);
}

/**
 * A button: the optional icon, then the label; without a label, `titre` names it.
 * @param {string | null | undefined} libelle @param {(e: MouseEvent) => void} surClic
 * @param {{icone?: string, titre?: string}} [reglage]
 */
export function bouton(libelle, surClic, { icone: nomIcone, titre } = {}) {
  const element = creerElement("button", "ui-bouton", nomIcone ? icone(nomIcone) : null,
    libelle ? creerElement("span", "", libelle) : null);
  element.type = "button";
  if (!libelle && titre) element.setAttribute("aria-label", titre);
  if (titre) element.title = titre;
  element.addEventListener("click", surClic);
  return element;
}

/**
 * A button holding only an icon (a name of the kit's icons, or an icon element of the page's);
 * `libelle` is its accessible name and its tooltip.
 * @param {string | Element} nomIcone @param {string} libelle @param {(e: MouseEvent) => void} surClic
 */
export function boutonIcone(nomIcone, libelle, surClic) {
  const element = creerElement("button", "ui-bouton-icone", typeof nomIcone === "string" ? icone(nomIcone) : nomIcone);
  element.type = "button";
  element.setAttribute("aria-label", libelle);
  element.title = libelle;
  element.addEventListener("click", surClic);
  return element;
}

/**
 * A segmented choice (radio group): arrows move the choice, wrapping at both ends. A page with
 * a look of its own names its classes (`classe`, `classeChoix`); with `id`, the group has it and
 * each choice is "<id>-<value>"; `etiquettePar` names the group by another element instead of
 * `libelle`; `fleches` "horizontales" leaves Up and Down to the page.
 * @param {{libelle?: string, options: Option[], valeur?: string, onChange?: (v: string) => void,
 *   classe?: string, classeChoix?: string, id?: string, etiquettePar?: string,
 *   fleches?: "toutes" | "horizontales"}} reglage
 * @returns {Controle<string | undefined>}
 */
export function segment({
  libelle, options, valeur, onChange, classe = "ui-segment", classeChoix = "ui-segment-choix", id, etiquettePar,
  fleches = "toutes",
}) {
  const element = creerElement("div", classe);
  element.setAttribute("role", "radiogroup");
  if (id) element.id = id;
  if (etiquettePar) element.setAttribute("aria-labelledby", etiquettePar);
  else if (libelle) element.setAttribute("aria-label", libelle);
  /** @type {string | undefined} */
  let courante;
  const boutons = options.map((option) => {
    const choix = creerElement("button", classeChoix, option.libelle);
    choix.type = "button";
    if (id) choix.id = `${id}-${option.valeur}`;
    choix.setAttribute("role", "radio");
    choix.dataset.valeur = option.valeur;
    return choix;
  });
  const PAS = fleches === "horizontales"
    ? { ArrowRight: 1, ArrowLeft: -1 }
    : { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };
  const choisir = (v, parUtilisateur) => {
    const avant = courante;
    courante = v;
    for (const choix of boutons) {
      const coche = choix.dataset.valeur === v;
      choix.setAttribute("aria-checked", String(coche));
      choix.tabIndex = coche ? 0 : -1;
    }
    if (!boutons.some((b) => b.tabIndex === 0) && boutons.length > 0) boutons[0].tabIndex = 0;
    if (parUtilisateur && v !== avant) onChange?.(v);
  };
  boutons.forEach((choix, i) => {
    choix.addEventListener("click", () => choisir(options[i].valeur, true));
    choix.addEventListener("keydown", (e) => {
      const pas = /** @type {Record<string, number>} */ (PAS)[e.key];
      if (pas === undefined) return;
      e.preventDefault();
      const j = (i + pas + boutons.length) % boutons.length;
      choisir(options[j].valeur, true);
      boutons[j].focus();
    });
  });
  element.append(...boutons);
  choisir(valeur, false);
  return {
    element,
    valeur: () => courante,
    definir: (v) => choisir(v, false),
    activer: (oui) => boutons.forEach((b) => { b.disabled = !oui; }),
  };
}

/**
 * A native drop-down with the up-down icon; its value is the selected value text. A page with a
 * look of its own names the wrapper's class (`classe`) and draws the icon (`dessinerIcone`);
 * `id` goes to the drop-down, `etiquettePar` names it by another element instead of `libelle`.
 * @param {{options: Option[], valeur?: string, libelle?: string, onChange?: (v: string) => void,
 *   classe?: string, id?: string, etiquettePar?: string, dessinerIcone?: (nom: string) => Element}} reglage
 * @returns {Controle<string>}
 */
export function selecteur({
  options, valeur, libelle, onChange, classe = "ui-selecteur", id, etiquettePar, dessinerIcone = icone,
}) {
  const select = creerElement("select", "",
    ...options.map((o) => {
      const option = creerElement("option", "", o.libelle);
      option.value = o.valeur;
      return option;
    }));
  if (id) select.id = id;
  if (etiquettePar) select.setAttribute("aria-labelledby", etiquettePar);
  else if (libelle) select.setAttribute("aria-label", libelle);
  if (valeur !== undefined) select.value = valeur;
  select.addEventListener("change", () => onChange?.(select.value));
  return {
    element: creerElement("div", classe, select, dessinerIcone("hautBas")),
    valeur: () => select.value,
    definir: (v) => { select.value = v; },
    activer: (oui) => { select.disabled = !oui; },
  };
}

/**
 * A switch (a button of role "switch" holding its thumb); values true or false. A click asks
 * for the other value through `onChange`; the switch shows the value it is given (initially,
 * then by `definir`), so that a page that saves first shows only what was saved. A page with a
 * look of its own names the classes (`classe`, `classePouce`).
 * @param {{coche?: boolean, libelle?: string, onChange?: (v: boolean) => void, classe?: string,
 *   classePouce?: string, id?: string, etiquettePar?: string}} reglage
 * @returns {Controle<boolean>}
 */
export function bascule({
  coche = false, libelle, onChange, classe = "ui-bascule", classePouce = "ui-bascule-pouce", id, etiquettePar,
}) {
  const element = creerElement("button", classe, creerElement("span", classePouce));
  element.type = "button";
  if (id) element.id = id;
  element.setAttribute("role", "switch");
  if (etiquettePar) element.setAttribute("aria-labelledby", etiquettePar);
  else if (libelle) element.setAttribute("aria-label", libelle);
  let courante = false;
  /** @param {boolean} v */
  const montrer = (v) => {
    courante = Boolean(v);
    element.setAttribute("aria-checked", String(courante));
  };
  montrer(coche);
  element.addEventListener("click", () => onChange?.(!courante));
  return {
    element,
    valeur: () => courante,
    definir: montrer,
    activer: (oui) => { element.disabled = !oui; },
  };
}

/** A check box with its label; values true or false. */
export function caseACocher({ libelle, coche = false, onChange }) {
  const entree = creerElement("input", "");
  entree.type = "checkbox";
  entree.checked = Boolean(coche);
  entree.addEventListener("change", () => onChange?.(entree.checked));
  const element = creerElement("label", "ui-case",
    creerElement("span", "ui-case-boite", entree, icone("coche")),
    creerElement("span", "ui-case-libelle", libelle));
  return {
    element,
    valeur: () => entree.checked,
    definir: (v) => { entree.checked = Boolean(v); },
    activer: (oui) => { entree.disabled = !oui; },
  };
}

/** A slider with its value text, optional detents and reset button; values are numbers. */
export function curseur({
  libelle, min, max, pas = 1, valeur, format = (v) => String(v), crans, defaut, disposition, onChange,
}) {
  const entree = creerElement("input", "");
  entree.type = "range";
  entree.id = identifiant("curseur");
  Object.assign(entree, { min: String(min), max: String(max), step: String(pas) });
  entree.value = String(valeur);
  const etiquette = creerElement("label", "ui-curseur-libelle", libelle);
  etiquette.htmlFor = entree.id;
  const sortie = creerElement("output", "ui-curseur-valeur");
  sortie.htmlFor.add(entree.id);
  const boutonsCrans = (crans ?? []).map((cran) => {
    const b = creerElement("button", "ui-cran", creerElement("span", "ui-cran-point"), creerElement("span", "", cran.libelle));
    b.type = "button";
    b.tabIndex = -1;
    b.dataset.valeur = String(cran.valeur);
    b.style.setProperty("--position", String((cran.valeur - min) / (max - min || 1)));
    b.addEventListener("click", () => parUtilisateur(cran.valeur));
    return b;
  });
  const afficher = () => {
    const v = Number(entree.value);
    entree.style.setProperty("--remplir", `${((v - min) / (max - min || 1)) * 100}%`);
    const texte = format(v);
    sortie.textContent = texte;
    entree.setAttribute("aria-valuetext", texte);
    for (const b of boutonsCrans) b.classList.toggle("actif", Number(b.dataset.valeur) === v);
  };
  function parUtilisateur(v) {
    entree.value = String(v);
    afficher();
    onChange?.(Number(entree.value));
  }
  entree.addEventListener("input", () => {
    afficher();
    onChange?.(Number(entree.value));
  });
  const retablir = defaut === undefined ? null
    : boutonIcone("retablir", `Remettre ${String(libelle).toLowerCase()} à ${format(defaut)}`, () => parUtilisateur(defaut));
  const rangee = boutonsCrans.length > 0 ? creerElement("div", "ui-crans", ...boutonsCrans) : null;
  const element = disposition === "ligne"
    ? creerElement("div", "ui-curseur ui-curseur-ligne", etiquette, entree, sortie, retablir, rangee)
    : creerElement("div", "ui-curseur", creerElement("div", "ui-curseur-tete", etiquette, sortie, retablir), entree, rangee);
  afficher();
  return {
    element,
    valeur: () => Number(entree.value),
    definir: (v) => { entree.value = String(v); afficher(); },
    activer: (oui) => {
      entree.disabled = !oui;
      if (retablir) retablir.disabled = !oui;
    },
  };
}

// Halves away from zero, at `decimales` decimals.
function arrondir(n, decimales) {
  const f = 10 ** decimales;
  return (Math.sign(n) * Math.round(Math.abs(n) * f)) / f;
}

/** Reads a typed number: white space removed, the first comma as the decimal point; null when invalid. */
export function lireNombre(texte) {
  const t = String(texte).replace(/\s+/gu, "").replace(",", ".");
  if (!/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(t)) return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

/** A number field written with a decimal comma; invalid text is marked and reverts on commit. */
export function champNombre({
  valeur, min = -Infinity, max = Infinity, pas = 1, decimales = 0, libelle, prefixe, suffixe, onChange,
}) {
  const entree = creerElement("input", "ui-nombre-entree");
  entree.type = "text";
  entree.inputMode = decimales !== 0 ? "decimal" : "numeric";
  entree.autocomplete = "off";
  entree.spellcheck = false;
  if (libelle) entree.setAttribute("aria-label", libelle);
  let courante = valeur;
  const marquer = (invalide) => {
    if (invalide) entree.setAttribute("aria-invalid", "true");
    else entree.removeAttribute("aria-invalid");
  };
  const afficher = () => {
    entree.value = Number(courante).toFixed(decimales).replace(".", ",");
    marquer(false);
  };
  const fixer = (n) => {
    const v = Math.min(max, Math.max(min, arrondir(n, decimales)));
    const change = v !== courante;
    courante = v;
    afficher();
    if (change) onChange?.(v);
  };
  const valider = () => {
    const n = lireNombre(entree.value);
    if (n === null) afficher();
    else fixer(n);
  };
  entree.addEventListener("input", () => marquer(lireNombre(entree.value) === null));
  entree.addEventListener("change", valider);
  entree.addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
      valider();
    } else if (e.key === "ArrowUp" || e.key === "ArrowDown") {
      e.preventDefault();
      const base = lireNombre(entree.value) ?? courante;
      const sens = e.key === "ArrowUp" ? 1 : -1;
      fixer(base + sens * pas * (e.shiftKey ? 10 : 1));
    }
  });
  afficher();
  const element = creerElement("span", "ui-nombre",
    prefixe ? creerElement("span", "ui-nombre-prefixe", prefixe) : null,
    entree,
    suffixe ? creerElement("span", "ui-nombre-suffixe", suffixe) : null);
  return {
    element,
    valeur: () => courante,
    definir: (v) => { courante = v; afficher(); },
    activer: (oui) => { entree.disabled = !oui; },
  };
}

/** A progress track: `definir(null)` indeterminate, `definir(x)` determinate, `masquer()`. */
export function barreProgression() {
  const barre = creerElement("div", "ui-progression-barre");
  const element = creerElement("div", "ui-progression", barre);
  element.setAttribute("role", "progressbar");
  element.setAttribute("aria-label", "Progression");
  element.setAttribute("aria-valuemin", "0");
  element.setAttribute("aria-valuemax", "100");
  element.hidden = true;
  return {
    element,
    definir(x) {
      element.hidden = false;
      if (typeof x !== "number" || !Number.isFinite(x)) {
        element.classList.add("indeterminee");
        element.removeAttribute("aria-valuenow");
        barre.style.transform = "";
        return;
      }
      const f = Math.min(1, Math.max(0, x));
      element.classList.remove("indeterminee");
      element.setAttribute("aria-valuenow", String(Math.round(f * 100)));
      barre.style.transform = `scaleX(${f})`;
    },
    masquer() {
      element.hidden = true;
    },
  };
}

/** An error line: `afficher(texte)`, `effacer()`; the whole text stays readable (it wraps). */
export function zoneErreur() {
  const texte = creerElement("span", "ui-erreur-texte");
  const element = creerElement("div", "ui-erreur", icone("erreur"), texte);
  element.setAttribute("role", "alert");
  element.hidden = true;
  return {
    element,
    afficher(t) {
      texte.textContent = t;
      texte.title = t;
      element.hidden = false;
    },
    effacer() {
      texte.textContent = "";
      texte.title = "";
      element.hidden = true;
    },
  };
}

export const TEXTE_CHARGEMENT = "Chargement…";

/**
 * What a view shows in place of a preview being prepared: a caption and a moving bar, shown at
 * once. `definir(fraction)` turns the bar into a measured one (null: moving again).
 */
export function blocAttente(texte = TEXTE_CHARGEMENT) {
  const barre = barreProgression();
  barre.definir(null);
  const libelle = creerElement("span", "ui-chargement-texte", texte);
  const element = creerElement("div", "ui-chargement", libelle, barre.element);
  element.setAttribute("role", "status");
  return {
    element,
    definir: (f) => barre.definir(f),
    texte: (t) => { libelle.textContent = t; },
  };
}

/**
 * The action bar of a tool view: runs the tool, shows its progress and error. `attendre`
 * (promise, text) keeps the main button disabled, with the text and a moving bar, until the
 * measurements the options depend on have arrived; a click meanwhile runs nothing.
 */
export function barreAction(contexte, { libelle, options, fichiers, apres, secondaires = [], aDesactiver = [] }) {
  const progression = barreProgression();
  const erreur = zoneErreur();
  const attente = creerElement("span", "ui-attente");
  attente.setAttribute("role", "status");
  attente.hidden = true;
  const bouton = creerElement("button", "ui-bouton ui-bouton-principal", libelle);
  bouton.type = "button";
  let enCours = false;
  const attentes = [];
  // The view's own `bouton.disabled` is kept apart: the button is disabled when the view asks
  // for it, while the tool runs, or while a measurement is awaited.
  const natif = /** @type {{get: () => boolean, set: (v: boolean) => void}} */ (
    Object.getOwnPropertyDescriptor(HTMLButtonElement.prototype, "disabled"));
  let voulu = false;
  const appliquer = () => natif.set.call(bouton, voulu || enCours || attentes.length > 0);
  Object.defineProperty(bouton, "disabled", {
    configurable: true,
    get: () => natif.get.call(bouton),
    set: (v) => {
      voulu = Boolean(v);
      appliquer();
    },
  });
  contexte.surProgression((fraction) => {
    if (enCours) progression.definir(fraction);
  });
  const etat = creerElement("div", "ui-action-etat", erreur.element, attente, progression.element);
  const element = creerElement("div", "ui-action",
    creerElement("div", "ui-action-gauche", ...secondaires),
    etat,
    bouton);
  // The error line takes a row of its own above the buttons, so that its text is never squeezed.
  const montrerErreur = (t) => {
    erreur.afficher(t);
    element.classList.add("avec-erreur");
  };
  const effacerErreur = () => {
    erreur.effacer();
    element.classList.remove("avec-erreur");
  };
  const majAttente = () => {
    const active = attentes.at(-1);
    attente.hidden = active === undefined;
    attente.textContent = active?.texte ?? "";
    element.classList.toggle("en-attente", active !== undefined);
    appliquer();
    if (active !== undefined) {
      if (!enCours) progression.definir(active.fraction);
    } else if (!enCours) {
      progression.masquer();
    }
  };
  async function lancer() {
    if (enCours || attentes.length > 0) return;
    enCours = true;
    effacerErreur();
    appliquer();
    bouton.setAttribute("aria-busy", "true");
    for (const controle of aDesactiver) controle.activer(false);
    progression.definir(null);
    try {
      const valeurs = options();
      const liste = fichiers ? fichiers() : undefined;
      const sorties = await contexte.executer(valeurs, liste);
      progression.definir(1);
      if (apres) await apres(sorties);
      else contexte.fermer();
    } catch (e) {
      progression.masquer();
      montrerErreur(texteErreur(e));
    } finally {
      enCours = false;
      appliquer();
      bouton.removeAttribute("aria-busy");
      for (const controle of aDesactiver) controle.activer(true);
    }
  }
  bouton.addEventListener("click", lancer);
  /**
   * Waits for `promesse` with the main button disabled and `texte` shown beside a moving bar;
   * `avancer(fraction)` of the result turns the bar into a measured one. Resolves or rejects as
   * the promise does; the button is enabled again once nothing is awaited any more.
   */
  function attendre(promesse, texte = TEXTE_CHARGEMENT) {
    /** @type {{texte: string, fraction: number | null}} */
    const entree = { texte, fraction: null };
    attentes.push(entree);
    majAttente();
    const fin = () => {
      attentes.splice(attentes.indexOf(entree), 1);
      majAttente();
    };
    const suivie = /** @type {Promise<any> & {avancer?: (f: unknown) => void}} */ (Promise.resolve(promesse).finally(fin));
    suivie.avancer = (f) => {
      entree.fraction = typeof f === "number" && Number.isFinite(f) ? f : null;
      if (attentes.at(-1) === entree && !enCours) progression.definir(entree.fraction);
    };
    return suivie;
  }
  return {
    element,
    bouton,
    progression,
    erreur: { ...erreur, afficher: montrerErreur, effacer: effacerErreur },
    lancer,
    attendre,
    enAttente: () => attentes.length > 0,
  };
}
