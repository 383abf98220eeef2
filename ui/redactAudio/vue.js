// Window of redactAudio: ranges drawn on a beep track over the waveform, previews of the
// original and of the bleeped sound, and the bleeped copy written by the core.
import {
  chargerPics, dureeSon, ecoutePossible, formaterTemps, lecteurAudio, legendeIllisible, monterVueAudio,
} from "../audio/commun.js";
import { barreAction, bouton, creerElement, icone, legende, separateur } from "../commun/kit.js";
import { creerOnde } from "../outil/onde.js";
import { borner } from "../outil/temps.js";

const FREQUENCE = 1000;
const GAIN_BIP = 0.5;
const LONGUEUR_MIN = 0.05;

/**
 * The bleep mix: the sound muted, and a tone of `frequence` at `gain` sounding, over every
 * range that has not ended at `debut` (from `debut` for the one in progress). Times are those
 * of the file; the playback starts at `debut` at the context's current time.
 */
export function grapheBips(contexte, source, debut, { plages, frequence = FREQUENCE, gain = GAIN_BIP }) {
  const t = contexte.currentTime;
  const son = contexte.createGain();
  const bip = contexte.createGain();
  const sortie = contexte.createGain();
  son.gain.setValueAtTime(1, t);
  bip.gain.setValueAtTime(0, t);
  const oscillateur = contexte.createOscillator();
  oscillateur.type = "sine";
  oscillateur.frequency.value = frequence;
  for (const p of plages) {
    if (!(p.fin > debut)) continue;
    const de = t + Math.max(0, p.debut - debut);
    const a = t + (p.fin - debut);
    son.gain.setValueAtTime(0, de);
    son.gain.setValueAtTime(1, a);
    bip.gain.setValueAtTime(gain, de);
    bip.gain.setValueAtTime(0, a);
  }
  source.connect(son);
  oscillateur.connect(bip);
  son.connect(sortie);
  bip.connect(sortie);
  oscillateur.start(t);
  source.addEventListener?.("ended", () => {
    try { oscillateur.stop(); } catch { /* already stopped */ }
  });
  return sortie;
}

