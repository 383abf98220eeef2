// The settings page: one row per setting, each change saved at once and confirmed on its row,
// a reset button per row, a search field, and the update row.
import { fenetreCourante, marquerZoneGlisser } from "../coquille/window.js";
import {
  ecouterMaj,
  ecouterReglages,
  ecrireReglages,
  lireReglages,
  majEtat,
  majInstaller,
  majRechercher,
  texteErreur,
} from "./commandes.js";
import { bascule, creerElement, segment, selecteur } from "../commun/kit.js";
import { icone } from "./icones.js";
import {
  afficherRaccourci,
  afficherTouche,
  candidatRaccourci,
  candidatTouche,
  estModificateur,
} from "./touches.js";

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

const TITRE_MAJ = "Mises à jour";
const MOTS_MAJ = "mises à jour version installer rechercher nouvelle télécharger";
const DIRECTES = ["touche_conversions", "touche_outils", "touche_actions"];
const DELAI_RETOUR = 1600;
const DELAI_ERREUR = 5000;
const DUREE_SORTIE = 200;
const ATTENTION_ESPACE =
  "La plupart des gestionnaires de fichiers déposent les fichiers à l'appui sur Espace pendant un glisser : préférez Alt.";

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

// Appends `texte` to `parent`, its first occurrence of `recherche` (already normalised) marked.
function texteMarque(parent, texte, recherche) {
  if (!recherche) {
    parent.append(texte);
    return;
  }
  // Positions in the original text of each normalised character.
  const debuts = [];
  let normal = "";
  let i = 0;
  for (const c of texte) {
    const n = normaliser(c);
    for (let k = 0; k < n.length; k += 1) debuts.push(i);
    normal += n;
    i += c.length;
  }
  debuts.push(texte.length);
  const trouve = normal.indexOf(recherche);
  if (trouve < 0) {
    parent.append(texte);
    return;
  }
  const debut = debuts[trouve];
  let fin = debuts[trouve + recherche.length];
  // Up to the end of the last matched character.
  if (fin === debut) fin = debuts.find((p) => p > debut) ?? texte.length;
  const marque = document.createElement("mark");
  marque.textContent = texte.slice(debut, fin);
  parent.append(texte.slice(0, debut), marque, texte.slice(fin));
}

// --- The page ---

