// Icons of the shelf, 20 × 20 outline drawings. "fermer" and "telecharger" are the kit's; the
// others are drawn here.
import { DESSINS as KIT, TRAIT, iconesDe, svg } from "../commun/icones.js";

const DESSINS = Object.freeze({
  fermer: KIT.fermer,
  telecharger: KIT.telecharger,
  dossier: svg(`<path d="M2.5 5.5a1.5 1.5 0 0 1 1.5-1.5h3.5l2 2H16a1.5 1.5 0 0 1 1.5 1.5v7.5A1.5 1.5 0 0 1 16 16.5H4a1.5 1.5 0 0 1-1.5-1.5z" ${TRAIT}/>`),
  document: svg(`<path d="M5.5 2.5h6l3.5 3.5v11.5h-9.5z" ${TRAIT}/><path d="M11.5 2.5V6H15" ${TRAIT}/>`),
  image: svg(`<rect x="2.5" y="3.5" width="15" height="13" rx="2" ${TRAIT}/><circle cx="7" cy="8" r="1.5" ${TRAIT}/><path d="M3 15l4.5-4.5 3 3 2-2 4.5 4.5" ${TRAIT}/>`),
  musique: svg(`<path d="M7.5 15V4.5l9-2V13" ${TRAIT}/><circle cx="5.5" cy="15" r="2" ${TRAIT}/><circle cx="14.5" cy="13" r="2" ${TRAIT}/>`),
  video: svg(`<rect x="2.5" y="5" width="11" height="10" rx="2" ${TRAIT}/><path d="M13.5 8.5l4-2.5v8l-4-2.5" ${TRAIT}/>`),
  pdf: svg(`<path d="M5.5 2.5h6l3.5 3.5v11.5h-9.5z" ${TRAIT}/><path d="M11.5 2.5V6H15" ${TRAIT}/><path d="M7.5 12.5h5M7.5 9.5h3" ${TRAIT}/>`),
  archive: svg(`<path d="M2.5 5.5a1.5 1.5 0 0 1 1.5-1.5h3.5l2 2H16a1.5 1.5 0 0 1 1.5 1.5v7.5A1.5 1.5 0 0 1 16 16.5H4a1.5 1.5 0 0 1-1.5-1.5z" ${TRAIT}/><path d="M10 8v1M10 11v1M10 14v1" ${TRAIT}/>`),
  tableau: svg(`<rect x="2.5" y="3.5" width="15" height="13" rx="2" ${TRAIT}/><path d="M2.5 8h15M2.5 12h15M8 3.5v13" ${TRAIT}/>`),
  diapositives: svg(`<rect x="2.5" y="3.5" width="15" height="10" rx="1.5" ${TRAIT}/><path d="M10 13.5v3M7 16.5h6" ${TRAIT}/>`),
  soustitres: svg(`<rect x="2.5" y="4.5" width="15" height="11" rx="2" ${TRAIT}/><path d="M8.5 8.5a2 2 0 1 0 0 3M14 8.5a2 2 0 1 0 0 3" ${TRAIT}/>`),
  texte: svg(`<path d="M5.5 2.5h6l3.5 3.5v11.5h-9.5z" ${TRAIT}/><path d="M11.5 2.5V6H15" ${TRAIT}/><path d="M7.5 10h5M7.5 12.5h5M7.5 15h3" ${TRAIT}/>`),
});

/** An icon element (class "icone", hidden from assistive technology). */
export const icone = iconesDe(DESSINS, "icone");