export const vue = {
  async monter(racine, contexte) {
    const { corps, pied, fichier } = monterVueAudio(racine, contexte, {
      nom: "redactAudio", titre: "Biper le son", classe: "h-biper",
    });

    let duree = 0;
    let actif = false;
    let plages = [];
    let lecteur = null;

    const compte = creerElement("span", "h-compte", "0");
    const piste = creerElement("div", "h-piste-bips");
    piste.setAttribute("role", "group");
    piste.setAttribute("aria-label", "Piste des bips");
    piste.tabIndex = -1;
    const tete = creerElement("div", "h-tete");
    tete.hidden = true;
    const onde = creerOnde({
      pics: [],
      duree: 1,
      onCurseur: (t) => {
        const tag = lecteur?.enCours();
        if (tag) jouer(tag, t);
      },
    });
    onde.element.classList.add("h-onde-bips");
    const finTexte = creerElement("span", "", formaterTemps(0));
    const zoneOnde = creerElement("div", "h-zone-onde", onde.element,
      creerElement("div", "h-entete h-code", creerElement("span", "", "0:00.00"), finTexte));

    const original = bouton("Original", () => basculer("original"));
    const avecBips = bouton("Avec bips", () => basculer("bips"), { icone: "lire" });
    for (const b of [original, avecBips]) {
      b.setAttribute("aria-pressed", "false");
      b.disabled = true;
    }

    const barre = barreAction(contexte, {
      libelle: "Enregistrer la copie bipée",
      options: () => ({ plages: plages.map((p) => ({ debut: p.debut, fin: p.fin })), frequence: FREQUENCE }),
    });

    function trier() {
      plages.sort((a, b) => a.debut - b.debut);
    }

    // Blocks of the ranges, the count and the action button.
    function dessiner(focaliser) {
      const blocs = plages.map((p) => {
        const bloc = creerElement("div", "h-bip", creerElement("span", "h-bord debut"), "Bip", creerElement("span", "h-bord fin"));
        bloc.tabIndex = 0;
        bloc.setAttribute("role", "button");
        bloc.setAttribute("aria-label", `Bip de ${formaterTemps(p.debut)} à ${formaterTemps(p.fin)}`);
        bloc.style.left = `${duree > 0 ? (p.debut / duree) * 100 : 0}%`;
        bloc.style.width = `max(18px, ${duree > 0 ? ((p.fin - p.debut) / duree) * 100 : 0}%)`;
        bloc.plage = p;
        return bloc;
      });
      piste.replaceChildren(...blocs, tete);
      compte.textContent = String(plages.length);
      barre.bouton.disabled = !actif || plages.length === 0;
      if (focaliser) blocs[plages.indexOf(focaliser)]?.focus({ preventScroll: true });
    }

    const tempsDe = (clientX) => {
      const r = piste.getBoundingClientRect();
      return r.width > 0 ? borner(((clientX - r.left) / r.width) * duree, 0, duree) : 0;
    };

    let prise = null;
    piste.addEventListener("pointerdown", (e) => {
      if (!actif || e.button !== 0) return;
      e.preventDefault();
      piste.setPointerCapture(e.pointerId);
      const t = tempsDe(e.clientX);
      const bloc = e.target.closest(".h-bip");
      if (bloc) {
        const bord = e.target.closest(".h-bord");
        const mode = bord ? (bord.classList.contains("debut") ? "debut" : "fin") : "corps";
        prise = { mode, plage: bloc.plage, depart: t, origine: { ...bloc.plage } };
        bloc.classList.add("tenu");
      } else {
        prise = { mode: "nouvelle", plage: { debut: t, fin: t }, depart: t, ajoutee: false };
      }
    });
    piste.addEventListener("pointermove", (e) => {
      if (!prise || !piste.hasPointerCapture(e.pointerId)) return;
      const t = tempsDe(e.clientX);
      const p = prise.plage;
      if (prise.mode === "nouvelle") {
        p.debut = Math.min(prise.depart, t);
        p.fin = Math.max(prise.depart, t);
        if (!prise.ajoutee && p.fin - p.debut > 0.01) {
          plages.push(p);
          prise.ajoutee = true;
        }
      } else if (prise.mode === "corps") {
        const longueur = prise.origine.fin - prise.origine.debut;
        const de = borner(prise.origine.debut + (t - prise.depart), 0, duree - longueur);
        p.debut = de;
        p.fin = de + longueur;
      } else if (prise.mode === "debut") {
        p.debut = borner(t, 0, p.fin - LONGUEUR_MIN);
      } else {
        p.fin = borner(t, p.debut + LONGUEUR_MIN, duree);
      }
      dessiner();
    });
    const lacher = (e) => {
      if (!prise) return;
      if (piste.hasPointerCapture(e.pointerId)) piste.releasePointerCapture(e.pointerId);
      const { plage: p, mode, ajoutee } = prise;
      prise = null;
      if (mode === "nouvelle" && !ajoutee) return;
      if (p.fin - p.debut < LONGUEUR_MIN) p.fin = Math.min(duree, p.debut + LONGUEUR_MIN);
      trier();
      dessiner(p);
    };
    piste.addEventListener("pointerup", lacher);
    piste.addEventListener("pointercancel", lacher);
    piste.addEventListener("keydown", (e) => {
      const bloc = e.target.closest?.(".h-bip");
      if (!bloc) return;
      const p = bloc.plage;
      if (e.key === "Delete" || e.key === "Backspace") {
        e.preventDefault();
        const i = plages.indexOf(p);
        plages.splice(i, 1);
        dessiner();
        const suivant = piste.querySelectorAll(".h-bip")[Math.min(i, plages.length - 1)];
        (suivant ?? piste).focus({ preventScroll: true });
        return;
      }
      const pas = e.shiftKey ? 0.1 : 0.01;
      const sens = e.key === "ArrowLeft" ? -1 : e.key === "ArrowRight" ? 1 : 0;
      if (!sens) return;
      e.preventDefault();
      const longueur = p.fin - p.debut;
      p.debut = borner(p.debut + sens * pas, 0, duree - longueur);
      p.fin = p.debut + longueur;
      trier();
      dessiner(p);
    });

    function jouer(tag, depuis = 0) {
      lecteur.jouer({
        debut: depuis,
        tag,
        graphe: tag === "bips" ? (ctx, source, d) => grapheBips(ctx, source, d, { plages }) : undefined,
      });
    }
    function basculer(tag) {
      if (!lecteur) return;
      if (lecteur.enCours() === tag) lecteur.arreter();
      else jouer(tag, 0);
    }

    corps.append(
      creerElement("div", "h-titre-bips", creerElement("strong", "", "Bips"), compte),
      creerElement("div", "h-pistes",
        creerElement("span", "h-libelle", "Bip"), piste,
        creerElement("span", "h-libelle", "Audio"), zoneOnde),
      legende("Glissez sur la piste Bip pour ajouter une plage, puis déplacez-la ou tirez sur un de ses bords pour l'ajuster. Suppr retire le bip choisi."),
      separateur(),
      creerElement("div", "h-rangee", creerElement("span", "h-libelle", "Aperçu"), creerElement("div", "h-droite", original, avecBips)),
    );
    pied.append(barre.element);
    dessiner();
    if (fichier === undefined) return;

    // Beeps are placed on the file's duration, over the core's peaks, whose reading reports how
    // far it is: nothing runs before they are known. The previews stream the file afterwards,
    // without holding the run.
    const chargement = barre.attendre(charger());
    await chargement;
    dessiner();
    if (actif) await preparerEcoute();
    corps.dataset.pret = "oui";

    async function charger() {
      try {
        ({ duree } = await dureeSon(fichier));
      } catch (e) {
        zoneOnde.replaceChildren(legendeIllisible(fichier, e));
        return;
      }
      finTexte.textContent = formaterTemps(duree);
      actif = true;
      try {
        onde.definirPics(await chargerPics(fichier, undefined, (f) => chargement.avancer(f)), duree);
      } catch (e) {
        // The core's refusal in the waveform's place: no beep is placed, and nothing runs, on a
        // file the core cannot read.
        zoneOnde.replaceChildren(legendeIllisible(fichier, e));
        actif = false;
        dessiner();
      }
    }

    async function preparerEcoute() {
      // No preview when the page cannot play the file: the two buttons stay disabled.
      if (!await ecoutePossible(fichier)) return;
      lecteur = lecteurAudio(fichier, {
        surTemps: (t) => {
          onde.definirCurseur(t);
          tete.hidden = t === null;
          if (t !== null) tete.style.left = `${(t / duree) * 100}%`;
        },
        surEtat: (tag) => {
          original.setAttribute("aria-pressed", tag === "original" ? "true" : "false");
          avecBips.setAttribute("aria-pressed", tag === "bips" ? "true" : "false");
          avecBips.querySelector(".ui-icone")?.replaceWith(icone(tag === "bips" ? "pause" : "lire"));
        },
      });
      original.disabled = false;
      avecBips.disabled = false;
    }
  },
};
