// The redaction window: masks drawn on the first picture, or found by the text and face
// detection, then burnt into a copy under a flat colour or a pixelated blur.
import { detecterZones, nomFichier, texteErreur } from "../commun/ipc.js";
import { peindreFlou } from "../outil/flou.js";
import { barreAction, bouton, cadre, creerElement, segment } from "../commun/kit.js";
import { lierFeuilles } from "../commun/feuilles.js";
import { creerCadre, creerCouleur, creerScene, signalerIllisible } from "../images/commun.js";

lierFeuilles(new URL("./vue.css", import.meta.url));

/** The status after a detection of `genre` ("visages" or "texte") that found n zones. */
export function texteStatut(genre, n) {
  if (genre === "visages") {
    if (n === 0) return "Aucun visage trouvé.";
    return n > 1 ? `${n} visages masqués.` : `${n} visage masqué.`;
  }
  if (n === 0) return "Aucun texte trouvé.";
  // The recogniser may miss part of a line: what it found is offered for review, not as done.
  const lignes = n > 1 ? `${n} lignes de texte détectées.` : `${n} ligne de texte détectée.`;
  return `${lignes} Vérifiez les zones avant d'enregistrer.`;
}

/** The rectangle from point a to point b (smallest corner, absolute sizes). */
export function rectangleEntre(a, b) {
  return {
    x: Math.min(a.x, b.x),
    y: Math.min(a.y, b.y),
    largeur: Math.abs(b.x - a.x),
    hauteur: Math.abs(b.y - a.y),
  };
}

/** A zone as the tool receives it: each value rounded to the nearest whole number, halves up. */
export function zoneEnvoyee(r) {
  return {
    x: Math.round(r.x),
    y: Math.round(r.y),
    largeur: Math.round(r.largeur),
    hauteur: Math.round(r.hauteur),
  };
}

