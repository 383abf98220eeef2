// A timeline track: its content (a filmstrip, a waveform…) under two draggable range handles
// and a play cursor. Calls no command.
import { creerElement } from "../commun/kit.js";
import { borner, formaterTemps, normaliserPlage } from "./temps.js";

const pourcent = (t, duree) => `${duree > 0 ? (t / duree) * 100 : 0}%`;

/**
 * Options: `contenu` (element), `duree`, `plage` (optional {debut, fin}; none: no handles),
 * `pas` (keyboard step, default duree ÷ 100), `ecartMin` (default 0), `onPlage`, `onCurseur`.
 */
export function creerPiste({ contenu, duree = 0, plage = null, pas, ecartMin = 0, onPlage, onCurseur } = {}) {
  let d = Number.isFinite(duree) && duree > 0 ? duree : 0;
  const element = creerElement("div", "ui-piste");
  const zone = creerElement("div", "ui-piste-zone");
  if (contenu) zone.append(contenu);
  element.append(zone);
  const curseur = creerElement("div", "ui-piste-curseur");
  curseur.hidden = true;
  let courante = plage ? normaliserPlage(plage, d, ecartMin) : null;
  const pasClavier = () => (pas > 0 ? pas : d / 100);

  const tempsDe = (clientX) => {
    const r = zone.getBoundingClientRect();
    return r.width > 0 ? borner(((clientX - r.left) / r.width) * d, 0, d) : 0;
  };

  let voiles = [];
  let cadrePlage = null;
  const poignees = {};
  if (courante) {
    element.classList.add("avec-plage");
    voiles = [creerElement("div", "ui-piste-voile"), creerElement("div", "ui-piste-voile")];
    cadrePlage = creerElement("div", "ui-piste-cadre");
    zone.append(voiles[0], cadrePlage, voiles[1]);
    for (const cote of ["debut", "fin"]) {
      const p = creerElement("div", `ui-piste-poignee ${cote}`, creerElement("span", "ui-piste-poignee-trait"));
      p.tabIndex = 0;
      p.setAttribute("role", "slider");
      p.setAttribute("aria-label", cote === "debut" ? "Début" : "Fin");
      poignees[cote] = p;
      zone.append(p);
      brancherPoignee(p, cote);
    }
  }
  zone.append(curseur);

  function placer() {
    if (!courante) return;
    const { debut, fin } = courante;
    voiles[0].style.left = "0";
    voiles[0].style.width = pourcent(debut, d);
    voiles[1].style.left = pourcent(fin, d);
    voiles[1].style.right = "0";
    cadrePlage.style.left = pourcent(debut, d);
    cadrePlage.style.width = d > 0 ? `${((fin - debut) / d) * 100}%` : "0%";
    poignees.debut.style.left = pourcent(debut, d);
    poignees.fin.style.left = pourcent(fin, d);
    for (const [cote, valeur] of [["debut", debut], ["fin", fin]]) {
      const p = poignees[cote];
      p.setAttribute("aria-valuemin", (cote === "debut" ? 0 : debut + ecartMin).toFixed(2));
      p.setAttribute("aria-valuemax", (cote === "debut" ? fin - ecartMin : d).toFixed(2));
      p.setAttribute("aria-valuenow", valeur.toFixed(2));
      p.setAttribute("aria-valuetext", formaterTemps(valeur));
    }
  }

  // Moves one bound to t, within the other bound and the minimum gap, then reports.
  function deplacer(cote, t) {
    const suivante = { ...courante };
    if (cote === "debut") suivante.debut = Math.min(t, courante.fin - ecartMin);
    else suivante.fin = Math.max(t, courante.debut + ecartMin);
    courante = normaliserPlage(suivante, d, ecartMin);
    placer();
    onPlage?.({ ...courante });
  }

  function brancherPoignee(p, cote) {
    // A handle is drawn beside its bound: held anywhere on it, the bound keeps its distance to
    // the pointer, rather than jumping under it (up to the handle's width, in time).
    let ecart = 0;
    p.addEventListener("pointerdown", (e) => {
      if (e.button !== 0) return;
      e.stopPropagation();
      e.preventDefault();
      const r = zone.getBoundingClientRect();
      ecart = d > 0 ? r.left + (courante[cote] / d) * r.width - e.clientX : 0;
      p.setPointerCapture(e.pointerId);
      p.classList.add("tenue");
      p.focus({ preventScroll: true });
    });
    p.addEventListener("pointermove", (e) => {
      if (p.hasPointerCapture(e.pointerId)) deplacer(cote, tempsDe(e.clientX + ecart));
    });
    const lacher = (e) => {
      if (p.hasPointerCapture(e.pointerId)) p.releasePointerCapture(e.pointerId);
      p.classList.remove("tenue");
    };
    p.addEventListener("pointerup", lacher);
    p.addEventListener("pointercancel", lacher);
    p.addEventListener("lostpointercapture", () => p.classList.remove("tenue"));
    p.addEventListener("keydown", (e) => {
      const pasK = pasClavier() * (e.shiftKey ? 10 : 1);
      const actuel = courante[cote];
      let t;
      if (e.key === "ArrowLeft" || e.key === "ArrowDown") t = actuel - pasK;
      else if (e.key === "ArrowRight" || e.key === "ArrowUp") t = actuel + pasK;
      else if (e.key === "Home") t = 0;
      else if (e.key === "End") t = d;
      else return;
      e.preventDefault();
      deplacer(cote, t);
    });
  }

  zone.addEventListener("pointerdown", (e) => {
    if (e.button !== 0 || !onCurseur) return;
    zone.setPointerCapture(e.pointerId);
    const t = tempsDe(e.clientX);
    definirCurseur(t);
    onCurseur(t);
  });
  zone.addEventListener("pointermove", (e) => {
    if (!onCurseur || !zone.hasPointerCapture(e.pointerId)) return;
    const t = tempsDe(e.clientX);
    definirCurseur(t);
    onCurseur(t);
  });
  zone.addEventListener("pointerup", (e) => {
    if (zone.hasPointerCapture(e.pointerId)) zone.releasePointerCapture(e.pointerId);
  });

  function definirCurseur(t) {
    if (t === null || t === undefined || !Number.isFinite(t)) {
      curseur.hidden = true;
      return;
    }
    curseur.hidden = false;
    curseur.style.left = pourcent(borner(t, 0, d), d);
  }

  placer();
  return {
    element,
    plage: () => (courante ? { ...courante } : null),
    definirPlage(p) {
      if (!courante || !p) return;
      courante = normaliserPlage(p, d, ecartMin);
      placer();
    },
    definirDuree(nouvelle) {
      const ancienne = d;
      d = Number.isFinite(nouvelle) && nouvelle > 0 ? nouvelle : 0;
      if (courante) {
        const suivante = { ...courante };
        if (suivante.fin >= ancienne) suivante.fin = d;
        courante = normaliserPlage(suivante, d, ecartMin);
        placer();
      }
    },
    definirCurseur,
  };
}
