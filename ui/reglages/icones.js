// Icons of the settings page, 20 × 20 outline drawings built as SVG nodes. "fermer" and
// "hautBas" are the published dismiss and chevron up-down icons (see
// ../outil/icones/LICENCE-fluentui-svg-icons.txt); the others are drawn here.

const NS = "http://www.w3.org/2000/svg";
const TRAIT = { fill: "none", stroke: "currentColor", "stroke-width": "1.5", "stroke-linecap": "round", "stroke-linejoin": "round" };

const p = (d, attrs = TRAIT) => ["path", { d, ...attrs }];
const plein = (d) => ["path", { d }];

const DESSINS = {
  fermer: [plein("m4.09 4.22.06-.07a.5.5 0 0 1 .63-.06l.07.06L10 9.29l5.15-5.14a.5.5 0 0 1 .63-.06l.07.06c.18.17.2.44.06.63l-.06.07L10.71 10l5.14 5.15c.18.17.2.44.06.63l-.06.07a.5.5 0 0 1-.63.06l-.07-.06L10 10.71l-5.15 5.14a.5.5 0 0 1-.63.06l-.07-.06a.5.5 0 0 1-.06-.63l.06-.07L9.29 10 4.15 4.85a.5.5 0 0 1-.06-.63l.06-.07z")],
  hautBas: [plein("M14.91 7.22a.5.5 0 0 1-.76.63L10 3.71 5.85 7.85l-.07.06a.5.5 0 0 1-.63-.76l4.5-4.5.07-.06a.5.5 0 0 1 .63.06l4.5 4.5zM5.1 12.78a.5.5 0 0 1 .76-.63L10 16.29l4.15-4.14.07-.06a.5.5 0 0 1 .63.76l-4.5 4.5-.07.06a.5.5 0 0 1-.63-.06l-4.5-4.5z")],
  rechercher: [["circle", { cx: "8.5", cy: "8.5", r: "5", ...TRAIT }], p("M12.25 12.25 17 17")],
  coche: [p("M4.5 10.5l3.5 3.5 7.5-8")],
  retablir: [p("M4.5 10a5.5 5.5 0 1 0 1.61-3.89"), p("M5.5 3.5v3.25h3.25")],
  telecharger: [p("M10 3v10"), p("M5.5 8.5 10 13l4.5-4.5"), p("M4 16.5h12")],
  clavier: [["rect", { x: "2.5", y: "5", width: "15", height: "10", rx: "2", ...TRAIT }], p("M5.5 8h.01M8.5 8h.01M11.5 8h.01M14.5 8h.01M7 12h6")],
  touches: [["rect", { x: "2.5", y: "6", width: "6", height: "6", rx: "1.5", ...TRAIT }], ["rect", { x: "11.5", y: "6", width: "6", height: "6", rx: "1.5", ...TRAIT }], p("M5.5 15.5h9")],
  convertir: [p("M4 7h11l-3-3"), p("M16 13H5l3 3")],
  outils: [p("M12.5 3.5a3.5 3.5 0 0 0-3.3 4.7L3.8 13.6a1.6 1.6 0 0 0 2.3 2.3l5.4-5.4a3.5 3.5 0 0 0 4.7-3.3l-2.1 2.1-2.1-.6-.6-2.1z")],
  actions: [p("M11 2.5 4.5 11H10l-1 6.5L15.5 9H10z")],
  son: [p("M3.5 8v4h3l4 3.5v-11l-4 3.5z"), p("M13.5 7.5a3.5 3.5 0 0 1 0 5M15.5 5.5a6.3 6.3 0 0 1 0 9")],
  livre: [p("M10 5.5C8.5 4 6 3.5 3 3.5v11c3 0 5.5.5 7 2 1.5-1.5 4-2 7-2v-11c-3 0-5.5.5-7 2z"), p("M10 5.5v11")],
  compresser: [p("M10 2.5v5M7.5 5 10 7.5 12.5 5"), p("M10 17.5v-5M7.5 15l2.5-2.5 2.5 2.5"), p("M3.5 10h13")],
  terminal: [["rect", { x: "2.5", y: "3.5", width: "15", height: "13", rx: "2", ...TRAIT }], p("M6 8l2.5 2.5L6 13M10.5 13H14")],
  demarrage: [p("M10 2.5v7"), p("M6 5a6 6 0 1 0 8 0")],
  attention: [p("M10 3 2.5 16.5h15z"), p("M10 8v4M10 14.5h.01")],
};

/** An icon element (class "icone", hidden from assistive technology). */
export function icone(nom, classe = "icone") {
  const span = document.createElement("span");
  span.className = classe;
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
