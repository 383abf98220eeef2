// Window of redactVideo: zones drawn on the picture, each with its time range on a small
// timeline, filled with one colour or blurred; the redacted copy is written by the core.
import { peindreFlou } from "../outil/flou.js";
import {
  barreAction, boutonIcone, creerElement, ligne, section, segment, separateur,
} from "../commun/kit.js";
import { creerLecteur } from "../outil/lecteur.js";
import { creerPiste } from "../outil/piste.js";
import { arrondirA, borner, formaterTemps } from "../outil/temps.js";
import { arrondirRect } from "../commun/cadrage.js";
import {
  creerBoite, creerCalque, creerFrise, iconeVue, monterVueVideo, repere, tailleSource,
} from "../video/commun.js";

const EPSILON = 0.000001;
const GRIS_FLOU = "#9a9a9a";

/**
 * A zone's range: the start on the frame grid within [0, T], the end at least a frame later and
 * at most T. An end that reaches T stays T exactly, so that the last frame of a video whose
 * length is off the grid is still covered; every other bound is put on the grid.
 */
export function bornerPlage(debut, fin, duree, ips) {
  const f = 1 / ips;
  const d = arrondirA(borner(debut, 0, duree), ips);
  const brute = borner(fin, d + f, duree);
  const grille = arrondirA(brute, ips);
  const a = brute >= duree - EPSILON || grille > duree ? duree : grille;
  return { debut: d, fin: a };
}

/** The range moved by `decalage` seconds, its length kept, within [0, T]. */
export function deplacerPlage(plage, decalage, duree, ips) {
  const longueur = plage.fin - plage.debut;
  const d = borner(plage.debut + decalage, 0, Math.max(0, duree - longueur));
  return bornerPlage(d, d + longueur, duree, ips);
}

/** Whether a zone's box shows at time t. */
export const dansPlage = (plage, t) => plage.debut - EPSILON <= t && t <= plage.fin + EPSILON;

// The functions below take the view `v`: its state (`zones`, `choisie`, `prochain`, `pret`), the
// player, its layer and the controls, and `S()` (the source size), `T()` (the length), `ips`,
// `f` (one frame) and `afficher` (draws the state at a time).

/** The style segment and the colour, both calling `onChange`. */
function controlesStyle(onChange) {
  const style = segment({
    libelle: "Style",
    options: [{ valeur: "plein", libelle: "Plein" }, { valeur: "flou", libelle: "Flou" }],
    valeur: "plein",
    onChange: () => onChange(),
  });
  const couleur = creerElement("input", "vm-couleur-champ");
  couleur.type = "color";
  couleur.value = "#000000";
  couleur.setAttribute("aria-label", "Couleur");
  couleur.addEventListener("input", () => onChange());
  const pastille = creerElement("span", "vm-couleur", couleur);
  const ligneCouleur = ligne("Couleur", pastille);
  return { style, couleur, pastille, ligneCouleur };
}

/** The timeline: the add track, the filmstrip under its cursor, and the play head. */
function creerPistes(fichier, m, lecteur) {
  const pistes = creerElement("div", "vm-pistes");
  const numAjout = creerElement("span", "vm-num", "1");
  const apercu = creerElement("div", "vm-barre apercu");
  apercu.hidden = true;
  const ajout = creerElement("div", "vm-piste vm-ajout", creerElement("span", "vm-legende", "Glisser pour ajouter"), apercu);
  ajout.setAttribute("role", "button");
  ajout.tabIndex = 0;
  ajout.setAttribute("aria-label", "Ajouter une zone sur toute la durée (ou glisser sur la ligne pour choisir sa plage)");
  ajout.setAttribute("aria-disabled", "true");
  const ligneAjout = creerElement("div", "vm-ligne vm-ligne-ajout", numAjout, ajout);
  const frise = creerFrise(fichier, 8);
  const piste = creerPiste({ contenu: frise.element, duree: m.duree ?? 0, onCurseur: (t) => lecteur.aller(t) });
  const tete = creerElement("div", "vm-tete");
  pistes.append(ligneAjout,
    creerElement("div", "vm-ligne vm-ligne-frise", creerElement("span", "vm-num", iconeVue("pellicule")), piste.element),
    tete);
  return { pistes, numAjout, apercu, ajout, ligneAjout, frise, piste, tete };
}

