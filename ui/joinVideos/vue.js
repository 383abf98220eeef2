// Window of joinVideos: every file of the request in a reorderable list with a thumbnail; the
// join follows the order arranged here.
import { nomFichier } from "../commun/ipc.js";
import { barreAction, cadre, creerElement } from "../commun/kit.js";
import { creerListe } from "../outil/liste.js";
import { lierFeuilles } from "../commun/feuilles.js";
import { vignettesDe } from "../video/commun.js";

function vignette(chemin) {
  const img = creerElement("img", "va-vignette");
  img.alt = "";
  img.draggable = false;
  vignettesDe(chemin)().then((adresse) => { img.src = adresse; }, () => img.remove());
  img.addEventListener("error", () => img.remove());
  return img;
}

export const vue = {
  async monter(racine, contexte) {
    lierFeuilles("/video/commun.css", "/joinVideos/vue.css");
    const { corps, pied } = cadre(racine, { titre: "Assembler des vidéos", fermer: contexte.fermer });
    racine.classList.add("vv", "vue-assembler");
    const liste = creerListe({
      titre: "Ordre de lecture",
      elements: contexte.fichiers,
      libelle: nomFichier,
      vignette,
    });
    corps.append(creerElement("p", "ui-legende", "Ordre de lecture"), liste.element);
    const barre = barreAction(contexte, {
      libelle: "Assembler les vidéos",
      options: () => ({}),
      fichiers: () => liste.ordre(),
    });
    barre.bouton.disabled = contexte.fichiers.length < 2;
    if (contexte.fichiers.length < 2) {
      // The bar enables its button again after a run: never here.
      barre.bouton.addEventListener("click", (e) => e.stopImmediatePropagation(), { capture: true });
    }
    pied.append(barre.element);
    corps.dataset.pret = "oui";
  },
};
