// The mergePDF window: the selected PDFs in the order they will follow each other.
import { nomFichier } from "../outil/ipc.js";
import { barreAction, cadre, creerElement, icone, section } from "../outil/kit.js";
import { creerListe } from "../outil/liste.js";

function feuilleDeStyle() {
  const lien = creerElement("link", "");
  lien.rel = "stylesheet";
  lien.href = new URL("./vue.css", import.meta.url).href;
  document.head.append(lien);
}

export const vue = {
  monter(racine, contexte) {
    feuilleDeStyle();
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
