// Drawings of the kit's icons, as SVG markup (fixed texts of the program, never outside text).
// "fermer", "hautBas", "pdf" and "copier" are the published 20-pixel outline icons dismiss,
// chevron up-down, document PDF and copy, vendored from @fluentui/svg-icons (MIT License, Copyright (c)
// Microsoft Corporation; see icones/LICENCE-fluentui-svg-icons.txt); the others are drawn here.

// @ts-check

/**
 * An SVG drawing of `cote` by `cote` pixels around `corps` (markup), drawn in the text colour.
 * @param {string} corps @param {number} [cote]
 */
export const svg = (corps, cote = 20) =>
  `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${cote} ${cote}" width="${cote}" height="${cote}">${corps}</svg>`;
/** Attributes of the outline drawings: a 1.5-pixel round stroke in the text colour. */
export const TRAIT = 'fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"';

/**
 * An icon: a span of class `classe`, hidden from assistive technology, its data attribute
 * `icone` set to `nom`, holding `dessin` (SVG markup, a fixed text of the program) when given.
 * @param {string} nom @param {string | undefined} dessin @param {string} [classe]
 * @returns {HTMLSpanElement}
 */
export function creerIcone(nom, dessin, classe = "ui-icone") {
  const span = document.createElement("span");
  span.className = classe;
  span.setAttribute("aria-hidden", "true");
  span.dataset.icone = nom;
  if (dessin !== undefined) span.innerHTML = dessin;
  return span;
}

/**
 * The drawing of `nom` in `dessins`, or undefined (an own member only).
 * @param {Readonly<Record<string, string>>} dessins @param {string} nom
 */
const dessinDe = (dessins, nom) => (Object.hasOwn(dessins, nom) ? dessins[nom] : undefined);

/**
 * The icon maker of a table of drawings: a name gives its icon (see creerIcone), of class
 * `classe` (the kit's by default).
 * @param {Readonly<Record<string, string>>} dessins @param {string} [classe]
 * @returns {(nom: string) => HTMLSpanElement}
 */
export const iconesDe = (dessins, classe) => (nom) => creerIcone(nom, dessinDe(dessins, nom), classe);