/** The time under the pointer of `e` on the track `element`. */
function tempsDe(v, e, element) {
  const r = element.getBoundingClientRect();
  return r.width > 0 ? borner(((e.clientX - r.left) / r.width) * v.T(), 0, v.T()) : 0;
}

const pourcent = (v, t) => `${(t / v.T()) * 100}%`;

function placerBarre(v, z) {
  z.barre.style.left = pourcent(v, z.debut);
  z.barre.style.width = pourcent(v, z.fin - z.debut);
  z.barre.title = `${formaterTemps(z.debut)} à ${formaterTemps(z.fin)}`;
}

function definirPlage(v, z, debut, fin) {
  Object.assign(z, bornerPlage(debut, fin, v.T(), v.ips));
  placerBarre(v, z);
  v.afficher();
}

// The blur is painted by the page from the current frame, on a canvas inside each box.
function peindre(v, z) {
  if (v.style.valeur() !== "flou" || !z.toile || z.boite.element.hidden) return;
  const video = v.lecteur.video;
  const echelle = video.videoWidth > 0 ? video.videoWidth / v.S().largeur : 1;
  peindreFlou(z.toile, video, z.boite.rect(), echelle);
}

/** Draws the play head and the boxes at time t: a box shows within its range, or when chosen. */
function afficher(v, t) {
  v.tete.style.left = `calc(32px + (100% - 32px) * ${borner(t / v.T(), 0, 1)})`;
  v.piste.definirCurseur(t);
  for (const z of v.zones) {
    const dedans = dansPlage(z, t);
    z.boite.element.hidden = !dedans && z !== v.choisie;
    z.boite.element.classList.toggle("hors-temps", z === v.choisie && !dedans);
    peindre(v, z);
  }
  v.numAjout.textContent = String(v.prochain);
  v.barre.bouton.disabled = v.zones.length === 0;
}

function appliquerStyle(v) {
  const flou = v.style.valeur() === "flou";
  v.couleur.disabled = flou;
  v.pastille.style.setProperty("--couleur", v.couleur.value);
  v.ligneCouleur.classList.toggle("inactive", flou);
  for (const z of v.zones) {
    z.boite.element.classList.toggle("flou", flou);
    z.boite.element.style.backgroundColor = flou ? "" : v.couleur.value;
    z.carre.style.backgroundColor = flou ? GRIS_FLOU : v.couleur.value;
    peindre(v, z);
  }
}

function choisir(v, z) {
  v.choisie = z;
  for (const x of v.zones) {
    x.boite.element.classList.toggle("choisie", x === z);
    x.ligne.classList.toggle("choisie", x === z);
  }
  v.afficher();
}

function supprimer(v, z) {
  const i = v.zones.indexOf(z);
  if (i < 0) return;
  v.zones.splice(i, 1);
  z.boite.element.remove();
  z.ligne.remove();
  const suivante = v.zones[i] ?? v.zones.at(-1) ?? null;
  choisir(v, suivante);
  (suivante?.barre ?? v.ajout).focus({ preventScroll: true });
}

