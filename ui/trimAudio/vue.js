// Window of trimAudio: the file's waveform with two handles, two time fields, trimming the
// silences, listening to the range. Nothing can be set or run before the file's duration is
// known (`infos`); a file the page cannot play keeps the fields and the silence box on that
// duration, and so does one whose peaks the core refuses.
import {
  chargerBornes, chargerPics, dureeSon, ecoutePossible, formaterTemps, lecteurAudio,
  legendeIllisible, legendeIndisponible, monterVueAudio,
} from "../audio/commun.js";
import { barreAction, blocAttente, bouton, caseACocher, creerElement, icone } from "../commun/kit.js";
import { creerOnde } from "../outil/onde.js";
import { lireTemps, normaliserPlage } from "../outil/temps.js";

const ECART = 0.05;

/** A time field: shows a time, marks unreadable text, hands readable text to `onValeur`. */
export function champTemps(libelle, onValeur) {
  const entree = creerElement("input", "h-code h-champ-temps");
  entree.type = "text";
  entree.inputMode = "decimal";
  entree.spellcheck = false;
  entree.autocomplete = "off";
  entree.setAttribute("aria-label", libelle);
  let affiche = formaterTemps(0);
  const montrer = (t) => {
    affiche = formaterTemps(t);
    entree.value = affiche;
    entree.size = Math.max(4, affiche.length);
    entree.removeAttribute("aria-invalid");
  };
  entree.addEventListener("input", () => {
    if (lireTemps(entree.value) === null) entree.setAttribute("aria-invalid", "true");
    else entree.removeAttribute("aria-invalid");
  });
  const valider = () => {
    const v = lireTemps(entree.value);
    if (v === null) {
      entree.value = affiche;
      entree.removeAttribute("aria-invalid");
      return;
    }
    onValeur(v);
  };
  entree.addEventListener("change", valider);
  // Rewritten while it had the focus: shows its bound again once left.
  entree.addEventListener("blur", () => {
    if (lireTemps(entree.value) !== null || entree.value !== affiche) {
      entree.value = affiche;
      entree.removeAttribute("aria-invalid");
    }
  });
  entree.addEventListener("keydown", (e) => {
    if (e.key === "Enter") valider();
  });
  const element = creerElement("label", "h-borne", creerElement("span", "h-libelle", libelle), entree);
  return {
    element,
    entree,
    definir(t) {
      if (document.activeElement !== entree) montrer(t);
      else affiche = formaterTemps(t);
    },
    activer: (oui) => { entree.disabled = !oui; },
  };
}

