// The wheel page: draws every state the wheel thread sends (petals, hover, centre pill, the
// card of an empty wheel), plays the opening animation once per opening and a tick when the
// hovered sector changes. Hit-testing belongs to the wheel thread; opened in an ordinary
// browser, the page shows a sample state and hit-tests the pointer with the same rule.
import { dansApplication, ecouter, invoke } from "../coquille/event.js";
import { creerElement, creerElementSvg, creerMarque } from "../commun/elements.js";
import { cheminPetale, dansPetale, pointLibelle, secteurSous } from "./geometrie.js";
import { iconeSecteur } from "./icones.js";
import { etatDemo, nomRoue, nomSecteur, pilule, roueOutils, signature as signatureDe } from "./textes.js";
import { creerSon } from "./tic.js";

// Document structure, built once.
const app = document.getElementById("app");
const roue = creerElement("div", "roue");
roue.setAttribute("role", "menu");
roue.hidden = true;
const verre = creerElement("div", "verre");
const dessin = creerElementSvg("svg", { width: 272, height: 272, viewBox: "-136 -136 272 272" });
const degrade = creerElementSvg("radialGradient", { id: "verre-petale", cx: 0, cy: 0, r: 119.52, gradientUnits: "userSpaceOnUse" });
for (const [offset, variable] of [
  [0, "--petale-1"],
  [0.68, "--petale-2"],
  [1, "--petale-3"],
]) {
  const arret = creerElementSvg("stop", { offset });
  arret.style.stopColor = `var(${variable})`;
  degrade.append(arret);
}
const defs = creerElementSvg("defs");
defs.append(degrade);
const groupe = creerElementSvg("g", { class: "secteurs" });
dessin.append(defs, groupe);
const centre = creerElement("span", "centre");
centre.setAttribute("aria-live", "polite");
roue.append(verre, dessin, centre);
const carte = creerElement("p", "vide");
carte.hidden = true;
app.append(roue, carte);
const fond = creerElement("canvas", "fond");
fond.width = fond.height = 1;
fond.setAttribute("aria-hidden", "true");
document.body.prepend(fond);
// A pixel in the window's corner, which the window's shape always cuts away, in a colour made of
// the number of the opening drawn: the shell reads it in the view's frame before it brings the
// window on screen, so that no frame of an earlier opening (or of the empty page) shows there.
const marque = creerMarque();

// Page state, kept between two states.
const page = { ouverture: -1, eclose: false, signature: "", survol: null, carte: "" };
let sonActif = true;
const son = creerSon(() => new AudioContext({ latencyHint: "interactive" }));

/** Rebuilds the petals, labels and icons of the state's sectors. */
function dessiner(etat) {
  const secteurs = etat.secteurs ?? [];
  const n = secteurs.length;
  const outils = roueOutils(etat.mode);
  roue.setAttribute("aria-label", nomRoue(etat.mode));
  roue.classList.toggle("outil", outils);
  const groupes = secteurs.map((s, i) => {
    const g = creerElementSvg("g", { class: s.manque ? "secteur grise" : "secteur", role: "menuitem" });
    g.setAttribute("aria-label", nomSecteur(s));
    g.dataset.id = s.id;
    g.append(creerElementSvg("path", { class: "petale", d: cheminPetale(i, n) }));
    const lp = pointLibelle(i, n);
    const icone = outils ? iconeSecteur(s.id) : null;
    if (icone !== null) {
      const svg = creerElementSvg("svg", {
        class: "icone",
        x: (lp.x - 9).toFixed(2),
        y: (lp.y - 16.5).toFixed(2),
        width: 18,
        height: 18,
        viewBox: "0 0 20 20",
        "aria-hidden": "true",
      });
      // Fixed markup of the program's own icon table, never outside text.
      svg.innerHTML = icone;
      g.append(svg);
    }
    const texte = creerElementSvg("text", {
      class: "libelle",
      x: lp.x.toFixed(2),
      y: (lp.y + (outils ? 10.5 : 0)).toFixed(2),
      "text-anchor": "middle",
      "dominant-baseline": "central",
    });
    texte.textContent = s.libelle;
    const taille = tailleLibelle(s.libelle, i, n, { x: lp.x, y: lp.y + (outils ? 10.5 : 0) }, outils);
    if (taille !== (outils ? TYPE_LIBELLE_OUTIL : TYPE_LIBELLE).taille) texte.style.fontSize = `${taille}px`;
    g.append(texte);
    return g;
  });
  groupe.replaceChildren(...groupes);
}

