// The collage window: style, columns, canvas and fit; spacing, corners and colour; the order of
// the images; a preview of the cells the tool will draw.
import { nomFichier } from "../commun/ipc.js";
import {
  barreAction, bouton, boutonIcone, cadre, creerElement, curseur, ligne, selecteur,
} from "../commun/kit.js";
import { creerListe } from "../outil/liste.js";
import { lierFeuilles } from "../commun/feuilles.js";
import { adresseImage, creerCouleur } from "../images/commun.js";

lierFeuilles(new URL("./vue.css", import.meta.url));

export const STYLES = Object.freeze([
  { valeur: "grille", libelle: "Grille" },
  { valeur: "rangee", libelle: "Rangée" },
  { valeur: "colonne", libelle: "Colonne" },
  { valeur: "vedette", libelle: "Mise en avant" },
]);
export const TOILES = Object.freeze([
  { valeur: "1:1", libelle: "Carré · 1:1" },
  { valeur: "16:9", libelle: "Paysage · 16:9" },
  { valeur: "4:5", libelle: "Portrait · 4:5" },
  { valeur: "9:16", libelle: "Story · 9:16" },
]);
export const LARGEURS = Object.freeze([
  { valeur: "1080", libelle: "1 080 px" },
  { valeur: "2048", libelle: "2 048 px" },
  { valeur: "3000", libelle: "3 000 px" },
  { valeur: "4096", libelle: "4 096 px" },
]);
export const AJUSTEMENTS = Object.freeze([
  { valeur: "remplir", libelle: "Remplir les cellules (bords rognés)" },
  { valeur: "adapter", libelle: "Adapter aux cellules (image entière)" },
]);

/** The canvas height for a width and a format "a:b". */
export function hauteurToile(largeur, format) {
  const [a, b] = String(format).split(":").map(Number);
  return Math.round((largeur * b) / a);
}

function grille(cols, rangs, ox, oy, L, H, g) {
  const cw = (L - (cols + 1) * g) / cols;
  const ch = (H - (rangs + 1) * g) / rangs;
  return (i) => ({ x: ox + g + (i % cols) * (cw + g), y: oy + g + Math.floor(i / cols) * (ch + g), largeur: cw, hauteur: ch });
}

/** One rectangle per image, in canvas pixels. */
export function disposition(n, style, colonnes, L, H, g) {
  const indices = Array.from({ length: n }, (_, i) => i);
  if (style === "rangee") return indices.map(grille(n, 1, 0, 0, L, H, g));
  if (style === "colonne") return indices.map(grille(1, n, 0, 0, L, H, g));
  if (style === "vedette" && n > 1) {
    const t = ((L - 3 * g) * 2) / 3;
    const droite = grille(1, n - 1, t + g, 0, L - t - g, H, g);
    return [{ x: g, y: g, largeur: t, hauteur: H - 2 * g }, ...indices.slice(1).map((i) => droite(i - 1))];
  }
  const c = Math.max(1, Math.min(colonnes, n));
  return indices.map(grille(c, Math.ceil(n / c), 0, 0, L, H, g));
}

const DEFAUTS = Object.freeze({
  style: "grille", colonnes: 2, toile: "1:1", largeur: "2048", ajustement: "remplir", espacement: 24, coins: 0, fond: "#ffffff",
});