export const vue = {
  async monter(racine, contexte) {
    const { corps, pied, fichier } = monterVueAudio(racine, contexte, {
      nom: "trimAudio", titre: "Couper le son", classe: "h-couper",
    });

    // The range lives in the waveform, or here when the file has no preview.
    let duree = null;
    let plageSeule = { debut: 0, fin: 1 };
    let onde = null;
    let lecteur = null;
    const plage = () => (onde ? onde.plage() : plageSeule);
    const selection = creerElement("span", "h-selection", `${formaterTemps(1)} sélectionnées`);

    function rafraichir() {
      const p = plage();
      selection.textContent = `${formaterTemps(p.fin - p.debut)} sélectionnées`;
      debut.definir(p.debut);
      fin.definir(p.fin);
    }
    function poser(p) {
      if (onde) onde.definirPlage(p);
      else plageSeule = normaliserPlage(p, duree ?? 1, ECART);
      rafraichir();
    }

    const debut = champTemps("Début", (v) => { const p = plage(); poser({ debut: Math.min(v, p.fin - ECART), fin: p.fin }); });
    const fin = champTemps("Fin", (v) => { const p = plage(); poser({ debut: p.debut, fin: Math.max(v, p.debut + ECART) }); });

    onde = creerOnde({
      pics: [],
      duree: 1,
      plage: { debut: 0, fin: 1 },
      onPlage: () => rafraichir(),
    });
    onde.element.classList.add("h-onde-souple");

    let avantSilences = null;
    const silences = caseACocher({
      libelle: "Retirer les silences au début et à la fin",
      onChange: async (coche) => {
        if (!coche) {
          if (avantSilences) poser(avantSilences);
          avantSilences = null;
          return;
        }
        const actuelle = plage();
        avantSilences = actuelle;
        let son = null;
        try {
          son = await chargerBornes(fichier);
        } catch {
          son = null;
        }
        if (!son || !silences.valeur()) return;
        const d = Math.max(actuelle.debut, son.debut);
        const f = Math.min(actuelle.fin, son.fin);
        if (f > d) poser({ debut: d, fin: f });
      },
    });

    const boutonEcouter = bouton("Écouter la plage", () => {
      if (!lecteur) return;
      if (lecteur.enCours()) lecteur.arreter();
      else lecteur.jouer({ ...plage(), tag: "plage" });
    }, { icone: "lire" });
    boutonEcouter.setAttribute("aria-pressed", "false");
    boutonEcouter.disabled = true;
    const enLecture = (actif) => {
      boutonEcouter.setAttribute("aria-pressed", actif ? "true" : "false");
      boutonEcouter.querySelector(".ui-icone")?.replaceWith(icone(actif ? "pause" : "lire"));
    };

    const zoneOnde = creerElement("div", "h-zone-onde", onde.element);
    corps.append(
      creerElement("div", "h-entete", creerElement("span", "ui-legende", "Glissez les bords pour couper"), selection),
      zoneOnde,
      creerElement("div", "h-entete h-bornes", debut.element, fin.element),
      silences.element,
      creerElement("div", "h-droite", boutonEcouter),
    );
    rafraichir();

    const barre = barreAction(contexte, {
      libelle: "Appliquer",
      aDesactiver: [silences, debut, fin],
      options: () => {
        const p = plage();
        return { debut: p.debut, fin: p.fin, silences: silences.valeur() };
      },
    });
    pied.append(barre.element);
    if (fichier === undefined) {
      barre.bouton.disabled = true;
      zoneOnde.dataset.pret = "oui";
      return;
    }

    // Until the duration is known the range is a placeholder: nothing can be set or run.
    for (const c of [debut, fin, silences]) c.activer(false);
    selection.textContent = "";
    const attente = blocAttente("Lecture du son…");
    zoneOnde.append(attente.element);
    const chargement = barre.attendre(dureeSon(fichier));
    const fini = () => {
      attente.element.remove();
      zoneOnde.dataset.pret = "oui";
    };
    let connue;
    try {
      connue = await chargement;
    } catch (e) {
      // The core cannot read it: its reason, and no run.
      zoneOnde.replaceChildren(legendeIllisible(fichier, e));
      barre.bouton.disabled = true;
      fini();
      return;
    }
    duree = connue.duree;
    onde.definirPics([], duree);
    poser({ debut: 0, fin: duree });
    for (const c of [debut, fin, silences]) c.activer(true);

    // A caption in the waveform's place; the range keeps the file's duration.
    const sansOnde = (legende) => {
      const p = plage();
      onde = null;
      plageSeule = p;
      zoneOnde.replaceChildren(legende);
    };
    try {
      onde.definirPics(await chargerPics(fichier, undefined, attente.definir), duree);
    } catch (e) {
      // The core's refusal, naming the file: the page does not decode it itself, and nothing runs
      // on a file the core cannot read.
      sansOnde(legendeIllisible(fichier, e));
      for (const c of [debut, fin, silences]) c.activer(false);
      barre.bouton.disabled = true;
      fini();
      return;
    }
    attente.element.remove();
    if (await ecoutePossible(fichier)) {
      lecteur = lecteurAudio(fichier, {
        surTemps: (t) => onde.definirCurseur(t),
        surEtat: (tag) => enLecture(tag !== null),
      });
      boutonEcouter.disabled = false;
      onde.element.dataset.pret = "oui";
    } else {
      sansOnde(legendeIndisponible());
    }
    fini();
  },
};