export const vue = {
  async monter(racine, contexte) {
    const { corps, pied } = cadre(racine, { titre: "Masquer la photo", fermer: contexte.fermer });
    const [premier = ""] = contexte.fichiers;
    const scene = creerScene(premier, { sombre: true });
    scene.element.classList.add("red-scene");
    scene.image.alt = nomFichier(premier);
    const indication = creerElement("p", "red-indication", "Glissez sur la photo pour masquer une zone.");
    scene.element.append(indication);

    let style = "plein";
    let choisi = null;
    const masques = [];
    let reinitialiser;
    let barre;

    const majEtat = () => {
      const aucun = masques.length === 0;
      indication.hidden = !aucun;
      reinitialiser.disabled = aucun;
      if (barre) barre.bouton.disabled = aucun;
    };
    const choisir = (masque) => {
      choisi = masque;
      for (const m of masques) m.selectionner(m === masque);
    };
    const supprimer = (masque) => {
      const i = masques.indexOf(masque);
      if (i < 0) return;
      masques.splice(i, 1);
      masque.element.remove();
      const dernier = masques.at(-1) ?? null;
      choisir(dernier);
      dernier?.element.focus({ preventScroll: true });
      majEtat();
    };
    // The blur is painted by the page on a canvas inside each mask.
    const peindre = (masque) => {
      if (style === "flou" && masque.toile) peindreFlou(masque.toile, scene.image, masque.rect());
    };
    const ajouterMasque = (rect) => {
      const toile = creerElement("canvas", "red-flou");
      toile.setAttribute("aria-hidden", "true");
      const masque = creerCadre(scene, rect, {
        classe: style === "flou" ? "masque flou" : "masque",
        libelle: "Zone masquée",
        onSelection: () => choisir(masque),
        onSupprimer: () => supprimer(masque),
        onChange: () => peindre(masque),
      });
      masque.toile = toile;
      masque.element.prepend(toile);
      peindre(masque);
      masques.push(masque);
      majEtat();
      return masque;
    };

    // Drawing a new mask on the picture itself.
    let trace = null;
    scene.plateau.addEventListener("pointerdown", (e) => {
      if (e.button !== 0 || e.target.closest(".img-cadre")) return;
      const { l: w } = scene.naturel();
      if (!w) return;
      e.preventDefault();
      scene.plateau.setPointerCapture?.(e.pointerId);
      trace = { depart: scene.versImage(e.clientX, e.clientY), ecran: { x: e.clientX, y: e.clientY }, masque: null };
    });
    scene.plateau.addEventListener("pointermove", (e) => {
      if (!trace) return;
      const r = rectangleEntre(trace.depart, scene.versImage(e.clientX, e.clientY));
      if (!trace.masque) {
        const cote = Math.max(Math.abs(e.clientX - trace.ecran.x), Math.abs(e.clientY - trace.ecran.y));
        if (cote < 4) return;
        trace.masque = ajouterMasque(r);
        choisir(trace.masque);
      } else {
        trace.masque.definir(r);
      }
    });
    const finirTrace = () => {
      if (!trace) return;
      const { masque } = trace;
      trace = null;
      if (masque) masque.element.focus({ preventScroll: true });
      else choisir(null);
    };
    scene.plateau.addEventListener("pointerup", finirTrace);
    scene.plateau.addEventListener("pointercancel", finirTrace);

    // Settings.
    const couleur = creerCouleur({
      valeur: "#000000",
      libelle: "Couleur du masque",
      onChange: (c) => scene.element.style.setProperty("--couleur-masque", c),
    });
    scene.element.style.setProperty("--couleur-masque", couleur.valeur());
    const choixStyle = segment({
      libelle: "Style",
      options: [{ valeur: "plein", libelle: "Plein" }, { valeur: "flou", libelle: "Flou" }],
      valeur: "plein",
      onChange: (v) => {
        style = v;
        for (const m of masques) {
          m.element.classList.toggle("flou", v === "flou");
          peindre(m);
        }
        couleur.element.classList.toggle("red-eteinte", v === "flou");
      },
    });

    const statut = creerElement("p", "red-statut");
    statut.setAttribute("role", "status");
    statut.setAttribute("aria-live", "polite");

    async function detecter(genre, declencheur) {
      declencheur.disabled = true;
      declencheur.setAttribute("aria-busy", "true");
      statut.textContent = genre === "visages" ? "Recherche des visages…" : "Recherche du texte…";
      try {
        await scene.pret;
        const zones = await detecterZones(premier, genre);
        for (const z of zones) ajouterMasque(z);
        statut.textContent = texteStatut(genre, zones.length);
      } catch (e) {
        statut.textContent = "";
        barre.erreur.afficher(texteErreur(e));
      } finally {
        declencheur.disabled = false;
        declencheur.removeAttribute("aria-busy");
      }
    }
    const visages = bouton("Visages", () => detecter("visages", visages));
    const texte = bouton("Texte", () => detecter("texte", texte));

    reinitialiser = bouton("Réinitialiser", () => {
      for (const m of masques) m.element.remove();
      masques.length = 0;
      choisir(null);
      statut.textContent = "";
      majEtat();
    });

    corps.append(
      scene.element,
      creerElement("div", "img-reglage", creerElement("span", "", "Style"), choixStyle.element),
      creerElement("div", "img-reglage", creerElement("span", "", "Couleur"), couleur.element),
      creerElement("div", "img-reglage", creerElement("span", "", "Détecter"),
        creerElement("div", "img-reglage-droite", visages, texte)),
      statut,
    );

    barre = barreAction(contexte, {
      libelle: "Enregistrer une copie masquée",
      secondaires: [reinitialiser],
      aDesactiver: [choixStyle],
      options: () => ({
        zones: masques.map((m) => zoneEnvoyee(m.rect())),
        style,
        couleur: couleur.valeur(),
      }),
    });
    pied.append(barre.element);
    majEtat();

    if (typeof ResizeObserver !== "undefined") new ResizeObserver(() => masques.forEach(peindre)).observe(scene.plateau);

    // For tests and diagnostics.
    vue.etat = { masques: () => masques.map((m) => m.rect()), choisi: () => (choisi ? masques.indexOf(choisi) : -1), scene };
    try {
      await barre.attendre(scene.pret);
    } catch {
      signalerIllisible(scene, premier, barre);
      for (const b of [visages, texte]) b.disabled = true;
    }
  },
};
