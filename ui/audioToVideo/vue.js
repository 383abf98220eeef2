// Window of audioToVideo: a preview of the video in the chosen shape, animated bars of the
// sound or a still picture chosen in the shell's dialog or dropped on the window.
import { legendeIllisible, monterVueAudio, ondeDuSon } from "../audio/commun.js";
import { ouvrirDialogue } from "../coquille/dialog.js";
import { ecouterDepot } from "../coquille/webview.js";
import { nomFichier, urlFichier } from "../commun/ipc.js";
import { barreAction, bouton, creerElement, legende, ligne, segment } from "../commun/kit.js";

export const EXTENSIONS_IMAGES = ["jpg", "jpeg", "png", "webp", "bmp", "gif", "tif", "tiff", "avif", "heic"];
const RATIOS = { paysage: 16 / 9, portrait: 9 / 16, carre: 1 };

/** The largest rectangle of `ratio` inside a scene, in whole pixels. */
export function boiteApercu(largeur, hauteur, ratio) {
  let l = largeur;
  let h = l / ratio;
  if (h > hauteur) {
    h = hauteur;
    l = h * ratio;
  }
  return { largeur: Math.max(0, Math.floor(l)), hauteur: Math.max(0, Math.floor(h)) };
}

/** Bars of a canvas w wide: {marge, barre, pas, nombre}. */
export function geometrieBarres(w) {
  const marge = Math.round(0.055 * w);
  const barre = Math.max(2, Math.round(w / 110));
  const pas = 2.4 * barre;
  return { marge, barre, pas, nombre: Math.max(1, Math.floor((w - 2 * marge) / pas)) };
}

/** First path of a drop whose extension, lower-cased, is a picture's. */
export function imageDeposee(chemins) {
  return (chemins ?? []).find((c) => {
    const nom = nomFichier(c);
    const point = nom.lastIndexOf(".");
    return point > 0 && EXTENSIONS_IMAGES.includes(nom.slice(point + 1).toLowerCase());
  }) ?? null;
}

function dessinerBarres(canevas, pics) {
  const w = canevas.clientWidth;
  const h = canevas.clientHeight;
  const ratio = globalThis.devicePixelRatio || 1;
  canevas.width = Math.max(1, Math.round(w * ratio));
  canevas.height = Math.max(1, Math.round(h * ratio));
  const ctx = canevas.getContext("2d");
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.clearRect(0, 0, w, h);
  ctx.fillStyle = getComputedStyle(canevas).getPropertyValue("--accent").trim() || "#ec612c";
  const { marge, barre, pas, nombre } = geometrieBarres(w);
  const p = pics.length;
  for (let k = 0; k < nombre; k += 1) {
    let v = 0;
    if (p > 0) {
      const de = Math.floor((k / nombre) * p);
      const a = Math.max(de + 1, Math.floor(((k + 1) / nombre) * p));
      for (let j = de; j < a && j < p; j += 1) v = Math.max(v, Math.abs(pics[j]));
    }
    const hauteur = v < 0.02 ? barre : Math.max(2 * barre, Math.min(1, 1.6 * v) * 0.78 * h);
    const x = marge + k * pas;
    ctx.beginPath();
    ctx.roundRect(x, (h - hauteur) / 2, barre, hauteur, barre / 2);
    ctx.fill();
  }
  canevas.dataset.barres = String(nombre);
}

export const vue = {
  async monter(racine, contexte) {
    const { corps, pied, fichier } = monterVueAudio(racine, contexte, {
      nom: "audioToVideo", titre: "Visualiseur audio", classe: "h-visualiser",
    });

    let pics = [];
    let image = null;
    const canevas = creerElement("canvas", "h-barres");
    const photo = creerElement("img", "h-image");
    photo.alt = "";
    const apercu = creerElement("div", "h-apercu", canevas, photo);
    apercu.setAttribute("role", "img");
    const scene = creerElement("div", "h-scene", apercu);

    const style = segment({
      libelle: "Style",
      options: [{ valeur: "onde", libelle: "Onde animée" }, { valeur: "image", libelle: "Image fixe" }],
      valeur: "onde",
      onChange: () => suivre(),
    });
    const forme = segment({
      libelle: "Forme",
      options: [
        { valeur: "paysage", libelle: "Paysage · 16:9" },
        { valeur: "portrait", libelle: "Portrait · 9:16" },
        { valeur: "carre", libelle: "Carré · 1:1" },
      ],
      valeur: "paysage",
      onChange: () => dimensionner(),
    });
    const choisir = bouton("Choisir…", async () => {
      const choix = await ouvrirDialogue({
        titre: "Image de fond",
        chemin: image ?? undefined,
        filtres: [{ nom: "Images", extensions: EXTENSIONS_IMAGES }],
      }).catch(() => null);
      if (typeof choix === "string") prendre(choix);
    });
    choisir.classList.add("h-choisir");
    const ligneImage = ligne("Image", choisir);
    const aide = legende("Ou glissez une image sur la fenêtre.");

    function prendre(chemin) {
      image = chemin;
      photo.src = urlFichier(chemin);
      style.definir("image");
      suivre();
    }

    function suivre() {
      const avecImage = style.valeur() === "image";
      ligneImage.hidden = !avecImage;
      aide.hidden = !avecImage;
      const montree = avecImage && image !== null;
      photo.hidden = !montree;
      canevas.hidden = montree;
      const texte = choisir.querySelector("span") ?? choisir;
      if (image !== null) {
        const nom = nomFichier(image);
        texte.textContent = nom;
        choisir.title = `Fond : ${nom}. Cliquer pour en choisir une autre.`;
        choisir.setAttribute("aria-label", `Image de fond : ${nom}`);
      } else {
        texte.textContent = "Choisir…";
        choisir.title = "Choisir l'image de fond";
        choisir.setAttribute("aria-label", "Choisir l'image de fond");
      }
      apercu.setAttribute("aria-label", montree ? `Aperçu : ${nomFichier(image)} sur fond noir` : "Aperçu : onde du son sur fond noir");
      if (!montree) dessinerBarres(canevas, pics);
    }

    function dimensionner() {
      const { largeur, hauteur } = boiteApercu(scene.clientWidth, scene.clientHeight, RATIOS[forme.valeur()]);
      apercu.style.width = `${largeur}px`;
      apercu.style.height = `${hauteur}px`;
    }
    new ResizeObserver(() => dimensionner()).observe(scene);
    new ResizeObserver(() => { if (!canevas.hidden) dessinerBarres(canevas, pics); }).observe(apercu);

    ecouterDepot((evenement) => {
      if (evenement?.type !== "drop") return;
      const chemin = imageDeposee(evenement.chemins);
      if (chemin !== null) prendre(chemin);
    }).catch(() => {});

    corps.append(scene, ligne("Style", style.element), ligneImage, ligne("Forme", forme.element), aide);
    const barre = barreAction(contexte, {
      libelle: "Créer la vidéo",
      aDesactiver: [style, forme],
      options: () => ({ style: style.valeur(), forme: forme.valeur(), image: style.valeur() === "image" ? image : null }),
    });
    pied.append(barre.element);
    suivre();
    dimensionner();
    if (fichier !== undefined) {
      try {
        ({ pics } = await ondeDuSon(fichier));
      } catch (e) {
        // The core's refusal, naming the file, above the preview: the page does not decode it
        // itself, and nothing runs on a file the core cannot read.
        corps.prepend(legendeIllisible(fichier, e));
        barre.bouton.disabled = true;
      }
      suivre();
    }
    apercu.dataset.pret = "oui";
  },
};
