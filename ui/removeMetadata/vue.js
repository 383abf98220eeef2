// The metadata window: the fields of one file by group, to search, edit, remove and save, or
// the removal of everything, for one file or several.
import { lireMetadonnees, nomFichier, texteErreur } from "../commun/ipc.js";
import { barreAction, bouton, cadre, creerElement, legende } from "../commun/kit.js";
import { lierFeuilles } from "../commun/feuilles.js";
import { creerTexte, extensionFichier, icone } from "../images/commun.js";

lierFeuilles(new URL("./vue.css", import.meta.url));

const CLES_DATE = new Set(["exif:DateTimeOriginal", "exif:CreateDate", "exif:ModifyDate"]);
const PHOTOS = new Set(["jpg", "jpeg", "png", "webp", "heic", "tiff", "avif", "gif"]);
const MEDIAS = new Set(["mp3", "m4a", "wav", "ogg", "wma", "flac", "opus", "aiff", "mp4", "mov",
  "mkv", "avi", "wmv", "webm"]);

const TEXTES = Object.freeze({
  titre: "Métadonnées",
  rechercher: "Rechercher dans les métadonnées",
  indicationRecherche: "Rechercher",
  lecture: "Lecture des métadonnées…",
  aucune: "Aucune métadonnée dans ce fichier.",
  aucunChamp: "Aucun champ ne correspond.",
  plusieurs: "Champ par champ, les métadonnées se modifient sur un fichier à la fois. Tout retirer s'applique à chacun.",
  photo: "Pour les photos, Tout retirer efface aussi les données cachées de l'appareil photo et du traitement. Les effets HDR et portrait peuvent changer.",
  media: "Pour l'audio et la vidéo, Tout retirer enlève aussi la pochette et les pièces jointes.",
  pdf: "Pour les PDF, Tout retirer enlève aussi les fichiers joints et les données cachées dans les images.",
  enregistrer: "Enregistrer",
  toutRetirer: "Tout retirer",
  nonRetirable: "Ce champ ne se retire qu'avec Tout retirer",
  indicationDate: "AAAA:MM:JJ HH:MM:SS",
});

/** Text as the search compares it: trimmed, without diacritical marks, lower-cased. */
export function normaliser(texte) {
  return String(texte).trim().normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();
}

const extension = (chemin) => {
  const nom = nomFichier(chemin);
  return nom.includes(".") ? extensionFichier(nom) : "";
};