/** A zone's track: its bar's edges and body drag its range, elsewhere the pointer seeks. */
function brancherPiste(v, z, pisteZone) {
  let prise = null;
  pisteZone.addEventListener("pointerdown", (e) => {
    if (e.button !== 0 || !v.pret) return;
    choisir(v, z);
    const t = tempsDe(v, e, pisteZone);
    const bord = e.target.closest(".vm-bord");
    const mode = bord ? (bord.classList.contains("debut") ? "debut" : "fin")
      : e.target.closest(".vm-barre") ? "corps" : "aller";
    prise = { mode, depart: t, origine: { debut: z.debut, fin: z.fin } };
    pisteZone.setPointerCapture(e.pointerId);
    if (mode === "aller") v.lecteur.aller(t);
    else z.barre.focus({ preventScroll: true });
    e.preventDefault();
  });
  pisteZone.addEventListener("pointermove", (e) => {
    if (!prise || !pisteZone.hasPointerCapture(e.pointerId)) return;
    const t = tempsDe(v, e, pisteZone);
    if (prise.mode === "debut") definirPlage(v, z, Math.min(t, z.fin - v.f), z.fin);
    else if (prise.mode === "fin") definirPlage(v, z, z.debut, Math.max(t, z.debut + v.f));
    else if (prise.mode === "corps") Object.assign(z, deplacerPlage(prise.origine, t - prise.depart, v.T(), v.ips));
    else v.lecteur.aller(t);
    if (prise.mode === "corps") {
      placerBarre(v, z);
      v.afficher();
    }
  });
  const lacher = (e) => {
    if (pisteZone.hasPointerCapture(e.pointerId)) pisteZone.releasePointerCapture(e.pointerId);
    prise = null;
  };
  pisteZone.addEventListener("pointerup", lacher);
  pisteZone.addEventListener("pointercancel", lacher);
}

/** A zone's bar on the timeline: both edges, its colour, its name and its remove button. */
function barreZone(n, supprimerZone) {
  const carre = creerElement("span", "vm-carre");
  const retirer = creerElement("button", "vv-retirer vm-retirer", iconeVue("retirer"));
  retirer.type = "button";
  retirer.setAttribute("aria-label", `Supprimer la zone ${n}`);
  retirer.title = "Supprimer (Suppr)";
  retirer.addEventListener("pointerdown", (e) => e.stopPropagation());
  retirer.addEventListener("click", supprimerZone);
  const barre = creerElement("div", "vm-barre",
    creerElement("span", "vm-bord debut"), carre, creerElement("span", "vm-nom", `Zone ${n}`),
    creerElement("span", "vm-bord fin"), retirer);
  barre.tabIndex = 0;
  barre.setAttribute("role", "group");
  barre.setAttribute("aria-label", `Zone ${n}, plage de temps`);
  return { carre, barre };
}

/** A new zone over `rect` from `debut` to `fin`, chosen. */
function creerZone(v, rect, debut, fin) {
  const n = v.prochain;
  v.prochain += 1;
  const z = { n, debut: 0, fin: 0 };
  z.boite = creerBoite({
    rect,
    classe: "vm-zone",
    libelle: `Zone ${n}`,
    calque: v.calque,
    lecteur: v.lecteur,
    source: v.S,
    onSaisie: () => choisir(v, z),
    onChange: () => peindre(v, z),
  });
  z.toile = creerElement("canvas", "vm-flou");
  z.toile.setAttribute("aria-hidden", "true");
  z.boite.element.prepend(z.toile);
  z.boite.element.addEventListener("keydown", (e) => {
    if (e.key !== "Delete" && e.key !== "Backspace") return;
    e.preventDefault();
    supprimer(v, z);
  });
  Object.assign(z, barreZone(n, () => supprimer(v, z)));
  z.barre.addEventListener("keydown", (e) => {
    if (e.target !== z.barre) return;
    if (e.key === "Delete" || e.key === "Backspace") {
      e.preventDefault();
      supprimer(v, z);
      return;
    }
    const sens = e.key === "ArrowLeft" ? -1 : e.key === "ArrowRight" ? 1 : 0;
    if (!sens) return;
    e.preventDefault();
    Object.assign(z, deplacerPlage(z, sens * v.f * (e.shiftKey ? 10 : 1), v.T(), v.ips));
    placerBarre(v, z);
    v.afficher();
  });
  const pisteZone = creerElement("div", "vm-piste", z.barre);
  z.ligne = creerElement("div", "vm-ligne", creerElement("span", "vm-num", String(n)), pisteZone);
  brancherPiste(v, z, pisteZone);
  v.ligneAjout.before(z.ligne);
  v.zones.push(z);
  definirPlage(v, z, debut, fin);
  choisir(v, z);
  appliquerStyle(v);
  return z;
}

