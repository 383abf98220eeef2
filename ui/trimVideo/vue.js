// Window of trimVideo: the range player over its filmstrip and two time fields; the range sent
// lies on the frame grid.
import { barreAction, creerElement } from "../commun/kit.js";
import { creerLecteur } from "../outil/lecteur.js";
import { arrondirA, formaterTemps, lireTemps } from "../outil/temps.js";
import { monterVueVideo, vignettesDe } from "../video/commun.js";

/**
 * A time field "Début" or "Fin": marks unreadable text, hands a readable value to `onValeur`,
 * restores its shown value on Escape or unreadable text, and is not rewritten while focused.
 */
export function borneTemps(libelle, nomAccessible, onValeur) {
  const entree = creerElement("input", "vc-temps");
  entree.type = "text";
  entree.spellcheck = false;
  entree.autocomplete = "off";
  entree.setAttribute("aria-label", nomAccessible);
  let affiche = formaterTemps(0);
  const montrer = () => {
    entree.value = affiche;
    entree.removeAttribute("aria-invalid");
  };
  entree.addEventListener("input", () => {
    if (lireTemps(entree.value) === null) entree.setAttribute("aria-invalid", "true");
    else entree.removeAttribute("aria-invalid");
  });
  entree.addEventListener("change", () => {
    const v = lireTemps(entree.value);
    if (v === null) montrer();
    else onValeur(v);
  });
  entree.addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
      e.preventDefault();
      entree.blur();
    } else if (e.key === "Escape") {
      // Restores without committing, and leaves the window open.
      e.preventDefault();
      montrer();
      entree.blur();
    }
  });
  entree.addEventListener("blur", montrer);
  const element = creerElement("label", "vc-borne", creerElement("span", "", libelle), entree);
  return {
    element,
    entree,
    definir(t) {
      affiche = formaterTemps(t);
      if (document.activeElement !== entree) montrer();
    },
  };
}

export const vue = {
  async monter(racine, contexte) {
    const ouverte = await monterVueVideo(racine, contexte, {
      nom: "trimVideo", titre: "Couper la vidéo", classe: "vue-couper",
    });
    if (!ouverte) return;
    const { corps, pied, fichier, source, m } = ouverte;
    const ips = m.ips;
    const image = 1 / ips;

    const ecrire = (p) => {
      debut.definir(p.debut);
      fin.definir(p.fin);
    };
    const lecteur = creerLecteur({
      source,
      mode: "plage",
      ips,
      duree: m.duree ?? undefined,
      vignette: vignettesDe(fichier),
      onPlage: (p) => ecrire(p),
    });
    // A typed bound goes to the frame grid; the other bound stays, one frame apart at least.
    const poser = (cote, v) => {
      const t = arrondirA(v, ips);
      const p = lecteur.plage();
      const suivante = cote === "debut"
        ? { debut: Math.min(t, p.fin - image), fin: p.fin }
        : { debut: p.debut, fin: Math.max(t, p.debut + image) };
      lecteur.definirPlage(suivante);
      const r = lecteur.plage();
      ecrire(r);
      lecteur.aller(cote === "debut" ? r.debut : r.fin);
    };
    const debut = borneTemps("Début", "Code temporel de début", (v) => poser("debut", v));
    const fin = borneTemps("Fin", "Code temporel de fin", (v) => poser("fin", v));
    lecteur.element.querySelector(".ui-lecteur-bornes")
      .replaceWith(creerElement("div", "vc-bornes", debut.element, fin.element));
    corps.append(lecteur.element);
    ecrire(lecteur.plage());

    const barre = barreAction(contexte, {
      libelle: "Appliquer",
      options: () => {
        const p = lecteur.plage();
        return { debut: arrondirA(p.debut, ips), fin: arrondirA(p.fin, ips) };
      },
    });
    pied.append(barre.element);
    await barre.attendre(lecteur.pret).catch(() => {});
    ecrire(lecteur.plage());
    corps.dataset.pret = "oui";
  },
};
