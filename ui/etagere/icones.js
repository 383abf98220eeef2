// Icons of the shelf, 20 × 20 outline drawings built as SVG nodes. "fermer" is the published
// dismiss icon (see ../outil/icones/LICENCE-fluentui-svg-icons.txt); the others are drawn here.

const NS = "http://www.w3.org/2000/svg";
const TRAIT = { fill: "none", stroke: "currentColor", "stroke-width": "1.5", "stroke-linecap": "round", "stroke-linejoin": "round" };
const p = (d) => ["path", { d, ...TRAIT }];
const FEUILLE = "M5.5 2.5h6l3.5 3.5v11.5h-9.5z";
const COIN = "M11.5 2.5V6H15";

const DESSINS = {
  fermer: [["path", { d: "m4.09 4.22.06-.07a.5.5 0 0 1 .63-.06l.07.06L10 9.29l5.15-5.14a.5.5 0 0 1 .63-.06l.07.06c.18.17.2.44.06.63l-.06.07L10.71 10l5.14 5.15c.18.17.2.44.06.63l-.06.07a.5.5 0 0 1-.63.06l-.07-.06L10 10.71l-5.15 5.14a.5.5 0 0 1-.63.06l-.07-.06a.5.5 0 0 1-.06-.63l.06-.07L9.29 10 4.15 4.85a.5.5 0 0 1-.06-.63l.06-.07z" }]],
  telecharger: [p("M10 3v10"), p("M5.5 8.5 10 13l4.5-4.5"), p("M4 16.5h12")],
  dossier: [p("M2.5 5.5a1.5 1.5 0 0 1 1.5-1.5h3.5l2 2H16a1.5 1.5 0 0 1 1.5 1.5v7.5A1.5 1.5 0 0 1 16 16.5H4a1.5 1.5 0 0 1-1.5-1.5z")],
  document: [p(FEUILLE), p(COIN)],
  image: [["rect", { x: "2.5", y: "3.5", width: "15", height: "13", rx: "2", ...TRAIT }], ["circle", { cx: "7", cy: "8", r: "1.5", ...TRAIT }], p("M3 15l4.5-4.5 3 3 2-2 4.5 4.5")],
  musique: [p("M7.5 15V4.5l9-2V13"), ["circle", { cx: "5.5", cy: "15", r: "2", ...TRAIT }], ["circle", { cx: "14.5", cy: "13", r: "2", ...TRAIT }]],
  video: [["rect", { x: "2.5", y: "5", width: "11", height: "10", rx: "2", ...TRAIT }], p("M13.5 8.5l4-2.5v8l-4-2.5")],
  pdf: [p(FEUILLE), p(COIN), p("M7.5 12.5h5M7.5 9.5h3")],
  archive: [p("M2.5 5.5a1.5 1.5 0 0 1 1.5-1.5h3.5l2 2H16a1.5 1.5 0 0 1 1.5 1.5v7.5A1.5 1.5 0 0 1 16 16.5H4a1.5 1.5 0 0 1-1.5-1.5z"), p("M10 8v1M10 11v1M10 14v1")],
  tableau: [["rect", { x: "2.5", y: "3.5", width: "15", height: "13", rx: "2", ...TRAIT }], p("M2.5 8h15M2.5 12h15M8 3.5v13")],
  diapositives: [["rect", { x: "2.5", y: "3.5", width: "15", height: "10", rx: "1.5", ...TRAIT }], p("M10 13.5v3M7 16.5h6")],
  soustitres: [["rect", { x: "2.5", y: "4.5", width: "15", height: "11", rx: "2", ...TRAIT }], p("M8.5 8.5a2 2 0 1 0 0 3M14 8.5a2 2 0 1 0 0 3")],
  texte: [p(FEUILLE), p(COIN), p("M7.5 10h5M7.5 12.5h5M7.5 15h3")],
};

/** An icon element (class "icone", hidden from assistive technology). */
export function icone(nom) {
  const span = document.createElement("span");
  span.className = "icone";
  span.dataset.icone = nom;
  span.setAttribute("aria-hidden", "true");
  const svg = document.createElementNS(NS, "svg");
  svg.setAttribute("viewBox", "0 0 20 20");
  svg.setAttribute("width", "20");
  svg.setAttribute("height", "20");
  for (const [balise, attrs] of DESSINS[nom] ?? []) {
    const el = document.createElementNS(NS, balise);
    for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, v);
    svg.append(el);
  }
  span.append(svg);
  return span;
}
