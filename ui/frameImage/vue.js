// The frame window: the picture laid on a background (gradient, blurred photo, own picture or
// colour) with margin, corners, shadow and canvas format, previewed with the tool's geometry.
import { barreAction, blocAttente, bouton, cadre, creerElement, curseur, legende, ligne, segment } from "../commun/kit.js";
import { lierFeuilles } from "../commun/feuilles.js";
import {
  adresseImage, chargerImage, choisirImage, creerCouleur, legendeFichierIllisible, lireUrlDonnees,
} from "../images/commun.js";

lierFeuilles(new URL("./vue.css", import.meta.url));

export const DEGRADES = Object.freeze([
  { couleurs: ["#f2709c", "#ff9a5a"], angle: 135, lueur: "#f7d84a" },
  { couleurs: ["#7aa7f5", "#ffffff"], angle: 180, lueur: "#f3c7e6" },
  { couleurs: ["#f9e86b", "#f0567a"], angle: 135, lueur: "#7fd6c9" },
  { couleurs: ["#f4c6d6", "#ffffff"], angle: 180, lueur: "#d9c7f2" },
  { couleurs: ["#c69af0", "#ffc4a8"], angle: 135 },
  { couleurs: ["#1f3b4d", "#e2546b"], angle: 135, lueur: "#f2c14e" },
  { couleurs: ["#4f8df5", "#9ff0d0"], angle: 135 },
  { couleurs: ["#38b6e0", "#a8ecf4"], angle: 180, lueur: "#ffffff" },
]);
export const COULEURS = Object.freeze([
  "#fafafa", "#f2c94c", "#a8d05a", "#4fa36b", "#3e9a8f", "#6cc7dc", "#3f5fd6", "#22304d", "#7a49c9",
]);
export const FORMATS = Object.freeze([
  { valeur: "auto", libelle: "Auto" },
  { valeur: "1:1", libelle: "1:1" },
  { valeur: "16:9", libelle: "16:9" },
  { valeur: "4:5", libelle: "4:5" },
]);

const fondDegrade = (i) => ({ type: "degrade", ...structuredClone(DEGRADES[i]) });

/** The canvas and the picture's offset, by the tool's rule (halves rounded upwards). */
export function geometrie(w, h, marge, format) {
  const m = Math.round(Math.max(Number(marge) || 0, 0));
  let largeur = w + 2 * m;
  let hauteur = h + 2 * m;
  if (format && format !== "auto") {
    const [a, b] = String(format).split(":").map(Number);
    if (a > 0 && b > 0) {
      const q = a / b;
      if (q > largeur / hauteur) largeur = Math.round(q * hauteur);
      else hauteur = Math.round(largeur / q);
    }
  }
  return { largeur, hauteur, x: Math.floor((largeur - w) / 2), y: Math.floor((hauteur - h) / 2) };
}

/** The window's defaults for a w by h picture. */
export function defauts(w, h) {
  const k = Math.max(w, h);
  return { marge: Math.round(k * 0.08), coins: Math.round(k * 0.012), ombre: Math.round(k * 0.012), ratio: "auto" };
}

// A rounded rectangle path.
function chemin(ctx, x, y, l, h, r) {
  ctx.beginPath();
  if (ctx.roundRect) ctx.roundRect(x, y, l, h, r);
  else ctx.rect(x, y, l, h);
}

// Covers the l by h box with the image, centred (factor > 1 enlarges beyond the box).
function couvrir(ctx, image, l, h, facteur = 1) {
  const e = Math.max(l / image.naturalWidth, h / image.naturalHeight) * facteur;
  const iw = image.naturalWidth * e;
  const ih = image.naturalHeight * e;
  ctx.drawImage(image, (l - iw) / 2, (h - ih) / 2, iw, ih);
}