export const vue = {
  async monter(racine, contexte) {
    const { corps, pied } = cadre(racine, { titre: TEXTES.titre, fermer: contexte.fermer });
    const fichiers = contexte.fichiers;
    const seul = fichiers.length === 1;

    // Edits by group and key, in the order they were made.
    const modifications = new Map();
    const lignes = [];
    let toutRetirerEnCours = false;

    const statut = creerElement("p", "rm-statut");
    statut.setAttribute("aria-live", "polite");
    const direStatut = (texte) => {
      statut.textContent = texte;
      statut.hidden = texte === "";
    };
    direStatut("");

    const liste = creerElement("div", "rm-liste");
    const entete = creerElement("div", "rm-entete",
      legende(seul ? nomFichier(fichiers[0]) : `${fichiers.length} fichiers`));
    let recherche = null;
    if (seul) {
      recherche = creerTexte({ libelle: TEXTES.rechercher, indication: TEXTES.indicationRecherche });
      recherche.classList.add("rm-recherche-champ");
      const loupe = icone("rechercher");
      loupe.classList.add("rm-recherche-icone");
      entete.append(creerElement("div", "rm-recherche", loupe, recherche));
    }
    corps.append(entete, statut, liste);

    const toutRetirer = bouton(TEXTES.toutRetirer, () => retirerTout());
    const barre = barreAction(contexte, {
      libelle: TEXTES.enregistrer,
      options: () => (toutRetirerEnCours
        ? { toutRetirer: true }
        : { modifications: [...modifications.values()] }),
    });
    barre.bouton.before(toutRetirer);
    barre.bouton.hidden = !seul;
    const majEnregistrer = () => {
      barre.bouton.disabled = toutRetirerEnCours || modifications.size === 0;
    };
    majEnregistrer();
    // What "Tout retirer" takes beyond the fields, said before it runs.
    const notes = [[PHOTOS, TEXTES.photo], [MEDIAS, TEXTES.media], [new Set(["pdf"]), TEXTES.pdf]]
      .filter(([genres]) => fichiers.some((f) => genres.has(extension(f))))
      .map(([, texte]) => creerElement("p", "rm-note", texte));
    pied.classList.add("rm-pied");
    pied.append(...notes, barre.element);

    async function retirerTout() {
      toutRetirerEnCours = true;
      toutRetirer.disabled = true;
      majEnregistrer();
      try {
        await barre.lancer();
      } finally {
        toutRetirerEnCours = false;
        toutRetirer.disabled = false;
        majEnregistrer();
      }
    }

    function ligneChamp(groupe, champ) {
      const cleMap = `${groupe.id}\u0000${champ.cle}`;
      const etiquette = creerElement("span", "rm-libelle", `${champ.libelle} :`);
      etiquette.title = champ.libelle;
      let entree = null;
      let valeur;
      if (champ.modifiable) {
        entree = creerTexte({
          valeur: champ.valeur,
          libelle: champ.libelle,
          indication: CLES_DATE.has(champ.cle) ? TEXTES.indicationDate : undefined,
          onInput: (texte) => {
            if (texte === champ.valeur) modifications.delete(cleMap);
            else modifications.set(cleMap, { groupe: groupe.id, cle: champ.cle, valeur: texte });
            majEnregistrer();
          },
        });
        entree.classList.add("rm-valeur-champ");
        valeur = entree;
      } else {
        valeur = creerElement("span", "rm-valeur", champ.valeur);
        valeur.title = champ.valeur;
      }
      const marque = creerElement("span", "rm-bouton-icone", icone("retirer"));
      const retirer = creerElement("button", "ui-bouton-icone rm-retirer", marque);
      retirer.type = "button";
      const element = creerElement("div", "rm-ligne", etiquette, valeur, retirer);
      const nommer = (texte) => {
        retirer.setAttribute("aria-label", texte);
        retirer.title = texte;
      };
      let retire = false;
      if (champ.modifiable) {
        nommer(`Retirer ${champ.libelle}`);
        retirer.addEventListener("click", () => {
          retire = !retire;
          element.classList.toggle("rm-retire", retire);
          entree.disabled = retire;
          marque.replaceChildren(icone(retire ? "annuler" : "retirer"));
          nommer(`${retire ? "Rétablir" : "Retirer"} ${champ.libelle}`);
          if (retire) modifications.set(cleMap, { groupe: groupe.id, cle: champ.cle, valeur: null });
          else if (entree.value !== champ.valeur) modifications.set(cleMap, { groupe: groupe.id, cle: champ.cle, valeur: entree.value });
          else modifications.delete(cleMap);
          majEnregistrer();
        });
      } else {
        retirer.disabled = true;
        retirer.title = TEXTES.nonRetirable;
        retirer.setAttribute("aria-label", TEXTES.nonRetirable);
      }
      const texteRecherche = normaliser(`${champ.libelle} ${champ.cle} ${champ.valeur}`);
      lignes.push({ element, texteRecherche });
      return element;
    }

    function chercher() {
      const q = normaliser(recherche.value);
      let trouves = 0;
      for (const section of liste.querySelectorAll(".rm-groupe")) {
        let visibles = 0;
        for (const l of lignes) {
          if (!section.contains(l.element)) continue;
          const montre = q === "" || l.texteRecherche.includes(q);
          l.element.hidden = !montre;
          if (montre) visibles += 1;
        }
        section.hidden = visibles === 0;
        trouves += visibles;
      }
      direStatut(q !== "" && trouves === 0 ? TEXTES.aucunChamp : "");
    }

    if (!seul) {
      for (const f of fichiers) liste.append(creerElement("div", "rm-fichier", nomFichier(f)));
      direStatut(TEXTES.plusieurs);
      return;
    }

    recherche.addEventListener("input", chercher);
    direStatut(TEXTES.lecture);
    let groupes;
    try {
      groupes = (await lireMetadonnees(fichiers[0])) ?? [];
    } catch (e) {
      direStatut("");
      barre.erreur.afficher(texteErreur(e));
      return;
    }
    direStatut(groupes.length > 0 ? "" : TEXTES.aucune);
    for (const groupe of groupes) {
      const section = creerElement("section", "rm-groupe", creerElement("h2", "rm-titre-groupe", groupe.titre));
      section.setAttribute("aria-label", groupe.titre);
      for (const champ of groupe.champs ?? []) section.append(ligneChamp(groupe, champ));
      liste.append(section);
    }
    liste.dataset.pret = "";
  },
};
