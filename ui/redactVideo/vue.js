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

export const vue = {
  async monter(racine, contexte) {
    const ouverte = await monterVueVideo(racine, contexte, {
      nom: "redactVideo", titre: "Masquer la vidéo", classe: "vue-masquer",
    });
    if (!ouverte) return;
    const { corps, pied, fichier, source, m } = ouverte;
    const ips = m.ips;
    const f = 1 / ips;

    let zones = [];
    let choisie = null;
    let prochain = 1;
    let pret = false;
    let afficher = () => {};

    const lecteur = creerLecteur({
      source, mode: "simple", ips, duree: m.duree ?? undefined, onTemps: (t) => afficher(t),
    });
    const S = () => tailleSource(m, lecteur.video);
    const T = () => (lecteur.duree() > 0 ? lecteur.duree() : 1);
    const commandes = lecteur.element.querySelector(".ui-lecteur-commandes");
    const lire = commandes.querySelector(".ui-bouton-icone");
    lire.before(boutonIcone("imagePrecedente", "Image précédente", () => lecteur.imagePrecedente()));
    lire.after(boutonIcone("imageSuivante", "Image suivante", () => lecteur.imageSuivante()));
    const calque = creerCalque(lecteur, () => zones.forEach((z) => z.boite.placer()));

    // Style and colour.
    const style = segment({
      libelle: "Style",
      options: [{ valeur: "plein", libelle: "Plein" }, { valeur: "flou", libelle: "Flou" }],
      valeur: "plein",
      onChange: () => appliquerStyle(),
    });
    const couleur = creerElement("input", "vm-couleur-champ");
    couleur.type = "color";
    couleur.value = "#000000";
    couleur.setAttribute("aria-label", "Couleur");
    couleur.addEventListener("input", () => appliquerStyle());
    const pastille = creerElement("span", "vm-couleur", couleur);
    const ligneCouleur = ligne("Couleur", pastille);

    // The timeline.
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

    commandes.before(
      ligne("Style", style.element),
      ligneCouleur,
      separateur(),
      section("Masquages"),
      pistes,
    );
    corps.append(lecteur.element);

    const barre = barreAction(contexte, {
      libelle: "Enregistrer une copie masquée",
      aDesactiver: [style],
      options: () => ({
        style: style.valeur(),
        couleur: couleur.value,
        zones: zones.map((z) => ({ ...arrondirRect(z.boite.rect(), S()), debut: z.debut, fin: z.fin })),
      }),
    });
    pied.append(barre.element);

    const tempsDe = (e, element) => {
      const r = element.getBoundingClientRect();
      return r.width > 0 ? borner(((e.clientX - r.left) / r.width) * T(), 0, T()) : 0;
    };
    const pourcent = (t) => `${(t / T()) * 100}%`;

    function placerBarre(z) {
      z.barre.style.left = pourcent(z.debut);
      z.barre.style.width = pourcent(z.fin - z.debut);
      z.barre.title = `${formaterTemps(z.debut)} à ${formaterTemps(z.fin)}`;
    }
    function definirPlage(z, debut, fin) {
      Object.assign(z, bornerPlage(debut, fin, T(), ips));
      placerBarre(z);
      afficher();
    }

    // The blur is painted by the page from the current frame, on a canvas inside each box.
    const peindre = (z) => {
      if (style.valeur() !== "flou" || !z.toile || z.boite.element.hidden) return;
      const v = lecteur.video;
      const echelle = v.videoWidth > 0 ? v.videoWidth / S().largeur : 1;
      peindreFlou(z.toile, v, z.boite.rect(), echelle);
    };
    lecteur.video.addEventListener("seeked", () => zones.forEach(peindre));
    lecteur.video.addEventListener("loadeddata", () => zones.forEach(peindre));
    const suivre = () => {
      zones.forEach(peindre);
      if (!lecteur.video.paused && !lecteur.video.ended) requestAnimationFrame(suivre);
    };
    lecteur.video.addEventListener("play", () => requestAnimationFrame(suivre));

    afficher = (t = lecteur.temps()) => {
      tete.style.left = `calc(32px + (100% - 32px) * ${borner(t / T(), 0, 1)})`;
      piste.definirCurseur(t);
      for (const z of zones) {
        const dedans = dansPlage(z, t);
        z.boite.element.hidden = !dedans && z !== choisie;
        z.boite.element.classList.toggle("hors-temps", z === choisie && !dedans);
        peindre(z);
      }
      numAjout.textContent = String(prochain);
      barre.bouton.disabled = zones.length === 0;
    };

    function appliquerStyle() {
      const flou = style.valeur() === "flou";
      couleur.disabled = flou;
      pastille.style.setProperty("--couleur", couleur.value);
      ligneCouleur.classList.toggle("inactive", flou);
      for (const z of zones) {
        z.boite.element.classList.toggle("flou", flou);
        z.boite.element.style.backgroundColor = flou ? "" : couleur.value;
        z.carre.style.backgroundColor = flou ? GRIS_FLOU : couleur.value;
        peindre(z);
      }
    }

    function choisir(z) {
      choisie = z;
      for (const x of zones) {
        x.boite.element.classList.toggle("choisie", x === z);
        x.ligne.classList.toggle("choisie", x === z);
      }
      afficher();
    }

    function supprimer(z) {
      const i = zones.indexOf(z);
      if (i < 0) return;
      zones.splice(i, 1);
      z.boite.element.remove();
      z.ligne.remove();
      const suivante = zones[i] ?? zones.at(-1) ?? null;
      choisir(suivante);
      (suivante?.barre ?? ajout).focus({ preventScroll: true });
    }

    function brancherPiste(z, pisteZone) {
      let prise = null;
      pisteZone.addEventListener("pointerdown", (e) => {
        if (e.button !== 0 || !pret) return;
        choisir(z);
        const t = tempsDe(e, pisteZone);
        const bord = e.target.closest(".vm-bord");
        const mode = bord ? (bord.classList.contains("debut") ? "debut" : "fin")
          : e.target.closest(".vm-barre") ? "corps" : "aller";
        prise = { mode, depart: t, origine: { debut: z.debut, fin: z.fin } };
        pisteZone.setPointerCapture(e.pointerId);
        if (mode === "aller") lecteur.aller(t);
        else z.barre.focus({ preventScroll: true });
        e.preventDefault();
      });
      pisteZone.addEventListener("pointermove", (e) => {
        if (!prise || !pisteZone.hasPointerCapture(e.pointerId)) return;
        const t = tempsDe(e, pisteZone);
        if (prise.mode === "debut") definirPlage(z, Math.min(t, z.fin - f), z.fin);
        else if (prise.mode === "fin") definirPlage(z, z.debut, Math.max(t, z.debut + f));
        else if (prise.mode === "corps") Object.assign(z, deplacerPlage(prise.origine, t - prise.depart, T(), ips));
        else lecteur.aller(t);
        if (prise.mode === "corps") {
          placerBarre(z);
          afficher();
        }
      });
      const lacher = (e) => {
        if (pisteZone.hasPointerCapture(e.pointerId)) pisteZone.releasePointerCapture(e.pointerId);
        prise = null;
      };
      pisteZone.addEventListener("pointerup", lacher);
      pisteZone.addEventListener("pointercancel", lacher);
    }

    function creerZone(rect, debut, fin) {
      const n = prochain;
      prochain += 1;
      const z = { n, debut: 0, fin: 0 };
      z.boite = creerBoite({
        rect,
        classe: "vm-zone",
        libelle: `Zone ${n}`,
        calque,
        lecteur,
        source: S,
        onSaisie: () => choisir(z),
        onChange: () => peindre(z),
      });
      z.toile = creerElement("canvas", "vm-flou");
      z.toile.setAttribute("aria-hidden", "true");
      z.boite.element.prepend(z.toile);
      z.boite.element.addEventListener("keydown", (e) => {
        if (e.key !== "Delete" && e.key !== "Backspace") return;
        e.preventDefault();
        supprimer(z);
      });
      z.carre = creerElement("span", "vm-carre");
      const retirer = creerElement("button", "vv-retirer vm-retirer", iconeVue("retirer"));
      retirer.type = "button";
      retirer.setAttribute("aria-label", `Supprimer la zone ${n}`);
      retirer.title = "Supprimer (Suppr)";
      retirer.addEventListener("pointerdown", (e) => e.stopPropagation());
      retirer.addEventListener("click", () => supprimer(z));
      z.barre = creerElement("div", "vm-barre",
        creerElement("span", "vm-bord debut"), z.carre, creerElement("span", "vm-nom", `Zone ${n}`),
        creerElement("span", "vm-bord fin"), retirer);
      z.barre.tabIndex = 0;
      z.barre.setAttribute("role", "group");
      z.barre.setAttribute("aria-label", `Zone ${n}, plage de temps`);
      z.barre.addEventListener("keydown", (e) => {
        if (e.target !== z.barre) return;
        if (e.key === "Delete" || e.key === "Backspace") {
          e.preventDefault();
          supprimer(z);
          return;
        }
        const sens = e.key === "ArrowLeft" ? -1 : e.key === "ArrowRight" ? 1 : 0;
        if (!sens) return;
        e.preventDefault();
        Object.assign(z, deplacerPlage(z, sens * f * (e.shiftKey ? 10 : 1), T(), ips));
        placerBarre(z);
        afficher();
      });
      const pisteZone = creerElement("div", "vm-piste", z.barre);
      z.ligne = creerElement("div", "vm-ligne", creerElement("span", "vm-num", String(n)), pisteZone);
      brancherPiste(z, pisteZone);
      ligneAjout.before(z.ligne);
      zones.push(z);
      definirPlage(z, debut, fin);
      choisir(z);
      appliquerStyle();
      return z;
    }

    const bandeParDefaut = () => {
      const { largeur: W, hauteur: H } = S();
      return { x: W / 3, y: H * 0.375, largeur: W / 3, hauteur: H / 4 };
    };

    // Drawing a zone on the picture.
    let trace = null;
    const pointSource = (e) => {
      const r = lecteur.cadre.getBoundingClientRect();
      const p = repere(lecteur, S()).versSource(e.clientX - r.left, e.clientY - r.top);
      return { x: borner(p.x, 0, S().largeur), y: borner(p.y, 0, S().hauteur) };
    };
    calque.addEventListener("pointerdown", (e) => {
      if (!pret || e.button !== 0 || e.target !== calque) return;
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
      } else if (Math.max(rect.largeur, rect.hauteur) * repere(lecteur, S()).e >= 6) {
        trace.zone = creerZone(rect, 0, T());
      }
    });
    const finTrace = (e) => {
      if (!trace) return;
      if (calque.hasPointerCapture(e.pointerId)) calque.releasePointerCapture(e.pointerId);
      const { zone } = trace;
      trace = null;
      if (zone) zone.boite.element.focus({ preventScroll: true });
      else choisir(null);
    };
    calque.addEventListener("pointerup", finTrace);
    calque.addEventListener("pointercancel", finTrace);

    // Adding on the add track.
    let ajoutPrise = null;
    ajout.addEventListener("pointerdown", (e) => {
      if (!pret || e.button !== 0) return;
      ajout.setPointerCapture(e.pointerId);
      ajoutPrise = { depart: tempsDe(e, ajout), t: null };
      e.preventDefault();
    });
    ajout.addEventListener("pointermove", (e) => {
      if (!ajoutPrise || !ajout.hasPointerCapture(e.pointerId)) return;
      const t = tempsDe(e, ajout);
      ajoutPrise.t = t;
      const a = Math.min(t, ajoutPrise.depart);
      const b = Math.max(t, ajoutPrise.depart);
      apercu.hidden = b - a < 2 * f;
      apercu.style.left = pourcent(a);
      apercu.style.width = pourcent(b - a);
    });
    const finAjout = (e) => {
      if (!ajoutPrise) return;
      if (ajout.hasPointerCapture(e.pointerId)) ajout.releasePointerCapture(e.pointerId);
      const { depart, t } = ajoutPrise;
      ajoutPrise = null;
      apercu.hidden = true;
      const a = Math.min(t ?? depart, depart);
      const b = Math.max(t ?? depart, depart);
      const z = b - a < 2 * f ? creerZone(bandeParDefaut(), 0, T()) : creerZone(bandeParDefaut(), a, b);
      z.barre.focus({ preventScroll: true });
    };
    ajout.addEventListener("pointerup", finAjout);
    ajout.addEventListener("pointercancel", (e) => {
      if (ajout.hasPointerCapture(e.pointerId)) ajout.releasePointerCapture(e.pointerId);
      ajoutPrise = null;
      apercu.hidden = true;
    });
    ajout.addEventListener("keydown", (e) => {
      if (!pret || (e.key !== "Enter" && e.key !== " ")) return;
      e.preventDefault();
      creerZone(bandeParDefaut(), 0, T()).barre.focus({ preventScroll: true });
    });

    appliquerStyle();
    afficher(0);
    await barre.attendre(lecteur.pret).catch(() => {});
    pret = true;
    ajout.removeAttribute("aria-disabled");
    piste.definirDuree(T());
    for (const z of zones) placerBarre(z);
    frise.remplir(T());
    afficher();
    corps.dataset.pret = "oui";
  },
};