function bandeParDefaut(v) {
  const { largeur: W, hauteur: H } = v.S();
  return { x: W / 3, y: H * 0.375, largeur: W / 3, hauteur: H / 4 };
}

/** Drawing a zone on the picture: past 6 screen pixels the drag makes a zone over the whole length. */
function brancherTrace(v) {
  const { calque, lecteur } = v;
  let trace = null;
  const pointSource = (e) => {
    const r = lecteur.cadre.getBoundingClientRect();
    const p = repere(lecteur, v.S()).versSource(e.clientX - r.left, e.clientY - r.top);
    return { x: borner(p.x, 0, v.S().largeur), y: borner(p.y, 0, v.S().hauteur) };
  };
  calque.addEventListener("pointerdown", (e) => {
    if (!v.pret || e.button !== 0 || e.target !== calque) return;
    calque.setPointerCapture(e.pointerId);
    trace = { depart: pointSource(e), zone: null };
    e.preventDefault();
  });
  calque.addEventListener("pointermove", (e) => {
    if (!trace || !calque.hasPointerCapture(e.pointerId)) return;
    const p = pointSource(e);
    const a = trace.depart;
    const rect = { x: Math.min(a.x, p.x), y: Math.min(a.y, p.y), largeur: Math.abs(p.x - a.x), hauteur: Math.abs(p.y - a.y) };
    if (trace.zone) {
      trace.zone.boite.definir(rect);
    } else if (Math.max(rect.largeur, rect.hauteur) * repere(lecteur, v.S()).e >= 6) {
      trace.zone = creerZone(v, rect, 0, v.T());
    }
  });
  const finTrace = (e) => {
    if (!trace) return;
    if (calque.hasPointerCapture(e.pointerId)) calque.releasePointerCapture(e.pointerId);
    const { zone } = trace;
    trace = null;
    if (zone) zone.boite.element.focus({ preventScroll: true });
    else choisir(v, null);
  };
  calque.addEventListener("pointerup", finTrace);
  calque.addEventListener("pointercancel", finTrace);
}

/** Adding on the add track: a drag adds a zone over the range dragged, a click or a key one over the whole length. */
function brancherAjout(v) {
  const { ajout, apercu, f } = v;
  let ajoutPrise = null;
  ajout.addEventListener("pointerdown", (e) => {
    if (!v.pret || e.button !== 0) return;
    ajout.setPointerCapture(e.pointerId);
    ajoutPrise = { depart: tempsDe(v, e, ajout), t: null };
    e.preventDefault();
  });
  ajout.addEventListener("pointermove", (e) => {
    if (!ajoutPrise || !ajout.hasPointerCapture(e.pointerId)) return;
    const t = tempsDe(v, e, ajout);
    ajoutPrise.t = t;
    const a = Math.min(t, ajoutPrise.depart);
    const b = Math.max(t, ajoutPrise.depart);
    apercu.hidden = b - a < 2 * f;
    apercu.style.left = pourcent(v, a);
    apercu.style.width = pourcent(v, b - a);
  });
  const finAjout = (e) => {
    if (!ajoutPrise) return;
    if (ajout.hasPointerCapture(e.pointerId)) ajout.releasePointerCapture(e.pointerId);
    const { depart, t } = ajoutPrise;
    ajoutPrise = null;
    apercu.hidden = true;
    const a = Math.min(t ?? depart, depart);
    const b = Math.max(t ?? depart, depart);
    const z = b - a < 2 * f ? creerZone(v, bandeParDefaut(v), 0, v.T()) : creerZone(v, bandeParDefaut(v), a, b);
    z.barre.focus({ preventScroll: true });
  };
  ajout.addEventListener("pointerup", finAjout);
  ajout.addEventListener("pointercancel", (e) => {
    if (ajout.hasPointerCapture(e.pointerId)) ajout.releasePointerCapture(e.pointerId);
    ajoutPrise = null;
    apercu.hidden = true;
  });
  ajout.addEventListener("keydown", (e) => {
    if (!v.pret || (e.key !== "Enter" && e.key !== " ")) return;
    e.preventDefault();
    creerZone(v, bandeParDefaut(v), 0, v.T()).barre.focus({ preventScroll: true });
  });
}

