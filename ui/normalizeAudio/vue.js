// Window of normalizeAudio: the waveform with a player, the three loudness targets, and the
// levels before (measured by the core) and after.
import {
  boutonBascule, chargerPics, chargerSonie, dureeSon, ecoutePossible, formaterTemps, lecteurAudio,
  legendeIllisible, resumerNoms, monterVueAudio,
} from "../audio/commun.js";
import { nomFichier } from "../commun/ipc.js";
import { barreAction, blocAttente, creerElement, curseur, legende } from "../commun/kit.js";
import { creerOnde } from "../outil/onde.js";

/** A level with a decimal comma and a true minus sign; "0,0" never carries a sign. */
export function formaterNiveau(v, decimales = 0) {
  const texte = Math.abs(v).toFixed(decimales).replace(".", ",");
  return v < 0 && Number(texte.replace(",", ".")) !== 0 ? `\u2212${texte}` : texte;
}

const crans = (min, max, pas) =>
  Array.from({ length: Math.round((max - min) / pas) + 1 }, (_, i) => ({ valeur: min + i * pas, libelle: "" }));

export const vue = {
  async monter(racine, contexte) {
    const { corps, pied, fichier } = monterVueAudio(racine, contexte, {
      nom: "normalizeAudio", titre: "Normaliser le volume", classe: "h-normaliser",
    });

    const duree = creerElement("span", "ui-legende");
    let d = 0;
    let position = 0;
    let lecteur = null;
    const temps = creerElement("span", "h-temps", "0:00.00 / 0:00.00");
    const afficherTemps = () => { temps.textContent = `${formaterTemps(position)} / ${formaterTemps(d)}`; };

    const jouerDepuis = (t) => lecteur?.jouer({ debut: t, tag: "lecture" });
    const onde = creerOnde({
      pics: [],
      duree: 1,
      onCurseur: (t) => {
        position = t;
        afficherTemps();
        if (lecteur?.enCours()) jouerDepuis(t);
      },
    });
    onde.element.classList.add("h-onde-souple");
    const lire = boutonBascule("Lire", () => {
      if (!lecteur) return;
      if (lecteur.enCours()) {
        lecteur.arreter();
        return;
      }
      jouerDepuis(d - position <= 0.01 ? 0 : position);
    });
    lire.element.disabled = true;

    const sonie = curseur({
      libelle: "Sonie visée", min: -24, max: -5, pas: 1, valeur: -16,
      format: (v) => `${formaterNiveau(v)} LUFS`, crans: crans(-24, -5, 1), onChange: () => apres(),
    });
    const plage = curseur({
      libelle: "Plage de sonie", min: 1, max: 20, pas: 1, valeur: 11,
      format: (v) => `${formaterNiveau(v)} LU`, crans: crans(1, 20, 1), onChange: () => apres(),
    });
    const crete = curseur({
      libelle: "Limite de crête réelle", min: -9, max: 0, pas: 0.5, valeur: -1.5,
      format: (v) => `${formaterNiveau(v, 1)} dBTP`, crans: crans(-9, 0, 0.5), onChange: () => apres(),
    });

    const valeurAvant = creerElement("dd", "", "Mesure…");
    const valeurApres = creerElement("dd", "");
    const niveaux = creerElement("dl", "h-niveaux",
      creerElement("div", "", creerElement("dt", "", "Avant"), valeurAvant),
      creerElement("div", "", creerElement("dt", "", "Après"), valeurApres));
    niveaux.setAttribute("aria-label", "Niveaux avant et après");
    function apres() {
      valeurApres.textContent = `${formaterNiveau(sonie.valeur())} LUFS, crête ${formaterNiveau(crete.valeur(), 1)} dBTP au plus`;
    }
    apres();

    const zoneOnde = creerElement("div", "h-zone-onde", onde.element);
    corps.append(
      creerElement("div", "h-entete", creerElement("span", "ui-legende", resumerNoms(contexte.fichiers, nomFichier)), duree),
      zoneOnde,
      creerElement("div", "h-transport", lire.element, temps),
      sonie.element,
      plage.element,
      crete.element,
      legende("\u221216 LUFS est un réglage équilibré pour la voix et la musique. La limite de crête réelle évite l'écrêtage après l'encodage."),
      niveaux,
    );
    const barre = barreAction(contexte, {
      libelle: "Normaliser le son",
      aDesactiver: [sonie, plage, crete],
      options: () => ({ sonie: sonie.valeur(), plage: plage.valeur(), crete: crete.valeur() }),
    });
    pied.append(barre.element);
    if (fichier === undefined) return;

    chargerSonie(fichier).then((s) => {
      if (s === null) valeurAvant.textContent = "Non mesuré";
      else if (s.integre === null || s.integre === undefined) valeurAvant.textContent = "Silence";
      else valeurAvant.textContent = `${formaterNiveau(s.integre, 1)} LUFS, crête ${formaterNiveau(s.crete ?? 0, 1)} dBTP`;
    });
    // A long sound takes a while to read: said over the waveform, with the core's progress.
    const attente = blocAttente("Lecture du son…");
    zoneOnde.append(attente.element);
    // The duration and the core's peaks first; the player streams the file after.
    try {
      ({ duree: d } = await dureeSon(fichier));
      duree.textContent = formaterTemps(d);
      onde.definirPics(await chargerPics(fichier, undefined, attente.definir), d);
    } catch (e) {
      // The core's refusal, naming the file: the page does not decode it itself, and nothing runs
      // on a file the core cannot read.
      zoneOnde.replaceChildren(legendeIllisible(fichier, e));
      barre.bouton.disabled = true;
      zoneOnde.dataset.pret = "oui";
      return;
    }
    attente.element.remove();
    onde.definirCurseur(0);
    afficherTemps();
    if (!await ecoutePossible(fichier)) {
      // No player: the waveform stays, the play button disabled.
      onde.element.dataset.pret = "oui";
      return;
    }
    lecteur = lecteurAudio(fichier, {
      surTemps: (t) => {
        if (t === null) return;
        position = t;
        onde.definirCurseur(t);
        afficherTemps();
      },
      surEtat: (tag) => lire.definir(tag !== null),
    });
    lire.element.disabled = false;
    onde.element.dataset.pret = "oui";
  },
};
