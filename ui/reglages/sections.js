// The rows of the settings page, grouped in sections, and the texts they show.
import { afficherRaccourci, afficherTouche } from "./touches.js";

const DIRECTES_OPTIONS = [
  ["maj", "Maj"],
  ["alt", "Alt"],
  ["ctrl", "Ctrl"],
];

export const SECTIONS = [
  {
    titre: "Roues",
    lignes: [
      {
        cle: "touche_roue",
        titre: "Touche de la roue",
        aide: "À frapper pendant un glisser : Convertir, Outils, Actions.",
        icone: "clavier",
        controle: { type: "touche" },
        motsCles: "touche espace space glisser accueil roue convertir outil action personnaliser changer",
      },
      {
        cle: "touches_directes",
        titre: "Touches directes",
        aide: "Maj, Alt et Ctrl ouvrent leur roue pendant un glisser. Ils ne copient ni ne déplacent plus à ce moment-là.",
        icone: "touches",
        controle: { type: "bascule" },
        motsCles: "touches directes maj alt ctrl shift control raccourci rapide",
      },
      {
        cle: "touche_conversions",
        titre: "Roue des conversions",
        aide: "Touche directe pour choisir un format.",
        icone: "convertir",
        controle: { type: "choix", options: DIRECTES_OPTIONS },
        si: "touches_directes",
        motsCles: "touche shift maj format convertir conversion",
      },
      {
        cle: "touche_outils",
        titre: "Roue des outils",
        aide: "Compresser, rogner, couper et les autres outils.",
        icone: "outils",
        controle: { type: "choix", options: DIRECTES_OPTIONS },
        si: "touches_directes",
        motsCles: "touche alt command outil",
      },
      {
        cle: "touche_actions",
        titre: "Roue des actions",
        aide: "Partager, flotter, copier, déplacer, ouvrir un terminal.",
        icone: "actions",
        controle: { type: "choix", options: DIRECTES_OPTIONS },
        si: "touches_directes",
        motsCles: "touche ctrl control action",
      },
      {
        cle: "son",
        titre: "Son au survol",
        aide: "Un petit son quand le curseur passe sur un secteur.",
        icone: "son",
        controle: { type: "bascule" },
        motsCles: "audio bruit clic sonore volume",
      },
    ],
  },
  {
    titre: "Mode clavier",
    lignes: [
      {
        cle: "raccourci_clavier",
        titre: "Raccourci global",
        aide: "Ouvre la roue sur la sélection, comme le clic droit, Vireol.",
        icone: "clavier",
        controle: { type: "raccourci" },
        motsCles: "clavier raccourci touche explorateur sélection hotkey",
      },
    ],
  },
  {
    titre: "Conversions",
    lignes: [
      {
        cle: "epub_pdf",
        titre: "PDF en EPUB",
        aide: "Texte réajustable, ou pages d'origine en images.",
        icone: "livre",
        controle: { type: "segment", options: [["texte", "Texte"], ["pages", "Pages"]] },
        motsCles: "epub ebook livre numérique liseuse kindle kobo pdf pages mise en page fixe texte réajustable images",
      },
    ],
  },
  {
    titre: "Outils",
    lignes: [
      {
        cle: "compression",
        titre: "Préréglage de compression",
        aide: "Proposé à l'ouverture de Compresser.",
        icone: "compresser",
        controle: { type: "segment", options: [["equilibre", "Équilibré"], ["fort", "Fort"]] },
        motsCles: "compresser taille qualité équilibré fort",
      },
    ],
  },
  {
    titre: "Actions",
    lignes: [
      {
        cle: "terminal",
        titre: "Terminal",
        aide: "Où s'ouvre l'action Terminal.",
        icone: "terminal",
        controle: { type: "choix", options: [["wt", "Terminal du bureau"], ["powershell", "XTerm"]] },
        motsCles: "console terminal bureau xterm invite commande",
      },
    ],
  },
  {
    titre: "Démarrage",
    lignes: [
      {
        cle: "demarrage",
        titre: "Lancer à l'ouverture de session",
        aide: "Vireol démarre en arrière-plan à l'ouverture de session.",
        icone: "demarrage",
        controle: { type: "bascule" },
        motsCles: "démarrage automatique session ouverture boot",
      },
    ],
  },
];

// --- Texts ---

/** A text with accents removed and in lower case, for matching. */
export function normaliser(texte) {
  return String(texte).normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();
}

/** The value of a row as shown (reset button's title). */
export function valeurAffichee(ligne, valeur) {
  switch (ligne.controle.type) {
    case "bascule":
      return valeur ? "activé" : "désactivé";
    case "raccourci":
      return afficherRaccourci(valeur);
    case "touche":
      return afficherTouche(valeur);
    default: {
      const option = ligne.controle.options.find(([v]) => v === valeur);
      return option ? option[1] : String(valeur);
    }
  }
}

/** The help line of the update row. */
export function aideMaj(maj) {
  if (maj.erreur) return maj.erreur;
  if (maj.dev) return `Vireol ${maj.version}, build de développement : pas de vérification.`;
  if (maj.disponible) return `Vireol ${maj.version}. La version ${maj.disponible} est prête à installer.`;
  if (maj.verifiee) return `Vireol ${maj.version}, à jour (vérifié à ${maj.verifiee}).`;
  return `Vireol ${maj.version}. Vérification automatique au lancement, puis chaque jour.`;
}

/** The label of the update button. */
export function libelleMaj(maj, occupe) {
  if (occupe) return maj.disponible ? "Installation…" : "Recherche…";
  return maj.disponible ? `Installer ${maj.disponible}` : "Rechercher";
}