export function monter(racine) {
  const etat = {
    actuels: null,
    defaut: null,
    maj: null,
    occupe: false,
    ecoute: null, // {cle, candidat}
    retours: new Map(), // cle -> {texte, erreur, minuterie, sortie}
  };
  let zone;
  let champ;
  let masques;

  function retour(cle, texte, erreur) {
    const ancien = etat.retours.get(cle);
    if (ancien) clearTimeout(ancien.minuterie);
    const entree = { texte, erreur, sortie: false };
    entree.minuterie = setTimeout(() => {
      entree.sortie = true;
      document.getElementById(`statut-${cle}`)?.classList.add("sortie");
      entree.minuterie = setTimeout(() => {
        if (etat.retours.get(cle) === entree) etat.retours.delete(cle);
        dessiner();
      }, DUREE_SORTIE);
    }, erreur ? DELAI_ERREUR : DELAI_RETOUR);
    etat.retours.set(cle, entree);
    dessiner();
  }

  async function enregistrer(cle, valeur) {
    if (etat.actuels[cle] === valeur) return;
    const suivant = { ...etat.actuels, [cle]: valeur };
    const changes = [cle];
    if (DIRECTES.includes(cle)) {
      const autre = DIRECTES.find((k) => k !== cle && etat.actuels[k] === valeur);
      if (autre) {
        suivant[autre] = etat.actuels[cle];
        changes.push(autre);
      }
    }
    try {
      etat.actuels = await ecrireReglages(suivant);
      for (const k of changes) retour(k, "Enregistré", false);
    } catch (e) {
      retour(cle, texteErreur(e), true);
    }
  }

  // --- Controls ---

  function controleBascule(ligne, valeur) {
    const { element } = bascule({
      coche: Boolean(valeur),
      classe: "bascule",
      classePouce: "pouce",
      id: `ctl-${ligne.cle}`,
      etiquettePar: `titre-${ligne.cle}`,
      onChange: (v) => enregistrer(ligne.cle, v),
    });
    return creerElement("div", "controle-bascule", creerElement("span", "etat-bascule", valeur ? "Activé" : "Désactivé"), element);
  }

  const optionsDe = (ligne) => ligne.controle.options.map(([v, libelle]) => ({ valeur: v, libelle }));

  function controleChoix(ligne, valeur) {
    return selecteur({
      options: optionsDe(ligne),
      valeur,
      classe: "choix",
      id: `ctl-${ligne.cle}`,
      etiquettePar: `titre-${ligne.cle}`,
      dessinerIcone: icone,
      onChange: (v) => enregistrer(ligne.cle, v),
    }).element;
  }

  function controleSegment(ligne, valeur) {
    const id = `ctl-${ligne.cle}`;
    return segment({
      options: optionsDe(ligne),
      valeur,
      classe: "segment",
      classeChoix: "",
      id,
      etiquettePar: `titre-${ligne.cle}`,
      fleches: "horizontales",
      onChange: async (v) => {
        await enregistrer(ligne.cle, v);
        // Chosen by an arrow: the focus follows the saved choice.
        if (document.activeElement?.closest(`#${id}`)) document.getElementById(`${id}-${etat.actuels[ligne.cle]}`)?.focus();
      },
    }).element;
  }

  function controleTouche(ligne, valeur) {
    const raccourci = ligne.controle.type === "raccourci";
    const ecoute = etat.ecoute?.cle === ligne.cle;
    const texte = ecoute
      ? raccourci
        ? "Tapez la combinaison"
        : "Tapez une touche"
      : raccourci
        ? afficherRaccourci(valeur)
        : afficherTouche(valeur);
    const bouton = creerElement("button", ecoute ? "touche ecoute" : "touche", texte);
    bouton.type = "button";
    bouton.id = `ctl-${ligne.cle}`;
    bouton.setAttribute("aria-labelledby", `titre-${ligne.cle}`);
    bouton.addEventListener("click", () => {
      if (etat.ecoute?.cle === ligne.cle) return;
      etat.ecoute = { cle: ligne.cle, candidat: null };
      dessiner();
    });
    bouton.addEventListener("keydown", (e) => {
      if (etat.ecoute?.cle !== ligne.cle) return;
      e.preventDefault();
      e.stopPropagation();
      if (e.repeat) return;
      if (e.key === "Escape") {
        etat.ecoute = null;
        dessiner();
        return;
      }
      const candidat = raccourci ? candidatRaccourci(e) : candidatTouche(e);
      etat.ecoute.candidat = candidat;
      if (candidat !== null) return;
      if (!raccourci) retour(ligne.cle, "Entrée, les flèches, Début, Fin et Win servent ailleurs.", true);
      else if (!estModificateur(e)) retour(ligne.cle, "Ajoutez Ctrl ou Alt à la touche.", true);
    });
    bouton.addEventListener("keyup", async (e) => {
      if (etat.ecoute?.cle !== ligne.cle) return;
      e.preventDefault();
      const candidat = etat.ecoute.candidat;
      if (candidat === null) return;
      etat.ecoute = null;
      if (candidat === etat.actuels[ligne.cle]) {
        dessiner();
        return;
      }
      await enregistrer(ligne.cle, candidat);
      document.getElementById(`ctl-${ligne.cle}`)?.focus();
    });
    bouton.addEventListener("blur", () => {
      if (etat.ecoute?.cle !== ligne.cle || enDessin) return;
      etat.ecoute = null;
      dessiner();
    });
    return bouton;
  }

  function controle(ligne, valeur) {
    switch (ligne.controle.type) {
      case "bascule":
        return controleBascule(ligne, valeur);
      case "choix":
        return controleChoix(ligne, valeur);
      case "segment":
        return controleSegment(ligne, valeur);
      default:
        return controleTouche(ligne, valeur);
    }
  }

  // --- Rows ---

  function ligneReglage(ligne, recherche, section) {
    const valeur = etat.actuels[ligne.cle];
    const defaut = etat.defaut[ligne.cle];
    const modifie = valeur !== defaut;
    const titre = creerElement("div", "titre");
    titre.id = `titre-${ligne.cle}`;
    const point = creerElement("span", "point");
    point.hidden = !modifie;
    titre.append(point);
    texteMarque(titre, ligne.titre, recherche);
    const aide = creerElement("div", "aide");
    texteMarque(aide, ligne.aide, recherche);
    const statut = statutDe(ligne.cle);
    if (statut) aide.hidden = true;
    const textes = creerElement("div", "textes", section ? creerElement("div", "fil", `${section} ›`) : null, titre, aide, statut);
    if (ligne.cle === "touche_roue" && valeur === "espace") {
      textes.append(creerElement("div", "attention", icone("attention"), ATTENTION_ESPACE));
    }
    const reinit = creerElement("button", "reinit", icone("retablir"));
    reinit.type = "button";
    reinit.id = `reinit-${ligne.cle}`;
    const libelle = `Revenir à la valeur par défaut (${valeurAffichee(ligne, defaut)})`;
    reinit.title = libelle;
    reinit.setAttribute("aria-label", libelle);
    if (!modifie) {
      reinit.classList.add("cache");
      reinit.tabIndex = -1;
      reinit.setAttribute("aria-hidden", "true");
    }
    reinit.addEventListener("click", () => enregistrer(ligne.cle, defaut));
    const ligneEl = creerElement("div", "ligne", icone(ligne.icone), textes, creerElement("div", "controles", reinit, controle(ligne, valeur)));
    ligneEl.dataset.cle = ligne.cle;
    return ligneEl;
  }

  function statutDe(cle) {
    const r = etat.retours.get(cle);
    if (!r) return null;
    const statut = creerElement("div", r.erreur ? "statut erreur" : "statut", r.erreur ? null : icone("coche"), r.texte);
    statut.id = `statut-${cle}`;
    if (r.sortie) statut.classList.add("sortie");
    return statut;
  }

  function ligneMaj(recherche, section) {
    const maj = etat.maj;
    const titre = creerElement("div", "titre");
    titre.id = "titre-maj";
    texteMarque(titre, TITRE_MAJ, recherche);
    const aide = creerElement("div", maj.erreur ? "aide erreur" : "aide");
    if (maj.erreur) {
      aide.setAttribute("role", "alert");
      aide.textContent = aideMaj(maj);
    } else {
      texteMarque(aide, aideMaj(maj), recherche);
    }
    const bouton = creerElement("button", "touche", libelleMaj(maj, etat.occupe));
    bouton.type = "button";
    bouton.id = "ctl-maj";
    bouton.setAttribute("aria-labelledby", "titre-maj");
    bouton.disabled = etat.occupe || maj.dev === true;
    bouton.addEventListener("click", actionMaj);
    const textes = creerElement("div", "textes", section ? creerElement("div", "fil", `${section} ›`) : null, titre, aide);
    const ligneEl = creerElement("div", "ligne", icone("telecharger"), textes, creerElement("div", "controles", bouton));
    ligneEl.dataset.cle = "maj";
    return ligneEl;
  }

  async function actionMaj() {
    if (etat.occupe || !etat.maj) return;
    etat.occupe = true;
    dessiner();
    try {
      if (etat.maj.disponible) await majInstaller();
      else etat.maj = await majRechercher();
    } catch (e) {
      etat.maj = { ...etat.maj, erreur: texteErreur(e) };
    }
    etat.occupe = false;
    dessiner();
  }

  // --- Drawing ---

  let enDessin = false;

  function dessiner() {
    if (!etat.actuels) return;
    const actif = document.activeElement;
    const idActif = actif && actif !== champ ? actif.id : "";
    enDessin = true;
    const recherche = normaliser(champ.value.trim());
    const elements = [];
    let total = 0;
    let visibles = 0;
    const groupeRecherche = creerElement("div", "groupe");
    for (const section of SECTIONS) {
      const lignes = [];
      let modifies = 0;
      for (const ligne of section.lignes) {
        if (etat.actuels[ligne.cle] !== etat.defaut[ligne.cle]) modifies += 1;
        if (ligne.si && !etat.actuels[ligne.si]) continue;
        total += 1;
        const mots = normaliser([section.titre, ligne.titre, ligne.aide, ligne.motsCles].join(" "));
        if (recherche && !mots.includes(recherche)) continue;
        visibles += 1;
        lignes.push(ligne);
      }
      if (recherche) {
        for (const ligne of lignes) groupeRecherche.append(ligneReglage(ligne, recherche, section.titre));
        continue;
      }
      if (lignes.length === 0) continue;
      const entete = creerElement("div", "entete-section", creerElement("h2", null, section.titre));
      if (modifies > 0) entete.append(creerElement("span", "modifies", modifies === 1 ? "1 modifié" : `${modifies} modifiés`));
      const groupe = creerElement("div", "groupe");
      for (const ligne of lignes) groupe.append(ligneReglage(ligne, "", null));
      elements.push(creerElement("section", "section", entete, groupe));
    }
    if (etat.maj) {
      total += 1;
      if (!recherche) {
        visibles += 1;
        elements.push(creerElement("section", "section", creerElement("div", "entete-section", creerElement("h2", null, TITRE_MAJ)), creerElement("div", "groupe", ligneMaj("", null))));
      } else if (normaliser(MOTS_MAJ).includes(recherche)) {
        visibles += 1;
        groupeRecherche.append(ligneMaj(recherche, TITRE_MAJ));
      }
    }
    if (recherche && groupeRecherche.childElementCount > 0) elements.push(creerElement("section", "section", groupeRecherche));
    if (visibles === 0) {
      elements.push(creerElement("p", "aucun", `Aucun réglage ne correspond à « ${champ.value.trim()} ».`));
    }
    zone.replaceChildren(...elements);

    if (!recherche) masques.textContent = "";
    else if (visibles === total) masques.textContent = "Tous les réglages correspondent";
    else {
      const n = total - visibles;
      masques.textContent = n === 1 ? "1 réglage masqué" : `${n} réglages masqués`;
    }
    enDessin = false;
    if (idActif) document.getElementById(idActif)?.focus();
  }

  // --- Frame ---

  function construire() {
    const fermer = creerElement("button", "fermer", icone("fermer"));
    fermer.type = "button";
    fermer.title = "Fermer";
    fermer.setAttribute("aria-label", "Fermer les réglages");
    fermer.addEventListener("click", () => fenetreCourante().fermer().catch(() => {}));
    const h1 = creerElement("h1", null, "Réglages");
    const barre = creerElement("header", "barre", fermer, h1);
    marquerZoneGlisser(barre);
    marquerZoneGlisser(h1);

    champ = creerElement("input");
    champ.type = "search";
    champ.id = "recherche";
    champ.placeholder = "Rechercher un réglage";
    champ.setAttribute("aria-label", "Rechercher un réglage");
    champ.autocomplete = "off";
    champ.spellcheck = false;
    champ.addEventListener("input", dessiner);
    champ.addEventListener("keydown", (e) => {
      if (e.key === "Enter") {
        e.preventDefault();
        zone
          .querySelector(".ligne")
          ?.querySelector(".controles .segment [tabindex='0'], .controles [id^='ctl-']:not(.segment):not([role='radio'])")
          ?.focus();
      } else if (e.key === "Escape" && champ.value !== "") {
        e.preventDefault();
        champ.value = "";
        dessiner();
      }
    });
    masques = creerElement("div", "masques");
    masques.id = "masques";
    masques.setAttribute("aria-live", "polite");
    const recherche = creerElement("div", "recherche", creerElement("label", "champ", icone("rechercher"), champ), masques);
    zone = creerElement("main", "sections");
    racine.replaceChildren(barre, recherche, zone);

    document.addEventListener("keydown", (e) => {
      if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === "f") {
        e.preventDefault();
        champ.focus();
        champ.select();
      }
    });
  }

  async function charger() {
    let lecture;
    try {
      lecture = await lireReglages();
    } catch (e) {
      racine.replaceChildren(creerElement("p", "illisible", `Réglages illisibles : ${texteErreur(e)}`));
      return;
    }
    etat.actuels = lecture.actuels;
    etat.defaut = lecture.defaut;
    construire();
    dessiner();
    await ecouterReglages((r) => {
      etat.actuels = r;
      dessiner();
    });
    await ecouterMaj((m) => {
      etat.maj = m;
      dessiner();
    });
    try {
      etat.maj = await majEtat();
      dessiner();
    } catch {
      // No update state: the section stays hidden.
    }
  }

  return charger();
}

const racine = document.getElementById("app");
if (racine) monter(racine);
