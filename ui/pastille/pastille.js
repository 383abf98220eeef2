// The badge page: a pill with a progress ring or an outcome icon, a title and a detail line,
// following the badge jobs ("pastille://debut", "pastille://fin") and their progress. The
// window itself is placed, shown and hidden by the native side; the page only listens.
import { dansApplication, ecouter, invoke } from "../coquille/event.js";
import { creerElement, creerElementSvg, creerMarque } from "../commun/elements.js";
import { fenetreCourante } from "../coquille/window.js";
import { SuiviPastille, suiviDemo, texteDetail } from "./suivi.js";

// The window's width and its height around a one-line pill (logical pixels): the pill has 6
// pixels of room above and below for its shadow.
const LARGEUR_FENETRE = 260;
const MARGE_FENETRE = 12;
const HAUTEUR_MIN = 56;
const CIRCONFERENCE = 2 * Math.PI * 9;

// Filled circles with a check mark and an exclamation mark: checkmark_circle_20_filled and
// error_circle_20_filled of @fluentui/svg-icons 1.1.343 (MIT License, Copyright (c) Microsoft
// Corporation; see ../roue/icones/LICENCE-fluentui-svg-icons.txt).
const OK = "M10 2a8 8 0 1 1 0 16 8 8 0 0 1 0-16m3.36 5.65a.5.5 0 0 0-.64-.06l-.07.06L9 11.3 7.35 9.65l-.07-.06a.5.5 0 0 0-.7.7l.07.07 2 2 .07.06c.17.11.4.11.56 0l.07-.06 4-4 .07-.08a.5.5 0 0 0-.06-.63";
const KO = "M10 2a8 8 0 1 1 0 16 8 8 0 0 1 0-16m0 10.5a.75.75 0 1 0 0 1.5.75.75 0 0 0 0-1.5M10 6a.5.5 0 0 0-.5.41v4.68a.5.5 0 0 0 1 0V6.41A.5.5 0 0 0 10 6";

const app = document.getElementById("app");
const pilule = creerElement("div", "pastille");
pilule.setAttribute("role", "status");
pilule.setAttribute("aria-live", "polite");
pilule.hidden = true;
const anneau = creerElementSvg("svg", { class: "anneau", viewBox: "0 0 22 22", "aria-hidden": "true" });
const piste = creerElementSvg("circle", { class: "piste", cx: 11, cy: 11, r: 9 });
const avance = creerElementSvg("circle", { class: "avance", cx: 11, cy: 11, r: 9, "stroke-dasharray": CIRCONFERENCE });
avance.style.strokeDashoffset = String(CIRCONFERENCE);
anneau.append(piste, avance);
const icone = (classe, d) => {
  const svg = creerElementSvg("svg", { class: `etat ${classe}`, viewBox: "0 0 20 20", "aria-hidden": "true" });
  svg.append(creerElementSvg("path", { d }));
  return svg;
};
const textes = creerElement("div", "textes");
const titre = creerElement("span", "titre");
const detail = creerElement("span", "detail");
const laisses = creerElement("span", "laisses");
textes.append(titre, detail, laisses);
pilule.append(anneau, icone("ok", OK), icone("ko", KO), textes);
app.append(pilule);
// A pixel in the window's corner, outside the pill's shape, painted while a pill shows: the
// shell brings the window on screen only once its view holds a frame with it.
const marque = creerMarque();
marque.style.background = "var(--fond)";
marque.hidden = true;

/** Draws what the model shows (or hides the pill); `entree` replays the entry animation. */
function afficher(etat, entree) {
  if (!etat) {
    pilule.hidden = marque.hidden = true;
    return;
  }
  pilule.hidden = marque.hidden = false;
  if (entree) {
    pilule.classList.remove("entre");
    void pilule.offsetWidth;
    pilule.classList.add("entre");
  }
  const indetermine = etat.statut === "encours" && etat.fraction === null;
  pilule.classList.toggle("fini", etat.statut === "fini");
  pilule.classList.toggle("echec", etat.statut === "echec");
  pilule.classList.toggle("indetermine", indetermine);
  const visible = indetermine ? 0.25 : etat.fraction ?? 0;
  avance.style.strokeDashoffset = String(CIRCONFERENCE * (1 - visible));
  titre.textContent = etat.titre;
  detail.textContent = texteDetail(etat);
  laisses.textContent = etat.laisses ?? "";
  laisses.hidden = !etat.laisses;
  pilule.title = `${etat.titre}\n${etat.detail}${etat.laisses ? `\n${etat.laisses}` : ""}`;
  ajusterFenetre();
}

let hauteurFenetre = HAUTEUR_MIN;

/** The window grows with the pill (a message on two or three lines) and shrinks back. */
function ajusterFenetre() {
  const voulue = Math.max(HAUTEUR_MIN, pilule.offsetHeight + MARGE_FENETRE);
  if (voulue === hauteurFenetre) return;
  hauteurFenetre = voulue;
  document.documentElement.dataset.hauteur = String(voulue);
  if (dansApplication()) fenetreCourante().definirTaille(LARGEUR_FENETRE, voulue).catch(() => {});
}

if (dansApplication()) {
  const suivi = new SuiviPastille();
  ecouter("pastille://debut", (charge) => {
    const cachee = pilule.hidden;
    suivi.debut(charge);
    afficher(suivi.affichage(), cachee);
  });
  ecouter("pastille://fin", (charge) => {
    suivi.fin(charge);
    afficher(suivi.affichage(), false);
  });
  ecouter("vireol://progression", (charge) => {
    suivi.progression(charge);
    afficher(suivi.affichage(), false);
  });
  // A click dismisses an ended badge (a failure stays until then, or its time is up): the pill
  // goes at once, the window when the core finds no newer badge and no job running.
  pilule.addEventListener("click", () => {
    const id = suivi.idFiniAffiche();
    if (id === null) return;
    afficher(null);
    invoke("fermer_pastille", { id }).catch(() => {});
  });
} else {
  afficher(suiviDemo(location.search).affichage(), true);
}

app.dataset.page = "pastille";
document.documentElement.dataset.pret = "oui";
