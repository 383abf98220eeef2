// Window of cropVideo: a box over the picture (free or of a chosen ratio), the rest darkened,
// its size in two fields; the kept rectangle is sent in whole source pixels.
import { barreAction, bouton, champNombre, creerElement, ligne, segment } from "../commun/kit.js";
import { arrondirRect, rectangleCentre, redimensionner } from "../commun/cadrage.js";
import { creerLecteur } from "../outil/lecteur.js";
import { creerBoite, creerCalque, monterVueVideo, repere, tailleSource } from "../video/commun.js";

export const PROPORTIONS = [
  { valeur: "libre", libelle: "Libre", ratio: null },
  { valeur: "1:1", libelle: "1:1", ratio: 1 },
  { valeur: "16:9", libelle: "16:9", ratio: 16 / 9 },
  { valeur: "9:16", libelle: "9:16", ratio: 9 / 16 },
  { valeur: "4:3", libelle: "4:3", ratio: 4 / 3 },
  { valeur: "3:4", libelle: "3:4", ratio: 3 / 4 },
];

export const vue = {
  async monter(racine, contexte) {
    const ouverte = await monterVueVideo(racine, contexte, {
      nom: "cropVideo", titre: "Rogner la vidéo", classe: "vue-rogner",
    });
    if (!ouverte) return;
    const { corps, pied, source, m } = ouverte;
    const lecteur = creerLecteur({ source, mode: "position", ips: m.ips, duree: m.duree ?? undefined });
    const S = () => tailleSource(m, lecteur.video);
    let ratio = null;
    let boite = null;

    const voile = creerElement("div", "vr-voile");
    const trou = creerElement("div", "vr-trou");
    voile.append(trou);
    // The veil over the displayed picture, the hole over the kept rectangle.
    function disposer() {
      const r = lecteur.rectangleImage();
      Object.assign(voile.style, { left: `${r.x}px`, top: `${r.y}px`, width: `${r.largeur}px`, height: `${r.hauteur}px` });
      if (!boite) {
        trou.hidden = true;
        return;
      }
      boite.placer();
      const e = repere(lecteur, S()).versEcran(boite.rect());
      trou.hidden = false;
      Object.assign(trou.style, {
        left: `${e.x - r.x}px`, top: `${e.y - r.y}px`, width: `${e.largeur}px`, height: `${e.hauteur}px`,
      });
    }
    const calque = creerCalque(lecteur, disposer);
    calque.append(voile);

    const ecrireTaille = () => {
      if (!boite) return;
      const a = arrondirRect(boite.rect(), S());
      largeur.definir(a.largeur);
      hauteur.definir(a.hauteur);
    };
    const changement = () => {
      disposer();
      ecrireTaille();
    };
    const proportions = segment({
      libelle: "Proportions",
      options: PROPORTIONS.map(({ valeur, libelle }) => ({ valeur, libelle })),
      valeur: "libre",
      onChange: (v) => {
        ratio = PROPORTIONS.find((p) => p.valeur === v)?.ratio ?? null;
        if (!boite) return;
        boite.definirRatio(ratio);
        if (ratio) boite.definir(rectangleCentre(S(), ratio));
        changement();
      },
    });
    const redim = (cote) => (valeur) => {
      if (!boite) return;
      boite.definir(redimensionner(boite.rect(), cote, valeur, S(), ratio));
      changement();
    };
    const largeur = champNombre({ valeur: 1, min: 1, libelle: "Largeur", prefixe: "L", onChange: redim("largeur") });
    const hauteur = champNombre({ valeur: 1, min: 1, libelle: "Hauteur", prefixe: "H", suffixe: "px", onChange: redim("hauteur") });
    const dimensions = creerElement("div", "ui-ligne vr-dimensions", largeur.element, hauteur.element);
    lecteur.element.querySelector(".ui-lecteur-position")
      .before(ligne("Proportions", proportions.element), dimensions);
    corps.append(lecteur.element);

    const entier = () => ({ x: 0, y: 0, ...S() });
    const reinitialiser = bouton("Réinitialiser", () => {
      proportions.definir("libre");
      ratio = null;
      if (!boite) return;
      boite.definirRatio(null);
      boite.definir(entier());
      changement();
    });
    const barre = barreAction(contexte, {
      libelle: "Appliquer",
      secondaires: [reinitialiser],
      aDesactiver: [proportions, largeur, hauteur],
      options: () => arrondirRect(boite.rect(), S()),
    });
    barre.bouton.disabled = true;
    pied.append(barre.element);

    await barre.attendre(lecteur.pret).catch(() => {});
    boite = creerBoite({
      rect: entier(),
      ratio,
      libelle: "Zone gardée",
      calque,
      lecteur,
      source: S,
      onChange: changement,
    });
    barre.bouton.disabled = false;
    changement();
    corps.dataset.pret = "oui";
  },
};
