// Building document elements: the one element helper of every page (the tool windows through
// the kit, the settings page, the shelf, the wheel and the badge).
// @ts-check

const SVG = "http://www.w3.org/2000/svg";

/**
 * An element with an optional class and children (texts become text nodes; null, undefined,
 * false and "" are skipped).
 * @template {keyof HTMLElementTagNameMap} K
 * @param {K} balise
 * @param {string | null} [classe]
 * @param {...(Node | string | number | null | undefined | false)} enfants
 * @returns {HTMLElementTagNameMap[K]}
 */
export function creerElement(balise, classe, ...enfants) {
  const element = document.createElement(balise);
  if (classe) element.className = classe;
  for (const enfant of enfants) {
    if (enfant === null || enfant === undefined || enfant === "" || enfant === false) continue;
    element.append(enfant instanceof Node ? enfant : document.createTextNode(String(enfant)));
  }
  return element;
}

/**
 * An SVG element with its attributes (values turned into text).
 * @param {string} nom
 * @param {Record<string, string | number>} [attributs]
 * @returns {SVGElement}
 */
export function creerElementSvg(nom, attributs = {}) {
  const element = /** @type {SVGElement} */ (document.createElementNS(SVG, nom));
  for (const [k, v] of Object.entries(attributs)) element.setAttribute(k, String(v));
  return element;
}

/**
 * The wheel's and the badge's mark: one pixel in the window's corner, outside every shape of
 * the window, appended to the page's body. The shell reads it in the view's frame before it
 * brings the window on screen; the page gives it its colour (none: not painted).
 * @returns {HTMLDivElement}
 */
export function creerMarque() {
  const marque = creerElement("div", "marque");
  marque.setAttribute("aria-hidden", "true");
  Object.assign(marque.style, {
    position: "fixed",
    left: "0",
    top: "0",
    width: "1px",
    height: "1px",
    zIndex: "10",
    pointerEvents: "none",
  });
  document.body.append(marque);
  return marque;
}