// A canvas of l by h (at least 1 by 1) with `source` drawn over it whole, smoothed.
function reduire(source, l, h) {
  const toile = document.createElement("canvas");
  toile.width = Math.max(1, Math.round(l));
  toile.height = Math.max(1, Math.round(h));
  const c = toile.getContext("2d");
  c.imageSmoothingEnabled = true;
  c.imageSmoothingQuality = "high";
  c.drawImage(source, 0, 0, toile.width, toile.height);
  return toile;
}

// The blurred photo as the tool makes it for a canvas of `largeur` by `hauteur` pixels, drawn
// over L by H: the picture covering a tenth of the canvas (8 pixels at least), blurred there,
// enlarged to cover the canvas. This web engine ignores ctx.filter: the blur is drawn as a
// further reduction to a sixth (the blur's radius in the reduced picture) whose smoothed
// enlargement spreads each colour as widely.
function couvrirFloute(ctx, image, largeur, hauteur, L, H) {
  const bw = largeur / 10 < 9 ? 8 : Math.floor(largeur / 10);
  const bh = hauteur / 10 < 9 ? 8 : Math.floor(hauteur / 10);
  const e = Math.max(bw / image.naturalWidth, bh / image.naturalHeight);
  const petite = reduire(image, image.naturalWidth * e, image.naturalHeight * e);
  const floue = reduire(petite, petite.width / 6, petite.height / 6);
  const f = Math.max(L / petite.width, H / petite.height);
  const iw = petite.width * f;
  const ih = petite.height * f;
  ctx.save();
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = "high";
  ctx.drawImage(floue, (L - iw) / 2, (H - ih) / 2, iw, ih);
  ctx.restore();
}

/** Draws the composition on a 2D context at scale s. */
export function dessinerApercu(ctx, image, fond, fondImage, options, s) {
  const w = image.naturalWidth;
  const h = image.naturalHeight;
  const g = geometrie(w, h, options.marge, options.ratio);
  const L = g.largeur * s;
  const H = g.hauteur * s;
  ctx.save();
  ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height);
  ctx.beginPath();
  ctx.rect(0, 0, L, H);
  ctx.clip();
  if (fond.type === "couleur") {
    ctx.fillStyle = fond.couleur;
    ctx.fillRect(0, 0, L, H);
  } else if (fond.type === "degrade") {
    const a = (fond.angle * Math.PI) / 180;
    const dx = Math.sin(a);
    const dy = -Math.cos(a);
    const demi = Math.abs((L / 2) * dx) + Math.abs((H / 2) * dy);
    const lineaire = ctx.createLinearGradient(L / 2 - dx * demi, H / 2 - dy * demi, L / 2 + dx * demi, H / 2 + dy * demi);
    lineaire.addColorStop(0, fond.couleurs[0]);
    lineaire.addColorStop(1, fond.couleurs[1]);
    ctx.fillStyle = lineaire;
    ctx.fillRect(0, 0, L, H);
    if (fond.lueur) {
      const radial = ctx.createRadialGradient(L * 0.8, H * 0.15, 0, L * 0.8, H * 0.15, 0.55 * Math.max(L, H));
      radial.addColorStop(0, fond.lueur);
      radial.addColorStop(1, `${fond.lueur}00`);
      ctx.fillStyle = radial;
      ctx.fillRect(0, 0, L, H);
    }
  } else if (fond.type === "image" && fondImage) {
    couvrir(ctx, fondImage, L, H);
  } else if (fond.type === "flou") {
    couvrirFloute(ctx, image, g.largeur, g.hauteur, L, H);
  }
  const r = Math.min(Math.max(options.coins, 0), Math.min(w, h) / 2) * s;
  const x = g.x * s;
  const y = g.y * s;
  if (options.ombre > 0) {
    // The shadow alone, as the tool lays it under the picture (its shape a little lower, 45 %
    // black, blurred): the shape casting it is drawn off the canvas, its shadow thrown back
    // onto it, so that a transparent picture shows the background and the shadow through, never
    // the shape. Shadow offsets and blur are in device pixels.
    const k = ctx.getTransform ? ctx.getTransform().a : 1;
    const dehors = L + w * s;
    ctx.save();
    ctx.shadowColor = "rgba(0, 0, 0, 0.45)";
    ctx.shadowBlur = options.ombre * s * k;
    ctx.shadowOffsetX = dehors * k;
    ctx.shadowOffsetY = (options.ombre / 3) * s * k;
    ctx.fillStyle = "#000";
    chemin(ctx, x - dehors, y, w * s, h * s, r);
    ctx.fill();
    ctx.restore();
  }
  ctx.save();
  chemin(ctx, x, y, w * s, h * s, r);
  ctx.clip();
  ctx.drawImage(image, x, y, w * s, h * s);
  ctx.restore();
  ctx.restore();
  return g;
}

