// The mergePDF window: the selected PDFs in the order they will follow each other.
import { nomFichier } from "../commun/ipc.js";
import { lierFeuilles } from "../commun/feuilles.js";
import { barreAction, cadre, icone, section } from "../commun/kit.js";
import { creerListe } from "../outil/liste.js";

export const vue = {
  monter(racine, contexte) {
    lierFeuilles(new URL("./vue.css", import.meta.url));
    const { corps, pied } = cadre(racine, { titre: "Fusionner les PDF", fermer: contexte.fermer });
    const fichiers = contexte.fichiers;
    const titre = section("Ordre des documents");
    titre.classList.add("fus-titre");
    const liste = creerListe({
      titre: "Ordre des documents",
      elements: fichiers.map((_, i) => i),
      libelle: (i) => nomFichier(fichiers[i]),
      vignette: () => icone("pdf"),
    });
    corps.append(titre, liste.element);
    const barre = barreAction(contexte, {
      libelle: "Fusionner les PDF",
      options: () => ({ ordre: liste.ordre() }),
    });
    // A single document has nothing to merge with (a disabled button never runs).
    barre.bouton.disabled = fichiers.length < 2;
    pied.append(barre.element);
  },
};
