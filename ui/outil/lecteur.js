// A video player for the tool windows: the picture, a range track over a filmstrip (mode
// "plage"), a position slider (mode "position") or plain commands, frame stepping and the time.
// Plays the address it is given; calls no command (frame grabs come from `vignette`).
import { boutonIcone, creerElement, icone } from "../commun/kit.js";
import { creerPiste } from "./piste.js";
import { arrondirA, borner, formaterTemps } from "./temps.js";

/**
 * Options: `source`, `mode` ("plage" by default, "position", or any other for a plain player),
 * `ips` (default 30), `duree`, `plage`, `onPlage`, `onTemps`, `vignette` (async time → image
 * address) and `vignettes` (default 8).
 */
export function creerLecteur({
  source, mode = "plage", ips = 30, duree, plage, onPlage, onTemps, vignette, vignettes = 8,
} = {}) {
  const fps = ips > 0 ? ips : 30;
  const image = 1 / fps;
  let d = Number.isFinite(duree) && duree > 0 ? duree : null;
  const plageInitiale = plage ? { ...plage } : null;
  let boucle = 0;

  const element = creerElement("div", `ui-lecteur mode-${mode}`);
  const video = creerElement("video", "ui-lecteur-video");
  video.preload = "auto";
  video.playsInline = true;
  video.setAttribute("playsinline", "");
  const cadre = creerElement("div", "ui-lecteur-cadre", video);
  const temps = creerElement("span", "ui-lecteur-temps", "0:00.00 / 0:00.00");
  const precedente = boutonIcone("imagePrecedente", "Image précédente", () => pas(-1));
  const suivante = boutonIcone("imageSuivante", "Image suivante", () => pas(1));
  const lireBouton = boutonIcone("lire", "Lire", () => (video.paused ? lire() : pause()));
  const commandes = creerElement("div", "ui-lecteur-commandes");

  let piste = null;
  let frise = null;
  let selection = null;
  let bornes = null;
  let position = null;

  if (mode === "plage") {
    frise = creerElement("div", "ui-frise");
    piste = creerPiste({
      contenu: frise,
      duree: d ?? 1,
      plage: plageInitiale ?? { debut: 0, fin: d ?? 1 },
      pas: image,
      ecartMin: image,
      onPlage: (p) => changerPlage(p, true),
      onCurseur: (t) => aller(t),
    });
    selection = creerElement("span", "ui-lecteur-selection");
    const consigne = creerElement("span", "ui-legende", "Faites glisser les extrémités pour couper");
    // Cut short on a narrow line: the whole text stays in the tooltip.
    consigne.title = consigne.textContent;
    const entete = creerElement("div", "ui-lecteur-entete", consigne, selection);
    bornes = [creerElement("span", "ui-lecteur-borne"), creerElement("span", "ui-lecteur-borne")];
    commandes.append(precedente, lireBouton, suivante, temps);
    element.append(entete, cadre, piste.element, creerElement("div", "ui-lecteur-bornes", ...bornes), commandes);
  } else if (mode === "position") {
    position = creerElement("input", "ui-curseur-piste ui-lecteur-position");
    position.type = "range";
    position.min = "0";
    position.max = String(d ?? 0);
    position.step = "any";
    position.value = "0";
    position.setAttribute("aria-label", "Position");
    position.addEventListener("input", () => aller(Number(position.value)));
    commandes.append(precedente, suivante, temps);
    element.append(cadre, position, commandes);
  } else {
    commandes.append(lireBouton, temps);
    element.append(cadre, commandes);
  }

  const dureeConnue = () => d ?? (Number.isFinite(video.duration) ? video.duration : 0);

  function afficherTemps() {
    const t = video.currentTime;
    temps.textContent = `${formaterTemps(t)} / ${formaterTemps(dureeConnue())}`;
    piste?.definirCurseur(t);
    if (position) {
      position.value = String(t);
      const max = Number(position.max);
      position.style.setProperty("--remplir", `${max > 0 ? (t / max) * 100 : 0}%`);
    }
    onTemps?.(t);
  }

  function changerPlage(p, signaler) {
    if (selection) {
      selection.textContent = `${formaterTemps(p.fin - p.debut)} sélectionnées`;
      bornes[0].textContent = `Début ${formaterTemps(p.debut)}`;
      bornes[1].textContent = `Fin ${formaterTemps(p.fin)}`;
    }
    const t = video.currentTime;
    if (t < p.debut || t > p.fin) aller(borner(t, p.debut, p.fin));
    if (signaler) onPlage?.({ ...p });
  }

  function aller(t) {
    video.currentTime = borner(t, 0, dureeConnue());
    afficherTemps();
  }

  function rafraichirBouton() {
    const enLecture = !video.paused;
    const nom = enLecture ? "Pause" : "Lire";
    lireBouton.replaceChildren(icone(enLecture ? "pause" : "lire"));
    lireBouton.setAttribute("aria-label", nom);
    lireBouton.title = nom;
  }

  function animer() {
    afficherTemps();
    const p = piste?.plage();
    if (p && video.currentTime >= p.fin) {
      video.pause();
      video.currentTime = p.fin;
      afficherTemps();
      return;
    }
    if (!video.paused) boucle = requestAnimationFrame(animer);
  }

  async function lire() {
    const p = piste?.plage();
    if (p && (video.currentTime < p.debut || video.currentTime >= p.fin - image)) aller(p.debut);
    try {
      await video.play();
    } catch {
      rafraichirBouton();
    }
  }

  function pause() {
    video.pause();
  }

  function pas(sens) {
    video.pause();
    aller(arrondirA(video.currentTime, fps) + sens * image);
  }

  video.addEventListener("play", () => {
    rafraichirBouton();
    cancelAnimationFrame(boucle);
    boucle = requestAnimationFrame(animer);
  });
  video.addEventListener("pause", () => {
    cancelAnimationFrame(boucle);
    rafraichirBouton();
    afficherTemps();
  });
  video.addEventListener("seeked", () => afficherTemps());

  function remplirFrise() {
    if (!frise || typeof vignette !== "function" || !(dureeConnue() > 0)) return;
    const total = dureeConnue();
    const images = Array.from({ length: vignettes }, (_, i) => {
      const img = creerElement("img", "ui-frise-image");
      img.alt = "";
      img.draggable = false;
      Promise.resolve()
        .then(() => vignette(((i + 0.5) / vignettes) * total))
        .then((adresse) => {
          if (!adresse) throw new Error("aucune image");
          img.src = adresse;
        })
        .catch(() => img.remove());
      img.addEventListener("error", () => img.remove());
      return img;
    });
    frise.replaceChildren(...images);
  }

  let resoudrePret;
  let rejeterPret;
  const pret = new Promise((ok, ko) => {
    resoudrePret = ok;
    rejeterPret = ko;
  });
  pret.catch(() => {});
  video.addEventListener("loadedmetadata", () => {
    if (d === null && Number.isFinite(video.duration) && video.duration > 0) d = video.duration;
    if (piste) {
      piste.definirDuree(dureeConnue());
      if (plageInitiale) piste.definirPlage(plageInitiale);
      changerPlage(piste.plage(), false);
    }
    if (position) position.max = String(dureeConnue());
    afficherTemps();
    remplirFrise();
    resoudrePret();
  });
  video.addEventListener("error", () => rejeterPret(new Error("lecture impossible")));

  if (piste) changerPlage(piste.plage(), false);
  rafraichirBouton();
  if (source) video.src = source;

  return {
    element,
    video,
    cadre,
    /** Rectangle of the displayed picture inside the frame. */
    rectangleImage() {
      const cl = cadre.clientWidth;
      const ch = cadre.clientHeight;
      const vl = video.videoWidth;
      const vh = video.videoHeight;
      if (!(vl > 0) || !(vh > 0)) return { x: 0, y: 0, largeur: cl, hauteur: ch };
      const e = Math.min(cl / vl, ch / vh);
      const largeur = vl * e;
      const hauteur = vh * e;
      return { x: (cl - largeur) / 2, y: (ch - hauteur) / 2, largeur, hauteur };
    },
    pret,
    duree: () => dureeConnue(),
    temps: () => video.currentTime,
    aller,
    lire,
    pause,
    imagePrecedente: () => pas(-1),
    imageSuivante: () => pas(1),
    plage: () => piste?.plage() ?? null,
    definirPlage(p) {
      if (!piste) return;
      piste.definirPlage(p);
      changerPlage(piste.plage(), false);
    },
    detruire() {
      cancelAnimationFrame(boucle);
      video.pause();
      video.removeAttribute("src");
      video.load();
    },
  };
}
