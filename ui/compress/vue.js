// The compress window: a preset, a largest image side or a video height, and optionally a
// target size or a reduction; shows the size of the files and what to expect.
import { formaterTaille, lireInfos, nomFichier } from "../commun/ipc.js";
import { lierFeuilles } from "../commun/feuilles.js";
import {
  barreAction, cadre, caseACocher, champNombre, creerElement, legende, ligne, section, segment,
  selecteur, separateur,
} from "../commun/kit.js";
import { lireReglages } from "../reglages/commandes.js";

const IMAGES = new Set(["jpg", "jpeg", "png", "webp", "heic", "tiff", "avif", "bmp"]);
const VIDEOS = new Set(["mp4", "mov", "mkv", "webm", "avi", "wmv"]);
const DESCRIPTIONS = {
  equilibre: "Fichiers plus légers, avec peu de perte de qualité.",
  fort: "Fichiers bien plus légers, la perte de qualité peut se voir.",
};
const MO = 1_000_000;

/** The text after the last "." of a path, in lower case (the whole path when it has none). */
export function extension(chemin) {
  const texte = String(chemin);
  return texte.slice(texte.lastIndexOf(".") + 1).toLowerCase();
}

async function prereglageParDefaut() {
  try {
    const { actuels } = await lireReglages();
    const valeur = actuels?.compression;
    return valeur === "equilibre" || valeur === "fort" ? valeur : "equilibre";
  } catch {
    return "equilibre";
  }
}

export const vue = {
  async monter(racine, contexte) {
    const fichiers = contexte.fichiers;
    const n = fichiers.length;
    const depart = await prereglageParDefaut();
    lierFeuilles(new URL("./vue.css", import.meta.url));
    const { corps, pied } = cadre(racine, { titre: "Compresser", fermer: contexte.fermer });
    corps.classList.add("cmp-corps");
    const extensions = fichiers.map(extension);
    const image = extensions.some((e) => IMAGES.has(e));
    const video = extensions.some((e) => VIDEOS.has(e));
    corps.classList.toggle("cmp-deux-tailles", image && video);
    let total = 0;

    const origine = creerElement("p", "cmp-origine", "Taille d'origine : …");
    const description = legende(DESCRIPTIONS[depart]);
    const prereglage = segment({
      libelle: "Préréglage de compression",
      options: [{ valeur: "equilibre", libelle: "Équilibré" }, { valeur: "fort", libelle: "Fort" }],
      valeur: depart,
      onChange: (v) => { description.textContent = DESCRIPTIONS[v]; },
    });
    const tailleImage = image ? selecteur({
      libelle: "Taille de l'image",
      valeur: "",
      options: [
        { valeur: "", libelle: "Garder les dimensions d'origine" },
        ...[3840, 2560, 1920, 1280, 640].map((c) => ({ valeur: String(c), libelle: `${c} px au plus` })),
      ],
    }) : null;
    const tailleVideo = video ? selecteur({
      libelle: "Taille de la vidéo",
      valeur: "",
      options: [
        { valeur: "", libelle: "Garder les dimensions d'origine" },
        ...[1080, 720, 480].map((h) => ({ valeur: String(h), libelle: `${h}p` })),
      ],
    }) : null;

    const estimation = legende("");
    const bloc = creerElement("div", "cmp-cible");
    bloc.hidden = true;
    const viserCible = caseACocher({
      libelle: "Viser une taille de fichier",
      onChange: (coche) => { bloc.hidden = !coche; },
    });
    const tailleVisee = champNombre({
      valeur: 1, min: 0.01, max: 100000, pas: 0.1, decimales: 2, libelle: "Taille visée", suffixe: "Mo",
      onChange: () => estimer(),
    });
    const reduction = champNombre({
      valeur: 50, min: 1, max: 95, pas: 1, decimales: 0, libelle: "Réduction", prefixe: "Réduire de",
      suffixe: "%", onChange: () => estimer(),
    });
    const montrerChamps = (mode) => {
      tailleVisee.element.hidden = mode !== "taille";
      reduction.element.hidden = mode !== "pourcentage";
    };
    const viser = segment({
      libelle: "Viser",
      options: [{ valeur: "taille", libelle: "Taille" }, { valeur: "pourcentage", libelle: "Pourcentage" }],
      valeur: "taille",
      onChange: (mode) => { montrerChamps(mode); estimer(); },
    });
    montrerChamps("taille");
    bloc.append(viser.element, creerElement("div", "cmp-champs", tailleVisee.element, reduction.element), estimation);

    function estimer() {
      if (total === 0) {
        estimation.textContent = "";
        return;
      }
      const moyenne = total / n;
      if (viser.valeur() === "taille") {
        if (n > 1) {
          estimation.textContent = "Taille visée pour chaque fichier.";
        } else {
          const p = Math.max(1, Math.floor((1 - (tailleVisee.valeur() * MO) / moyenne) * 100 + 0.5));
          estimation.textContent = `Environ ${p} % de moins que l'original.`;
        }
      } else {
        const reste = Math.round(moyenne * (1 - reduction.valeur() / 100));
        estimation.textContent = `Environ ${formaterTaille(reste)}${n > 1 ? " par fichier" : ""}.`;
      }
    }

    corps.append(...[
      legende(n === 1 ? nomFichier(fichiers[0]) : `${n} fichiers`),
      origine,
      section("Préréglage de compression"),
      prereglage.element,
      description,
      tailleImage ? ligne("Taille de l'image", tailleImage.element) : null,
      tailleVideo ? ligne("Taille de la vidéo", tailleVideo.element) : null,
      separateur(),
      viserCible.element,
      bloc,
    ].filter((e) => e !== null));

    const options = () => {
      const o = { prereglage: prereglage.valeur() };
      if (tailleImage && tailleImage.valeur() !== "") o.cote = Number(tailleImage.valeur());
      if (tailleVideo && tailleVideo.valeur() !== "") o.hauteur = Number(tailleVideo.valeur());
      if (viserCible.valeur()) {
        if (viser.valeur() === "taille") o.octets = Math.round(tailleVisee.valeur() * MO);
        else o.reduction = reduction.valeur();
      }
      return o;
    };
    const barre = barreAction(contexte, {
      libelle: "Compresser",
      options,
      aDesactiver: [prereglage, tailleImage, tailleVideo, viserCible, viser, tailleVisee, reduction]
        .filter((c) => c !== null),
    });
    pied.append(barre.element);

    Promise.all(fichiers.map((f) => lireInfos(f))).then((infos) => {
      total = infos.reduce((somme, i) => somme + Number(i?.taille ?? 0), 0);
      origine.textContent = `Taille d'origine : ${formaterTaille(total)}`;
      if (!viserCible.valeur()) {
        const moitie = Math.round((total / n / 2 / MO) * 10) / 10;
        tailleVisee.definir(Math.max(0.1, moitie));
      }
      estimer();
    }, () => {
      origine.textContent = "Taille d'origine inconnue";
    });
  },
};
