// Window of audioChannels: both output channels drawn from the file's peaks and the two
// volumes, mono or stereo output, and previews of each channel and of the output.
import {
  boutonBascule, chargerPics, dureeSon, ecoutePossible, lecteurAudio, legendeIllisible, monterVueAudio,
} from "../audio/commun.js";
import { barreAction, bouton, creerElement, curseur, icone, ligne, section, segment, separateur } from "../commun/kit.js";
import { creerOnde } from "../outil/onde.js";

/**
 * The preview graph: source → channel split → gain `gauche` (channel 0) and gain `droite`
 * (channel 1, or 0 for a mono source) → output. `ecoute`: "canal-0" or "canal-1" (that gain
 * alone on both sides), or "sortie" (mono: both summed at 0.5 on both sides; stereo: left and
 * right). The returned node carries its two gains as `gauche` and `droite`.
 */
export function grapheCanaux(contexte, source, _debut, { ecoute, sortie, gauche, droite, canaux }) {
  const separation = contexte.createChannelSplitter(2);
  source.connect(separation);
  const gG = contexte.createGain();
  const gD = contexte.createGain();
  gG.gain.value = gauche;
  gD.gain.value = droite;
  separation.connect(gG, 0);
  separation.connect(gD, canaux === 1 ? 0 : 1);
  const fusion = contexte.createChannelMerger(2);
  const deuxCotes = (noeud) => {
    noeud.connect(fusion, 0, 0);
    noeud.connect(fusion, 0, 1);
  };
  if (ecoute === "canal-0") deuxCotes(gG);
  else if (ecoute === "canal-1") deuxCotes(gD);
  else if (sortie === "mono") {
    const somme = contexte.createGain();
    somme.gain.value = 0.5;
    gG.connect(somme);
    gD.connect(somme);
    deuxCotes(somme);
  } else {
    gG.connect(fusion, 0, 0);
    gD.connect(fusion, 0, 1);
  }
  fusion.gauche = gG;
  fusion.droite = gD;
  return fusion;
}

/** The two output waveforms from the left and right peaks and the volumes (0..1). */
export function picsSortie(L, R, sortie, g, d) {
  const n = Math.min(L.length, R.length);
  const gauche = [];
  const droite = [];
  for (let i = 0; i < n; i += 1) {
    if (sortie === "mono") {
      const m = (L[i] * g + R[i] * d) / 2;
      gauche.push(m);
      droite.push(m);
    } else {
      gauche.push(L[i] * g);
      droite.push(R[i] * d);
    }
  }
  return { gauche, droite };
}