/** @type {Readonly<Record<string, string>>} */
export const DESSINS = Object.freeze({
  fermer: svg('<path d="m4.09 4.22.06-.07a.5.5 0 0 1 .63-.06l.07.06L10 9.29l5.15-5.14a.5.5 0 0 1 .63-.06l.07.06c.18.17.2.44.06.63l-.06.07L10.71 10l5.14 5.15c.18.17.2.44.06.63l-.06.07a.5.5 0 0 1-.63.06l-.07-.06L10 10.71l-5.15 5.14a.5.5 0 0 1-.63.06l-.07-.06a.5.5 0 0 1-.06-.63l.06-.07L9.29 10 4.15 4.85a.5.5 0 0 1-.06-.63l.06-.07z"/>'),
  hautBas: svg('<path d="M14.91 7.22a.5.5 0 0 1-.76.63L10 3.71 5.85 7.85l-.07.06a.5.5 0 0 1-.63-.76l4.5-4.5.07-.06a.5.5 0 0 1 .63.06l4.5 4.5zM5.1 12.78a.5.5 0 0 1 .76-.63L10 16.29l4.15-4.14.07-.06a.5.5 0 0 1 .63.76l-4.5 4.5-.07.06a.5.5 0 0 1-.63-.06l-4.5-4.5z"/>'),
  pdf: svg('<path d="M3 12a2 2 0 1 1 0 4H2v1.5a.5.5 0 0 1-1 0v-5c0-.28.22-.5.5-.5zm-1 3h1a1 1 0 1 0 0-2H2zm6-3a2 2 0 0 1 2 2v2a2 2 0 0 1-2 2H6.5a.5.5 0 0 1-.5-.5v-5c0-.28.22-.5.5-.5zm-1 5h1a1 1 0 0 0 1-1v-2a1 1 0 0 0-1-1H7zm7.1-4.99a.5.5 0 0 1 0 .98L14 13h-2v1.5h1.5a.5.5 0 0 1 0 1H12v2a.5.5 0 0 1-1 0v-5c0-.28.22-.5.5-.5H14zM10.6 2c.4 0 .78.16 1.06.44l3.91 3.91c.28.28.44.67.44 1.06V16a2 2 0 0 1-2 2h-1.09q.09-.23.09-.5V17h1a1 1 0 0 0 1-1v-2.39a1.5 1.5 0 0 0 0-2.23V8h-3.5A1.5 1.5 0 0 1 10 6.5V3H6a1 1 0 0 0-1 1v7.63a3 3 0 0 0-1-.52V4c0-1.1.9-2 2-2zM11 6.5c0 .28.22.5.5.5h3.3L11 3.2z"/>'),
  lire: svg('<path d="M6 4.5v11a.5.5 0 0 0 .76.43l9-5.5a.5.5 0 0 0 0-.86l-9-5.5A.5.5 0 0 0 6 4.5z"/>'),
  pause: svg('<rect x="5" y="4" width="3.5" height="12" rx="1"/><rect x="11.5" y="4" width="3.5" height="12" rx="1"/>'),
  imagePrecedente: svg('<rect x="4" y="4.5" width="1.5" height="11" rx=".5"/><path d="M15.2 4.6a.5.5 0 0 1 .8.4v10a.5.5 0 0 1-.8.4l-7-5a.5.5 0 0 1 0-.8z"/>'),
  imageSuivante: svg('<rect x="14.5" y="4.5" width="1.5" height="11" rx=".5"/><path d="M4.8 4.6A.5.5 0 0 0 4 5v10a.5.5 0 0 0 .8.4l7-5a.5.5 0 0 0 0-.8z"/>'),
  haut: svg(`<path d="M5 12.5l5-5 5 5" ${TRAIT}/>`),
  bas: svg(`<path d="M5 7.5l5 5 5-5" ${TRAIT}/>`),
  coche: svg(`<path d="M2.5 6.25l2.5 2.5 4.5-5" ${TRAIT}/>`, 12),
  poignee: svg([5, 10, 15].map((y) => `<circle cx="7.5" cy="${y}" r="1.25"/><circle cx="12.5" cy="${y}" r="1.25"/>`).join("")),
  erreur: svg('<path d="M10 2a8 8 0 1 1 0 16 8 8 0 0 1 0-16zm0 1a7 7 0 1 0 0 14 7 7 0 0 0 0-14zm0 9.25a.75.75 0 1 1 0 1.5.75.75 0 0 1 0-1.5zM10 6a.5.5 0 0 1 .5.5v4.25a.5.5 0 0 1-1 0V6.5A.5.5 0 0 1 10 6z"/>'),
  copier: svg('<path d="M7 7H5.5C4.67 7 4 7.67 4 8.5v6c0 .83.67 1.5 1.5 1.5h4c.65 0 1.2-.42 1.41-1h1.04a2.5 2.5 0 0 1-2.45 2h-4A2.5 2.5 0 0 1 3 14.5v-6A2.5 2.5 0 0 1 5.5 6H7zm7.5-4A2.5 2.5 0 0 1 17 5.5v6a2.5 2.5 0 0 1-2.5 2.5h-4A2.5 2.5 0 0 1 8 11.5v-6A2.5 2.5 0 0 1 10.5 3zm-4 1C9.67 4 9 4.67 9 5.5v6c0 .83.67 1.5 1.5 1.5h4c.83 0 1.5-.67 1.5-1.5v-6c0-.83-.67-1.5-1.5-1.5z"/>'),
  supprimer: svg(`<path d="M3.5 5.5h13M8 5.5V4a1 1 0 0 1 1-1h2a1 1 0 0 1 1 1v1.5M5 5.5l.8 10.6a1.5 1.5 0 0 0 1.5 1.4h5.4a1.5 1.5 0 0 0 1.5-1.4L15 5.5M8.5 8.5v6M11.5 8.5v6" ${TRAIT}/>`),
  retablir: svg(`<path d="M4.5 10a5.5 5.5 0 1 0 1.61-3.89" ${TRAIT}/><path d="M5.5 3.5v3.25h3.25" ${TRAIT}/>`),
  telecharger: svg(`<path d="M10 3v10" ${TRAIT}/><path d="M5.5 8.5 10 13l4.5-4.5" ${TRAIT}/><path d="M4 16.5h12" ${TRAIT}/>`),
});