export const vue = {
  async monter(racine, contexte) {
    const ouverte = await monterVueVideo(racine, contexte, {
      nom: "redactVideo", titre: "Masquer la vidéo", classe: "vue-masquer",
    });
    if (!ouverte) return;
    const { corps, pied, fichier, source, m } = ouverte;
    const ips = m.ips;
    const v = { ips, f: 1 / ips, zones: [], choisie: null, prochain: 1, pret: false, afficher: () => {} };

    const lecteur = creerLecteur({
      source, mode: "simple", ips, duree: m.duree ?? undefined, onTemps: (t) => v.afficher(t),
    });
    v.lecteur = lecteur;
    v.S = () => tailleSource(m, lecteur.video);
    v.T = () => (lecteur.duree() > 0 ? lecteur.duree() : 1);
    const commandes = lecteur.element.querySelector(".ui-lecteur-commandes");
    const lire = commandes.querySelector(".ui-bouton-icone");
    lire.before(boutonIcone("imagePrecedente", "Image précédente", () => lecteur.imagePrecedente()));
    lire.after(boutonIcone("imageSuivante", "Image suivante", () => lecteur.imageSuivante()));
    v.calque = creerCalque(lecteur, () => v.zones.forEach((z) => z.boite.placer()));

    Object.assign(v, controlesStyle(() => appliquerStyle(v)), creerPistes(fichier, m, lecteur));
    commandes.before(
      ligne("Style", v.style.element),
      v.ligneCouleur,
      separateur(),
      section("Masquages"),
      v.pistes,
    );
    corps.append(lecteur.element);

    v.barre = barreAction(contexte, {
      libelle: "Enregistrer une copie masquée",
      aDesactiver: [v.style],
      options: () => ({
        style: v.style.valeur(),
        couleur: v.couleur.value,
        zones: v.zones.map((z) => ({ ...arrondirRect(z.boite.rect(), v.S()), debut: z.debut, fin: z.fin })),
      }),
    });
    pied.append(v.barre.element);

    const peindreTout = () => v.zones.forEach((z) => peindre(v, z));
    lecteur.video.addEventListener("seeked", peindreTout);
    lecteur.video.addEventListener("loadeddata", peindreTout);
    const suivre = () => {
      peindreTout();
      if (!lecteur.video.paused && !lecteur.video.ended) requestAnimationFrame(suivre);
    };
    lecteur.video.addEventListener("play", () => requestAnimationFrame(suivre));

    v.afficher = (t = lecteur.temps()) => afficher(v, t);
    brancherTrace(v);
    brancherAjout(v);

    appliquerStyle(v);
    v.afficher(0);
    await v.barre.attendre(lecteur.pret).catch(() => {});
    v.pret = true;
    v.ajout.removeAttribute("aria-disabled");
    v.piste.definirDuree(v.T());
    for (const z of v.zones) placerBarre(v, z);
    v.frise.remplir(v.T());
    v.afficher();
    corps.dataset.pret = "oui";
  },
};