// Label types: size and letter spacing (roue.css), and the widest advance of their capitals
// as a share of the size, so that a label's width is known without laying the page out.
const TYPE_LIBELLE = { taille: 14, espacement: 0.35 };
const TYPE_LIBELLE_OUTIL = { taille: 8.5, espacement: 0.2 };
const AVANCE_CAPITALE = 0.74;

/**
 * The label's size: its type's, or smaller (down to 6 px, by half pixels) while its ends, on
 * its line and 3 units above and below, are not 2 units inside its petal.
 */
function tailleLibelle(libelle, i, n, point, outils) {
  const { taille, espacement } = outils ? TYPE_LIBELLE_OUTIL : TYPE_LIBELLE;
  const lettres = [...libelle].length;
  const tient = (t) => {
    const demi = (lettres * t * AVANCE_CAPITALE + (lettres - 1) * espacement) / 2;
    return [-demi, demi].every((dx) => [-3, 0, 3].every((dy) => dansPetale(i, n, point.x + dx, point.y + dy, 2)));
  };
  let t = taille;
  while (t > 6 && !tient(t)) t -= 0.5;
  return t;
}

/** A word longer than a line of the pill makes the type smaller until it fits, down to 6 px. */
function ajusterPilule() {
  centre.style.fontSize = "";
  let taille = parseFloat(getComputedStyle(centre).fontSize);
  while (centre.scrollWidth > centre.clientWidth && taille > 6) {
    taille -= 0.5;
    centre.style.fontSize = `${taille}px`;
  }
}

/** Draws a state received from the wheel thread. */
function afficher(etat) {
  document.documentElement.classList.toggle("flou", Boolean(etat.flou));
  const n = Number.isInteger(etat.ouverture) ? etat.ouverture & 0xffffff : 0;
  marque.style.background = `rgb(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255})`;
  if (!etat.ouverte) {
    roue.hidden = true;
    carte.hidden = true;
    page.survol = null;
    return;
  }
  const secteurs = etat.secteurs ?? [];
  const vide = Boolean(etat.pret) && secteurs.length === 0;
  roue.hidden = !etat.pret || vide;
  carte.hidden = !vide;
  carte.textContent = vide ? etat.message ?? "" : "";

  if (etat.ouverture !== page.ouverture) {
    page.ouverture = etat.ouverture;
    page.eclose = false;
    page.carte = "";
  }
  if (etat.pret && !page.eclose) {
    page.eclose = true;
    roue.classList.remove("eclot");
    carte.classList.remove("eclot");
    void app.offsetWidth;
    (vide ? carte : roue).classList.add("eclot");
  }
  if (vide) {
    // Measured without the opening animation's scale.
    const largeur = carte.offsetWidth;
    const hauteur = carte.offsetHeight;
    const taille = `${largeur}x${hauteur}`;
    if (taille !== page.carte) {
      page.carte = taille;
      if (dansApplication()) invoke("taille_carte_roue", { largeur, hauteur }).catch(() => {});
    }
  }
  const signature = signatureDe(etat);
  if (signature !== page.signature) {
    page.signature = signature;
    dessiner(etat);
  }
  const survol = Number.isInteger(etat.survol) ? etat.survol : null;
  groupe.querySelectorAll(":scope > .secteur").forEach((g, i) => g.classList.toggle("survol", i === survol));


  centre.hidden = !etat.pret;
  if (etat.pret) {
    const { texte, outil } = pilule(etat);
    centre.textContent = texte;
    centre.classList.toggle("outil", outil);
    ajusterPilule();
  }
  if (survol !== null && survol !== page.survol && sonActif) son.jouer();
  page.survol = survol;
}

