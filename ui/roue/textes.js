// Texts of the wheel page, without the DOM: the centre pill, the selection's size, the wheel's
// accessible name, the signature that decides when the petals are rebuilt, and the preview's
// sample states.
import { formaterTaille } from "../commun/ipc.js";

const NOMS_ROUE = {
  accueil: "Choisir une roue",
  actions: "Choisir une action",
  outils: "Choisir un outil",
  conversions: "Choisir un format",
};

/** Accessible name of the wheel for a mode. */
export const nomRoue = (mode) => NOMS_ROUE[mode] ?? NOMS_ROUE.conversions;

/** Whether the sectors of this mode carry icons and the small type (every wheel but conversions). */
export const roueOutils = (mode) => mode !== "conversions";

/** Size of the selection: "4 Mo", "2,1 Ko", "Dossier", "3 éléments". */
export function texteTaille(etat) {
  if (etat.taille === null || etat.taille === undefined) {
    // No item yet: the wheel opened at the key press before the drag's files came.
    if (!etat.elements) return "";
    return etat.elements > 1 ? `${etat.elements} éléments` : "Dossier";
  }
  return formaterTaille(etat.taille).replace(",0 ", " ");
}

/** The hovered sector of a state, or null. */
export function secteurSurvole(etat) {
  const i = etat.survol;
  if (!Number.isInteger(i) || i < 0 || i >= (etat.secteurs ?? []).length) return null;
  return etat.secteurs[i];
}

/** The centre pill: {texte, outil} (outil: the small type). */
export function pilule(etat) {
  const s = secteurSurvole(etat);
  if (s === null) return { texte: texteTaille(etat), outil: false };
  const manque = s.manque ?? null;
  if (manque !== null) return { texte: manque, outil: true };
  return roueOutils(etat.mode) ? { texte: s.nom, outil: true } : { texte: s.libelle, outil: false };
}

/** Accessible name of a sector: its name, with what it lacks when marked. */
export const nomSecteur = (s) => (s.manque ? `${s.nom}, ${s.manque}` : s.nom);

/** The mode and the sectors as drawn: the petals are rebuilt only when this changes. */
export function signature(etat) {
  return `${etat.mode}|${(etat.secteurs ?? []).map((s) => `${s.id}:${s.manque ?? ""}`).join(",")}`;
}

const conversion = (cible, manque = null) => {
  const libelle = cible === "gz" ? "GZIP" : cible.toUpperCase();
  return { id: cible, libelle, nom: `Convertir en ${libelle}`, manque };
};

const OUTILS_IMAGE = [
  ["compress", "COMPRESSER", "Compresser"],
  ["removeMetadata", "MÉTADONNÉES", "Métadonnées"],
  ["editImage", "RETOUCHER", "Retoucher la photo"],
  ["annotateImage", "ANNOTER", "Annoter la photo"],
  ["frameImage", "FOND", "Ajouter un fond"],
  ["cropImage", "ROGNER", "Rogner l'image"],
  ["redactImage", "MASQUER", "Masquer la photo"],
];
const ACTIONS = [
  ["airDrop", "PARTAGER", "Partager"],
  ["float", "FLOTTER", "Étagère flottante"],
  ["copy", "COPIER", "Copier"],
  ["move", "DÉPLACER", "Déplacer"],
  ["copyPath", "CHEMIN", "Copier le chemin"],
  ["openTerminal", "TERMINAL", "Terminal"],
];
const ACCUEIL = [
  ["conversions", "CONVERTIR", "Convertir"],
  ["outils", "OUTILS", "Outils"],
  ["actions", "ACTIONS", "Actions"],
];
const secteurs = (lignes) => lignes.map(([id, libelle, nom]) => ({ id, libelle, nom, manque: null }));

const ECHANTILLONS = {
  conversions: () => ({ mode: "conversions", taille: 4012345, secteurs: ["mp3", "m4a", "flac", "ogg", "opus", "aiff"].map((c) => conversion(c)) }),
  trois: () => ({ mode: "conversions", taille: 182000, secteurs: ["zip", "tar", "gz"].map((c) => conversion(c)) }),
  pdf: () => ({ mode: "conversions", taille: 2100, secteurs: ["docx", "pages", "pptx", "xlsx", "jpg", "png", "epub", "txt", "md"].map((c) => conversion(c)) }),
  outils: () => ({ mode: "outils", taille: 2100, secteurs: secteurs(OUTILS_IMAGE) }),
  actions: () => ({ mode: "actions", taille: null, secteurs: secteurs(ACTIONS) }),
  grise: () => ({
    mode: "conversions",
    taille: 18000,
    secteurs: [
      conversion("xlsx", "LibreOffice manquant"),
      conversion("xls", "LibreOffice manquant"),
      conversion("ods", "LibreOffice manquant"),
      conversion("csv"),
      conversion("tsv"),
    ],
  }),
  vide: () => ({
    mode: "outils",
    taille: 1200,
    secteurs: [],
    message: "Aucun outil pour ce format. Maj pour convertir, Ctrl pour les actions.",
  }),
  accueil: () => ({ mode: "accueil", taille: 4012345, secteurs: secteurs(ACCUEIL) }),
};

/** Sample state of the preview, from the address's query parameters. */
export function etatDemo(recherche) {
  const p = new URLSearchParams(recherche);
  const nom = Object.hasOwn(ECHANTILLONS, p.get("demo") ?? "") ? p.get("demo") : "conversions";
  const e = ECHANTILLONS[nom]();
  const attente = p.has("attente");
  const survol = Number.parseInt(p.get("survol") ?? "", 10);
  return {
    ouverte: true,
    ouverture: 1,
    mode: e.mode,
    pret: !attente,
    clavier: p.has("clavier"),
    secteurs: attente ? [] : e.secteurs,
    survol: !attente && Number.isInteger(survol) && survol >= 0 && survol < e.secteurs.length ? survol : null,
    taille: e.taille,
    elements: 1,
    message: attente ? null : e.message ?? null,
    flou: p.has("flou"),
  };
}
