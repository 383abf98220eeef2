// Demonstration of the kit: every control together, on the files of the request.
import { apercuImage, formaterTaille, lireInfos, nomFichier, urlFichier } from "../commun/ipc.js";
import {
  barreAction, bouton, cadre, caseACocher, champNombre, creerElement, curseur, icone, legende, ligne,
  section, segment, selecteur, separateur,
} from "../commun/kit.js";
import { legendeIllisible, ondeDuSon } from "../audio/commun.js";
import { creerLecteur } from "../outil/lecteur.js";
import { creerListe } from "../outil/liste.js";
import { creerOnde } from "../outil/onde.js";

const EFFETS = {
  equilibre: "Fichiers plus légers, peu de perte de qualité.",
  fort: "Fichiers bien plus légers, perte visible possible.",
};
const VITESSES = [0.25, 0.5, 1, 1.5, 2, 4];
const AUDIO = new Set(["mp3", "wav", "m4a", "flac", "ogg", "opus"]);
const VIDEO = new Set(["mp4", "mov", "webm", "mkv"]);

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

const STYLE = `.kit-taille { margin: 0; }
.kit-lecteur { flex: none; }
.kit-lecteur .ui-lecteur-cadre { flex: none; height: 200px; }
.kit-boutons { display: flex; justify-content: flex-end; }`;

// The player of the first video, in range mode, its frames grabbed by the core.
function lecteurVideo(chemin) {
  const lecteur = creerLecteur({
    source: urlFichier(chemin),
    mode: "plage",
    vignette: async (temps) => urlFichier(await apercuImage(chemin, temps)),
  });
  lecteur.element.classList.add("kit-lecteur");
  return lecteur;
}

// The waveform of the first audio file, measured by the core, and a button that plays the range.
function ondeAudio(chemin) {
  const audio = new Audio();
  audio.preload = "auto";
  audio.src = urlFichier(chemin);
  let boucle = 0;
  const onde = creerOnde({
    pics: [],
    duree: 0,
    plage: { debut: 0, fin: 0 },
    onCurseur: (t) => { audio.currentTime = t; },
  });
  const suivre = () => {
    const plage = onde.plage();
    onde.definirCurseur(audio.currentTime);
    if (plage && audio.currentTime >= plage.fin) {
      audio.pause();
      return;
    }
    if (!audio.paused) boucle = requestAnimationFrame(suivre);
  };
  audio.addEventListener("play", () => { boucle = requestAnimationFrame(suivre); });
  audio.addEventListener("pause", () => cancelAnimationFrame(boucle));
  const ecouter = bouton("Écouter la plage", () => {
    audio.currentTime = onde.plage()?.debut ?? 0;
    audio.play().catch(() => {});
  }, { icone: "lire" });
  ondeDuSon(chemin).then(({ pics, duree }) => {
    onde.definirPics(pics, duree);
    onde.definirPlage({ debut: 0, fin: duree });
    onde.element.dataset.pret = "oui";
  }, (e) => onde.element.replaceWith(legendeIllisible(chemin, e)));
  return { onde, boutons: creerElement("div", "kit-boutons", ecouter) };
}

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
    const video = contexte.fichiers.find((f) => VIDEO.has(extension(f)));
    const son = contexte.fichiers.find((f) => AUDIO.has(extension(f)));
    const lecteur = video === undefined ? null : lecteurVideo(video);
    const onde = son === undefined ? null : ondeAudio(son);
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
      ...(lecteur ? [separateur(), section("Lecteur vidéo"), lecteur.element] : []),
      ...(onde ? [separateur(), section("Onde audio"), onde.onde.element, onde.boutons] : []),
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
        plageVideo: lecteur ? lecteur.plage() : null,
        // The waveform's range once the file is loaded.
        plageAudio: onde?.onde.element.dataset.pret === "oui" ? onde.onde.plage() : null,
        ordre: liste.ordre(),
      }),
    });
    pied.append(barre.element);
  },
};