function pastille(libelle, style, surClic) {
  const b = creerElement("button", "fnd-pastille");
  b.type = "button";
  b.setAttribute("aria-label", libelle);
  b.title = libelle;
  b.setAttribute("aria-pressed", "false");
  Object.assign(b.style, style);
  b.addEventListener("click", surClic);
  return b;
}

const cssDegrade = (d) => {
  const lineaire = `linear-gradient(${d.angle}deg, ${d.couleurs[0]}, ${d.couleurs[1]})`;
  return d.lueur ? `radial-gradient(circle at 80% 15%, ${d.lueur}, transparent 60%), ${lineaire}` : lineaire;
};

export const vue = {
  async monter(racine, contexte) {
    const { corps, pied } = cadre(racine, { titre: "Ajouter un fond", fermer: contexte.fermer });
    const [premier = ""] = contexte.fichiers;
    let image;
    let adresse;
    const attente = blocAttente();
    corps.append(attente.element);
    try {
      adresse = await adresseImage(premier);
      image = await chargerImage(adresse);
    } catch {
      attente.element.remove();
      corps.append(legende("Impossible d'afficher cette image."), legendeFichierIllisible(premier));
      return;
    }
    attente.element.remove();
    const w = image.naturalWidth;
    const h = image.naturalHeight;
    const k = Math.max(w, h);
    const initiaux = defauts(w, h);

    let fond = fondDegrade(0);
    let fondImage = null;
    let donneesChoisies = null;
    let imageChoisie = null;
    const pastilles = [];
    const montrerChoix = (choisie) => {
      for (const p of pastilles) {
        const oui = p === choisie;
        p.classList.toggle("choisie", oui);
        p.setAttribute("aria-pressed", String(oui));
      }
    };

    const toile = creerElement("canvas", "fnd-toile");
    const zone = creerElement("div", "fnd-apercu", toile);
    const marge = curseur({ libelle: "Marge", min: 0, max: Math.round(k * 0.4), valeur: initiaux.marge, disposition: "ligne", format: (v) => `${v} px`, onChange: () => maj() });
    const coins = curseur({ libelle: "Coins", min: 0, max: Math.round(Math.min(w, h) / 2), valeur: initiaux.coins, disposition: "ligne", format: (v) => `${v} px`, onChange: () => maj() });
    const ombre = curseur({ libelle: "Ombre", min: 0, max: Math.round(k * 0.06), valeur: initiaux.ombre, disposition: "ligne", format: (v) => `${v} px`, onChange: () => maj() });
    const format = segment({ libelle: "Format", options: FORMATS, valeur: "auto", onChange: () => maj() });
    const reinitialiser = bouton("Réinitialiser", () => {
      marge.definir(initiaux.marge);
      coins.definir(initiaux.coins);
      ombre.definir(initiaux.ombre);
      format.definir("auto");
      fond = fondDegrade(0);
      montrerChoix(pastilles[0]);
      maj();
    });

    const options = () => ({ fond: structuredClone(fond), marge: marge.valeur(), coins: coins.valeur(), ombre: ombre.valeur(), ratio: format.valeur() });
    function dessiner() {
      const o = options();
      const g = geometrie(w, h, o.marge, o.ratio);
      const s = Math.max(0.0001, Math.min((zone.clientWidth - 32) / g.largeur, (zone.clientHeight - 32) / g.hauteur));
      const dpr = globalThis.devicePixelRatio || 1;
      toile.width = Math.max(1, Math.round(g.largeur * s * dpr));
      toile.height = Math.max(1, Math.round(g.hauteur * s * dpr));
      toile.style.width = `${g.largeur * s}px`;
      toile.style.height = `${g.hauteur * s}px`;
      const ctx = toile.getContext("2d");
      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
      dessinerApercu(ctx, image, fond, fondImage, o, s);
      toile.dataset.largeur = String(g.largeur);
      toile.dataset.hauteur = String(g.hauteur);
      toile.dataset.x = String(g.x);
      toile.dataset.y = String(g.y);
    }
    function maj() {
      const o = options();
      reinitialiser.disabled = fond.type === "degrade" && JSON.stringify(fond) === JSON.stringify(fondDegrade(0))
        && o.marge === initiaux.marge && o.coins === initiaux.coins && o.ombre === initiaux.ombre && o.ratio === "auto";
      dessiner();
    }
    const choisir = (nouveau, p, imageFond = null) => {
      fond = nouveau;
      fondImage = imageFond;
      montrerChoix(p);
      maj();
    };

    const ligneDegrades = creerElement("div", "fnd-rangee");
    DEGRADES.forEach((d, i) => {
      const p = pastille(`Dégradé ${i + 1}`, { background: cssDegrade(d) }, () => choisir(fondDegrade(i), p));
      pastilles.push(p);
      ligneDegrades.append(p);
    });
    const floutee = pastille("Photo floutée", { backgroundImage: `url("${adresse}")` }, () => choisir({ type: "flou" }, floutee));
    floutee.classList.add("fnd-floutee");
    pastilles.push(floutee);
    const boutonImage = pastille("Image de fond", {}, async () => {
      const fichier = await choisirImage();
      if (fichier) {
        try {
          const donnees = await lireUrlDonnees(fichier);
          const img = await chargerImage(donnees);
          donneesChoisies = donnees;
          imageChoisie = img;
          boutonImage.style.backgroundImage = `url("${donnees}")`;
          boutonImage.classList.add("pleine");
        } catch {
          return;
        }
      }
      if (donneesChoisies) choisir({ type: "image", donnees: donneesChoisies }, boutonImage, imageChoisie);
    });
    boutonImage.title = "Choisir une image de fond";
    boutonImage.classList.add("fnd-image");
    boutonImage.textContent = "+";
    pastilles.push(boutonImage);
    ligneDegrades.append(floutee, boutonImage);

    const ligneCouleurs = creerElement("div", "fnd-rangee");
    for (const c of COULEURS) {
      const p = pastille(`Couleur ${c}`, { background: c }, () => choisir({ type: "couleur", couleur: c }, p));
      pastilles.push(p);
      ligneCouleurs.append(p);
    }
    const autre = creerCouleur({
      valeur: "#3f6fd0",
      libelle: "Autre couleur",
      onChange: (c) => choisir({ type: "couleur", couleur: c }, autre.element),
    });
    autre.element.addEventListener("click", () => choisir({ type: "couleur", couleur: autre.valeur() }, autre.element));
    autre.element.classList.add("fnd-autre");
    pastilles.push(autre.element);
    ligneCouleurs.append(autre.element);

    corps.append(
      zone,
      creerElement("div", "fnd-fonds", creerElement("span", "fnd-libelle", "Fond"), ligneDegrades, ligneCouleurs),
      marge.element,
      coins.element,
      ombre.element,
      ligne("Format", format.element),
    );
    const barre = barreAction(contexte, {
      libelle: "Enregistrer avec le fond",
      secondaires: [reinitialiser],
      aDesactiver: [marge, coins, ombre, format],
      options,
    });
    pied.append(barre.element);
    montrerChoix(pastilles[0]);
    if (typeof ResizeObserver !== "undefined") new ResizeObserver(() => dessiner()).observe(zone);
    maj();
    racine.dataset.pret = "";
  },
};