/** Paints the blurred picture of the screen under the wheel (red, green, blue bytes). */
function peindreFond({ largeur, hauteur, rvb }) {
  if (!Number.isInteger(largeur) || !Number.isInteger(hauteur) || largeur <= 0 || hauteur <= 0) return;
  const octets = atob(rvb ?? "");
  if (octets.length !== largeur * hauteur * 3) return;
  const image = new ImageData(largeur, hauteur);
  for (let i = 0, j = 0; i < octets.length; i += 3, j += 4) {
    image.data[j] = octets.charCodeAt(i);
    image.data[j + 1] = octets.charCodeAt(i + 1);
    image.data[j + 2] = octets.charCodeAt(i + 2);
    image.data[j + 3] = 255;
  }
  fond.width = largeur;
  fond.height = hauteur;
  fond.getContext("2d").putImageData(image, 0, 0);
}

/**
 * Makes (or resumes) the tick's audio context once the frames being drawn are painted: made at
 * the first opening of a launch, the context takes longer than the whole wheel to draw, and a
 * new context never runs at once anyway.
 */
let sonEnAttente = false;
function preparerSonApresImages() {
  if (sonEnAttente) return;
  sonEnAttente = true;
  requestAnimationFrame(() =>
    requestAnimationFrame(() =>
      setTimeout(() => {
        sonEnAttente = false;
        if (sonActif) son.preparer();
      }),
    ),
  );
}

/**
 * Lays the home wheel out once, soon after load, in the window not yet shown (nothing is
 * painted): the faces of its labels' and pill's type and the code that draws the petals are
 * loaded then, not by the first wheel of a launch. The page then stands as it stood before,
 * with nothing drawn. Skipped once a state has come. It waits a quarter of a second: the badge's
 * page loads at the same time in the web process they share, and the program's start waits for
 * both pages.
 */
const ATTENTE_MISE_EN_PAGE = 250;
let etatRecu = false;
function preparerMiseEnPage() {
  if (etatRecu) return;
  afficher({ ...etatDemo("?demo=accueil"), survol: null });
  void app.offsetWidth;
  afficher({ ouverte: false });
  groupe.replaceChildren();
  roue.classList.remove("eclot", "outil");
  roue.removeAttribute("aria-label");
  centre.textContent = "";
  centre.classList.remove("outil");
  centre.style.fontSize = "";
  Object.assign(page, { ouverture: -1, eclose: false, signature: "", survol: null, carte: "" });
}

if (dansApplication()) {
  setTimeout(preparerMiseEnPage, ATTENTE_MISE_EN_PAGE);
  ecouter("roue://fond", (image) => {
    if (image) peindreFond(image);
  });
  ecouter("roue://etat", (etat) => {
    etatRecu = true;
    if (etat?.ouverte && sonActif) preparerSonApresImages();
    afficher(etat);
  });
  ecouter("vireol://reglages", (reglages) => {
    if (typeof reglages?.son === "boolean") sonActif = reglages.son;
  });
} else {
  // Preview: a sample state, hovered with the wheel thread's own rule around the window's
  // centre at scale 1.
  const etat = etatDemo(location.search);
  afficher(etat);
  addEventListener("pointermove", (e) => {
    if (!etat.pret) return;
    const x = e.clientX - innerWidth / 2 + 150;
    const y = e.clientY - innerHeight / 2 + 150;
    const survol = secteurSous(etat.secteurs.length, x, y);
    if (survol === etat.survol) return;
    etat.survol = survol;
    afficher(etat);
  });
}

app.dataset.page = "roue";
document.documentElement.dataset.pret = "oui";