export const vue = {
  async monter(racine, contexte) {
    const { corps, pied } = cadre(racine, { titre: "Créer un collage", fermer: contexte.fermer });
    const fichiers = [...contexte.fichiers];
    const n = fichiers.length;
    let colonnes = Math.min(DEFAUTS.colonnes, Math.max(1, n));
    let ordre = [...fichiers];
    const adresses = new Map(fichiers.map((f) => [f, adresseImage(f).catch(() => null)]));

    const apercu = creerElement("div", "clg-apercu");
    const toile = creerElement("div", "clg-toile");
    apercu.append(toile);

    const style = selecteur({ libelle: "Style", options: STYLES, valeur: DEFAUTS.style, onChange: () => maj() });
    const nombre = creerElement("span", "clg-nombre");
    const plus = boutonIcone("haut", "Une colonne de plus", () => { colonnes = Math.min(n, colonnes + 1); maj(); });
    const moins = boutonIcone("bas", "Une colonne de moins", () => { colonnes = Math.max(1, colonnes - 1); maj(); });
    const ligneColonnes = ligne("Colonnes", creerElement("div", "clg-colonnes", nombre, moins, plus));
    const format = selecteur({ libelle: "Toile", options: TOILES, valeur: DEFAUTS.toile, onChange: () => maj() });
    const largeur = selecteur({ libelle: "Largeur", options: LARGEURS, valeur: DEFAUTS.largeur, onChange: () => maj() });
    const ajustement = selecteur({ libelle: "Ajustement", options: AJUSTEMENTS, valeur: DEFAUTS.ajustement, onChange: () => maj() });
    const espacement = curseur({ libelle: "Espacement", min: 0, max: 160, valeur: DEFAUTS.espacement, disposition: "ligne", format: (v) => `${v} px`, onChange: () => maj() });
    const coins = curseur({ libelle: "Coins", min: 0, max: 160, valeur: DEFAUTS.coins, disposition: "ligne", format: (v) => `${v} px`, onChange: () => maj() });
    const couleur = creerCouleur({ valeur: DEFAUTS.fond, libelle: "Couleur du fond", onChange: () => maj() });

    const panneauListe = creerElement("details", "clg-panneau", creerElement("summary", "", "Ordre des images"));
    let liste = null;
    const nouvelleListe = () => {
      liste?.element.remove();
      liste = creerListe({
        titre: "Ordre des images",
        elements: ordre,
        libelle: nomFichier,
        vignette: (chemin) => {
          const img = creerElement("img", "");
          img.alt = "";
          adresses.get(chemin)?.then((a) => { if (a) img.src = a; else img.remove(); });
          img.addEventListener("error", () => img.remove());
          return img;
        },
        onChange: (nouvel) => { ordre = nouvel; maj(); },
      });
      panneauListe.append(liste.element);
    };
    nouvelleListe();

    const valeurs = () => {
      const L = Number(largeur.valeur());
      const H = hauteurToile(L, format.valeur());
      return { L, H, cellules: disposition(n, style.valeur(), colonnes, L, H, espacement.valeur()) };
    };
    const options = () => {
      const { L, H, cellules } = valeurs();
      const arrondi = (v) => Math.round(v);
      return {
        largeur: L,
        hauteur: H,
        fond: couleur.valeur(),
        coins: coins.valeur(),
        ajustement: ajustement.valeur(),
        cellules: ordre.map((fichier, i) => ({
          fichier,
          x: arrondi(cellules[i].x),
          y: arrondi(cellules[i].y),
          largeur: arrondi(cellules[i].largeur),
          hauteur: arrondi(cellules[i].hauteur),
        })),
      };
    };

    function dessiner() {
      const { L, H, cellules } = valeurs();
      const s = Math.min(apercu.clientWidth / L, apercu.clientHeight / H);
      Object.assign(toile.style, { width: `${L * s}px`, height: `${H * s}px`, background: couleur.valeur() });
      toile.replaceChildren(...ordre.map((fichier, i) => {
        const c = cellules[i];
        const boite = creerElement("div", "clg-cellule");
        Object.assign(boite.style, {
          left: `${c.x * s}px`, top: `${c.y * s}px`, width: `${c.largeur * s}px`, height: `${c.hauteur * s}px`,
        });
        boite.dataset.fichier = fichier;
        const img = creerElement("img", "");
        img.alt = "";
        img.draggable = false;
        img.style.objectFit = ajustement.valeur() === "adapter" ? "contain" : "cover";
        img.style.borderRadius = `${coins.valeur() * s}px`;
        adresses.get(fichier)?.then((a) => { if (a) img.src = a; });
        boite.append(img);
        return boite;
      }));
    }
    const reinitialiser = bouton("Réinitialiser la disposition", () => {
      style.definir(DEFAUTS.style);
      colonnes = Math.min(DEFAUTS.colonnes, Math.max(1, n));
      format.definir(DEFAUTS.toile);
      largeur.definir(DEFAUTS.largeur);
      ajustement.definir(DEFAUTS.ajustement);
      espacement.definir(DEFAUTS.espacement);
      coins.definir(DEFAUTS.coins);
      couleur.definir(DEFAUTS.fond);
      ordre = [...fichiers];
      nouvelleListe();
      maj();
    });
    function maj() {
      nombre.textContent = String(colonnes);
      plus.disabled = colonnes >= n;
      moins.disabled = colonnes <= 1;
      ligneColonnes.hidden = style.valeur() !== "grille";
      dessiner();
    }

    corps.append(
      apercu,
      ligne("Style", style.element),
      ligneColonnes,
      ligne("Toile", format.element),
      ligne("Largeur", largeur.element),
      ligne("Ajustement", ajustement.element),
      creerElement("details", "clg-panneau", creerElement("summary", "", "Espacement et fond"),
        espacement.element, coins.element, ligne("Fond", couleur.element)),
      panneauListe,
    );
    const barre = barreAction(contexte, {
      libelle: "Créer le collage",
      secondaires: [reinitialiser],
      aDesactiver: [style, format, largeur, ajustement, espacement, coins],
      options,
    });
    pied.append(barre.element);
    if (typeof ResizeObserver !== "undefined") new ResizeObserver(() => dessiner()).observe(apercu);
    maj();
  },
};