export const vue = {
  async monter(racine, contexte) {
    const { corps, pied, fichier } = monterVueAudio(racine, contexte, {
      nom: "audioChannels", titre: "Convertir les canaux audio", classe: "h-canaux",
    });

    let lecteur = null;
    let canaux = 2;
    let L = [];
    let R = [];
    let graphe = null;
    let choixTouche = false;

    const rangee = (lettre, titre, nom, libelle, tag) => {
      const onde = creerOnde({ pics: [], duree: 1 });
      onde.canevas.setAttribute("aria-label", nom);
      onde.element.classList.add("h-canal-onde");
      const badge = creerElement("span", "h-badge", lettre);
      badge.title = titre;
      const b = boutonBascule(libelle, () => basculer(tag));
      b.element.disabled = true;
      return { onde, bascule: b, element: creerElement("div", "h-canal", badge, onde.element, b.element) };
    };
    const gauche = rangee("G", "Canal gauche", "Canal gauche de la sortie", "Écouter le canal gauche seul", "canal-0");
    const droite = rangee("D", "Canal droit", "Canal droit de la sortie", "Écouter le canal droit seul", "canal-1");

    const choix = segment({
      libelle: "Sortie",
      options: [{ valeur: "mono", libelle: "Mono" }, { valeur: "stereo", libelle: "Stéréo" }],
      valeur: "mono",
      onChange: () => {
        choixTouche = true;
        lecteur?.arreter();
        recalculer();
      },
    });
    const volume = (libelle) => curseur({
      libelle, min: 0, max: 100, pas: 1, valeur: 100, disposition: "ligne", format: (v) => `${v} %`,
      onChange: () => {
        if (graphe) {
          graphe.gauche.gain.value = volG.valeur() / 100;
          graphe.droite.gain.value = volD.valeur() / 100;
        }
        recalculer();
      },
    });
    const volG = volume("Volume gauche");
    const volD = volume("Volume droit");

    const ecouterSortie = bouton("Écouter la sortie", () => basculer("sortie"), { icone: "lire" });
    ecouterSortie.setAttribute("aria-pressed", "false");
    ecouterSortie.disabled = true;

    function basculer(tag) {
      if (!lecteur) return;
      if (lecteur.enCours() === tag) {
        lecteur.arreter();
        return;
      }
      lecteur.jouer({
        tag,
        graphe: (ctx, source, debut) => {
          graphe = grapheCanaux(ctx, source, debut, {
            ecoute: tag, sortie: choix.valeur(), gauche: volG.valeur() / 100, droite: volD.valeur() / 100, canaux,
          });
          return graphe;
        },
      });
    }
    function recalculer() {
      const p = picsSortie(L, R, choix.valeur(), volG.valeur() / 100, volD.valeur() / 100);
      // Drawn against the source's level, so that the volumes show.
      const niveau = [...L, ...R].reduce((m, v) => Math.max(m, Math.abs(v)), 0);
      gauche.onde.definirPics(p.gauche, undefined, niveau);
      droite.onde.definirPics(p.droite, undefined, niveau);
    }

    const lignes = creerElement("div", "h-canaux-lignes", gauche.element, droite.element);
    corps.append(
      section("Aperçu des canaux de sortie"),
      lignes,
      separateur(),
      ligne("Sortie", choix.element),
      volG.element,
      volD.element,
      creerElement("div", "h-rangee", creerElement("span", "h-libelle", "Aperçu"), ecouterSortie),
    );
    const barre = barreAction(contexte, {
      libelle: "Appliquer",
      aDesactiver: [choix, volG, volD],
      options: () => ({ sortie: choix.valeur(), gauche: volG.valeur() / 100, droite: volD.valeur() / 100 }),
    });
    pied.append(barre.element);
    if (fichier === undefined) return;

    // The output's default follows the source's channels: nothing runs before they are known,
    // nor before the core's peaks of both, whose reading reports how far it is. The previews
    // stream the file afterwards, without holding the run.
    const chargement = barre.attendre(charger());
    if (await chargement) await preparerEcoute();
    corps.dataset.pret = "oui";

    async function charger() {
      try {
        const son = await dureeSon(fichier);
        // The core gives the channels of every sound it reads; without them both rows show
        // channel 0, which any sound has, and the choice stays as it is.
        canaux = son.canaux ?? 1;
        if (!choixTouche && son.canaux !== null) choix.definir(canaux === 1 ? "stereo" : "mono");
        const avancer = (f) => chargement.avancer(f);
        [L, R] = await Promise.all([chargerPics(fichier, 0, avancer), chargerPics(fichier, canaux === 1 ? 0 : 1, avancer)]);
        for (const r of [gauche, droite]) {
          r.onde.definirPics([], son.duree);
          r.onde.definirCurseur(0);
        }
        recalculer();
        return true;
      } catch (e) {
        // The core's refusal, naming the file: the page does not decode it itself, and nothing
        // runs on a file the core cannot read.
        lignes.remove();
        corps.prepend(legendeIllisible(fichier, e));
        barre.bouton.disabled = true;
        return false;
      }
    }

    async function preparerEcoute() {
      // No previews when the page cannot play the file: their buttons stay disabled.
      if (!await ecoutePossible(fichier)) return;
      lecteur = lecteurAudio(fichier, {
        surTemps: (t) => {
          gauche.onde.definirCurseur(t);
          droite.onde.definirCurseur(t);
        },
        surEtat: (tag) => {
          if (tag === null) graphe = null;
          gauche.bascule.definir(tag === "canal-0");
          droite.bascule.definir(tag === "canal-1");
          ecouterSortie.setAttribute("aria-pressed", tag === "sortie" ? "true" : "false");
          ecouterSortie.querySelector(".ui-icone")?.replaceWith(icone(tag === "sortie" ? "pause" : "lire"));
        },
      });
      for (const b of [gauche.bascule.element, droite.bascule.element, ecouterSortie]) b.disabled = false;
    }
  },
};
