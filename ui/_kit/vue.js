// Demonstration of the kit: every control together, on the files of the request.
import { apercuImage, formaterTaille, lireInfos, nomFichier, urlFichier } from "../outil/ipc.js";
import {
  barreAction, bouton, cadre, caseACocher, champNombre, creerElement, curseur, icone, legende, ligne,
  section, segment, selecteur, separateur,
} from "../outil/kit.js";
import { creerListe } from "../outil/liste.js";

const EFFETS = {
  equilibre: "Fichiers plus légers, peu de perte de qualité.",
  fort: "Fichiers bien plus légers, perte visible possible.",
};
const VITESSES = [0.25, 0.5, 1, 1.5, 2, 4];
const AUDIO = new Set(["mp3", "wav", "m4a", "flac", "ogg", "opus"]);

const virgule = (n) => String(n).replace(".", ",");
const extension = (chemin) => {
  const nom = nomFichier(chemin);
  const point = nom.lastIndexOf(".");
  return point < 0 ? "" : nom.slice(point + 1).toLowerCase();
};

function vignette(chemin) {
  const ext = extension(chemin);
  if (ext === "pdf") return icone("pdf");
  if (AUDIO.has(ext)) return null;
  const image = creerElement("img", "");
  image.alt = "";
  apercuImage(chemin).then((apercu) => { image.src = urlFichier(apercu); }, () => image.remove());
  image.addEventListener("error", () => image.remove());
  return image;
}

const STYLE = ".kit-taille { margin: 0; }";

export const vue = {
  async monter(racine, contexte) {
    document.head.append(creerElement("style", "", STYLE));
    const { corps, pied } = cadre(racine, { titre: "Kit d'interface", fermer: contexte.fermer });
    const [premier] = contexte.fichiers;

    const taille = legende("Taille d'origine : …");
    taille.classList.add("kit-taille");
    if (premier !== undefined) {
      lireInfos(premier).then(
        (infos) => { taille.textContent = `Taille d'origine : ${formaterTaille(infos.taille)}`; },
        () => { taille.textContent = "Taille d'origine inconnue"; },
      );
    }

    const effet = legende(EFFETS.equilibre);
    const prereglage = segment({
      libelle: "Préréglage de compression",
      options: [{ valeur: "equilibre", libelle: "Équilibré" }, { valeur: "fort", libelle: "Fort" }],
      valeur: "equilibre",
      onChange: (v) => { effet.textContent = EFFETS[v]; },
    });
    const dimensions = selecteur({
      libelle: "Taille de l'image",
      options: [
        { valeur: "origine", libelle: "Garder les dimensions" },
        { valeur: "2048", libelle: "2048 px au plus" },
        { valeur: "1024", libelle: "1024 px au plus" },
      ],
      valeur: "origine",
    });
    const viser = caseACocher({ libelle: "Viser une taille de fichier" });
    const largeur = champNombre({ valeur: 720, min: 1, max: 16384, libelle: "Largeur", prefixe: "L", suffixe: "px" });
    const hauteur = champNombre({ valeur: 1280, min: 1, max: 16384, libelle: "Hauteur", prefixe: "H", suffixe: "px" });
    const vitesse = curseur({
      libelle: "Vitesse de lecture",
      min: 0,
      max: VITESSES.length - 1,
      valeur: 2,
      format: (i) => `${virgule(VITESSES[i])}×`,
      crans: VITESSES.map((v, i) => ({ valeur: i, libelle: `${virgule(v)}×` })),
    });
    const exposition = curseur({
      libelle: "Exposition",
      min: -2,
      max: 2,
      pas: 0.01,
      valeur: 0,
      defaut: 0,
      disposition: "ligne",
      format: (v) => `${v.toFixed(2).replace(".", ",")} EV`,
    });
    const liste = creerListe({
      titre: "Ordre des fichiers",
      elements: contexte.fichiers,
      libelle: nomFichier,
      vignette,
    });

    corps.append(
      legende(premier === undefined ? "Aucun fichier" : nomFichier(premier)),
      taille,
      section("Préréglage de compression"),
      prereglage.element,
      effet,
      ligne("Taille de l'image", dimensions.element),
      separateur(),
      viser.element,
      creerElement("div", "ui-ligne", largeur.element, hauteur.element),
      vitesse.element,
      exposition.element,
      separateur(),
      section("Ordre des fichiers"),
      liste.element,
    );

    const reinitialiser = bouton("Réinitialiser", () => {
      prereglage.definir("equilibre");
      effet.textContent = EFFETS.equilibre;
      vitesse.definir(2);
      exposition.definir(0);
    });
    const barre = barreAction(contexte, {
      libelle: "Appliquer",
      secondaires: [reinitialiser],
      aDesactiver: [prereglage, dimensions, viser, largeur, hauteur, vitesse, exposition],
      options: () => ({
        prereglage: prereglage.valeur(),
        dimensions: dimensions.valeur(),
        viserTaille: viser.valeur(),
        largeur: largeur.valeur(),
        hauteur: hauteur.valeur(),
        vitesse: VITESSES[vitesse.valeur()],
        exposition: exposition.valeur(),
        plageVideo: null,
        plageAudio: null,
        ordre: liste.ordre(),
      }),
    });
    pied.append(barre.element);
  },
};
