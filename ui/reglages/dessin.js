// Drawing of the settings page: the sections and their rows (filtered by the search, the
// match marked), the update row, and the count of hidden rows. `page` is the page's {etat,
// zone, champ, masques, enDessin, dessiner}.
import { creerElement } from "../commun/kit.js";
import { controle } from "./controles.js";
import { actionMaj, enregistrer } from "./etat.js";
import { icone } from "./icones.js";
import { aideMaj, libelleMaj, normaliser, SECTIONS, valeurAffichee } from "./sections.js";

const TITRE_MAJ = "Mises à jour";
const MOTS_MAJ = "mises à jour version installer rechercher nouvelle télécharger";
const ATTENTION_ESPACE =
  "La plupart des gestionnaires de fichiers déposent les fichiers à l'appui sur Espace pendant un glisser : préférez Alt.";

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

/** The row of `ligne`, its texts marked where they match `recherche`, under `section` when searching. */
function ligneReglage(page, ligne, recherche, section) {
  const { etat } = page;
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
  const statut = statutDe(etat, ligne.cle);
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
  reinit.addEventListener("click", () => enregistrer(page, ligne.cle, defaut));
  const ligneEl = creerElement("div", "ligne", icone(ligne.icone), textes, creerElement("div", "controles", reinit, controle(page, ligne, valeur)));
  ligneEl.dataset.cle = ligne.cle;
  return ligneEl;
}

/** The confirmation or error shown on the row of `cle`, or null. */
function statutDe(etat, cle) {
  const r = etat.retours.get(cle);
  if (!r) return null;
  const statut = creerElement("div", r.erreur ? "statut erreur" : "statut", r.erreur ? null : icone("coche"), r.texte);
  statut.id = `statut-${cle}`;
  if (r.sortie) statut.classList.add("sortie");
  return statut;
}

/** The update row. */
function ligneMaj(page, recherche, section) {
  const { etat } = page;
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
  bouton.addEventListener("click", () => actionMaj(page));
  const textes = creerElement("div", "textes", section ? creerElement("div", "fil", `${section} ›`) : null, titre, aide);
  const ligneEl = creerElement("div", "ligne", icone("telecharger"), textes, creerElement("div", "controles", bouton));
  ligneEl.dataset.cle = "maj";
  return ligneEl;
}

/** Draws every section again from the state, keeping the focus where it was. */
export function dessiner(page) {
  const { etat } = page;
  if (!etat.actuels) return;
  const actif = document.activeElement;
  const idActif = actif && actif !== page.champ ? actif.id : "";
  page.enDessin = true;
  const recherche = normaliser(page.champ.value.trim());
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
      for (const ligne of lignes) groupeRecherche.append(ligneReglage(page, ligne, recherche, section.titre));
      continue;
    }
    if (lignes.length === 0) continue;
    const entete = creerElement("div", "entete-section", creerElement("h2", null, section.titre));
    if (modifies > 0) entete.append(creerElement("span", "modifies", modifies === 1 ? "1 modifié" : `${modifies} modifiés`));
    const groupe = creerElement("div", "groupe");
    for (const ligne of lignes) groupe.append(ligneReglage(page, ligne, "", null));
    elements.push(creerElement("section", "section", entete, groupe));
  }
  if (etat.maj) {
    total += 1;
    if (!recherche) {
      visibles += 1;
      elements.push(creerElement("section", "section", creerElement("div", "entete-section", creerElement("h2", null, TITRE_MAJ)), creerElement("div", "groupe", ligneMaj(page, "", null))));
    } else if (normaliser(MOTS_MAJ).includes(recherche)) {
      visibles += 1;
      groupeRecherche.append(ligneMaj(page, recherche, TITRE_MAJ));
    }
  }
  if (recherche && groupeRecherche.childElementCount > 0) elements.push(creerElement("section", "section", groupeRecherche));
  if (visibles === 0) {
    elements.push(creerElement("p", "aucun", `Aucun réglage ne correspond à « ${page.champ.value.trim()} ».`));
  }
  page.zone.replaceChildren(...elements);

  if (!recherche) page.masques.textContent = "";
  else if (visibles === total) page.masques.textContent = "Tous les réglages correspondent";
  else {
    const n = total - visibles;
    page.masques.textContent = n === 1 ? "1 réglage masqué" : `${n} réglages masqués`;
  }
  page.enDessin = false;
  if (idActif) document.getElementById(idActif)?.focus();
}
