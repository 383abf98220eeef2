// Icons of the settings page, 20 × 20 outline drawings. "fermer", "hautBas", "retablir" and
// "telecharger" are the kit's; the others are drawn here.
import { DESSINS as KIT, TRAIT, iconesDe, svg } from "../commun/icones.js";

const DESSINS = Object.freeze({
  fermer: KIT.fermer,
  hautBas: KIT.hautBas,
  retablir: KIT.retablir,
  telecharger: KIT.telecharger,
  rechercher: svg(`<circle cx="8.5" cy="8.5" r="5" ${TRAIT}/><path d="M12.25 12.25 17 17" ${TRAIT}/>`),
  coche: svg(`<path d="M4.5 10.5l3.5 3.5 7.5-8" ${TRAIT}/>`),
  clavier: svg(`<rect x="2.5" y="5" width="15" height="10" rx="2" ${TRAIT}/><path d="M5.5 8h.01M8.5 8h.01M11.5 8h.01M14.5 8h.01M7 12h6" ${TRAIT}/>`),
  touches: svg(`<rect x="2.5" y="6" width="6" height="6" rx="1.5" ${TRAIT}/><rect x="11.5" y="6" width="6" height="6" rx="1.5" ${TRAIT}/><path d="M5.5 15.5h9" ${TRAIT}/>`),
  convertir: svg(`<path d="M4 7h11l-3-3" ${TRAIT}/><path d="M16 13H5l3 3" ${TRAIT}/>`),
  outils: svg(`<path d="M12.5 3.5a3.5 3.5 0 0 0-3.3 4.7L3.8 13.6a1.6 1.6 0 0 0 2.3 2.3l5.4-5.4a3.5 3.5 0 0 0 4.7-3.3l-2.1 2.1-2.1-.6-.6-2.1z" ${TRAIT}/>`),
  actions: svg(`<path d="M11 2.5 4.5 11H10l-1 6.5L15.5 9H10z" ${TRAIT}/>`),
  son: svg(`<path d="M3.5 8v4h3l4 3.5v-11l-4 3.5z" ${TRAIT}/><path d="M13.5 7.5a3.5 3.5 0 0 1 0 5M15.5 5.5a6.3 6.3 0 0 1 0 9" ${TRAIT}/>`),
  livre: svg(`<path d="M10 5.5C8.5 4 6 3.5 3 3.5v11c3 0 5.5.5 7 2 1.5-1.5 4-2 7-2v-11c-3 0-5.5.5-7 2z" ${TRAIT}/><path d="M10 5.5v11" ${TRAIT}/>`),
  compresser: svg(`<path d="M10 2.5v5M7.5 5 10 7.5 12.5 5" ${TRAIT}/><path d="M10 17.5v-5M7.5 15l2.5-2.5 2.5 2.5" ${TRAIT}/><path d="M3.5 10h13" ${TRAIT}/>`),
  terminal: svg(`<rect x="2.5" y="3.5" width="15" height="13" rx="2" ${TRAIT}/><path d="M6 8l2.5 2.5L6 13M10.5 13H14" ${TRAIT}/>`),
  demarrage: svg(`<path d="M10 2.5v7" ${TRAIT}/><path d="M6 5a6 6 0 1 0 8 0" ${TRAIT}/>`),
  attention: svg(`<path d="M10 3 2.5 16.5h15z" ${TRAIT}/><path d="M10 8v4M10 14.5h.01" ${TRAIT}/>`),
});

/** An icon element (class "icone", hidden from assistive technology). */
export const icone = iconesDe(DESSINS, "icone");
