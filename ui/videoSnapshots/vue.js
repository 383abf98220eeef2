// Window of videoSnapshots: the player, the chosen moments as tiles of their frames, and the
// pictures written by the core.
import { barreAction, creerElement, separateur } from "../commun/kit.js";
import { creerLecteur } from "../outil/lecteur.js";
import { arrondirA, formaterTemps } from "../outil/temps.js";
import { iconeVue, monterVueVideo, vignettesDe } from "../video/commun.js";

/** "Aucune image choisie", "1 image choisie", "<n> images choisies". */
export const texteCompte = (n) =>
  (n === 0 ? "Aucune image choisie" : n === 1 ? "1 image choisie" : `${n} images choisies`);

/** "Enregistrer 1 image" up to one moment, "Enregistrer <n> images" beyond. */
export const texteBouton = (n) => (n <= 1 ? "Enregistrer 1 image" : `Enregistrer ${n} images`);

const cle = (t) => t.toFixed(4);

export const vue = {
  async monter(racine, contexte) {
    const ouverte = await monterVueVideo(racine, contexte, {
      nom: "videoSnapshots", titre: "Enregistrer des images", classe: "vue-images",
    });
    if (!ouverte) return;
    const { corps, pied, fichier, source, m } = ouverte;
    const ips = m.ips;
    const grab = vignettesDe(fichier);

    let temps = [0];
    const tuiles = new Map();  // key of a time → its tile
    const lecteur = creerLecteur({
      source,
      mode: "position",
      ips,
      duree: m.duree ?? undefined,
      onTemps: () => rafraichirAjout(),
    });
    const compte = creerElement("span", "vv-compte");
    const ajout = creerElement("button", "ui-bouton", "Ajouter l'image");
    ajout.type = "button";
    const grille = creerElement("div", "vi-grille");
    grille.setAttribute("role", "list");
    grille.setAttribute("aria-label", "Images choisies");

    const courant = () => arrondirA(lecteur.temps(), ips);
    const present = (t) => temps.some((x) => cle(x) === cle(t));
    function rafraichirAjout() {
      ajout.disabled = present(courant());
    }

    function tuile(t) {
      const texte = formaterTemps(t);
      const aller = creerElement("button", "vi-aller");
      aller.type = "button";
      aller.setAttribute("aria-label", `Aller à ${texte}`);
      const img = creerElement("img", "vi-vignette");
      img.alt = "";
      img.draggable = false;
      grab(t).then((adresse) => { img.src = adresse; }, () => img.remove());
      img.addEventListener("error", () => img.remove());
      aller.append(img, creerElement("span", "vi-temps", texte));
      aller.addEventListener("click", () => lecteur.aller(t));
      const retirer = creerElement("button", "vv-retirer vi-retirer", iconeVue("retirer"));
      retirer.type = "button";
      retirer.setAttribute("aria-label", `Retirer l'image à ${texte}`);
      retirer.title = "Retirer";
      retirer.addEventListener("click", () => enlever(t));
      const element = creerElement("div", "vi-image", aller, retirer);
      element.setAttribute("role", "listitem");
      return element;
    }

    function dessiner() {
      const vues = temps.map((t) => {
        if (!tuiles.has(cle(t))) tuiles.set(cle(t), tuile(t));
        return tuiles.get(cle(t));
      });
      for (const k of [...tuiles.keys()]) if (!temps.some((t) => cle(t) === k)) tuiles.delete(k);
      grille.replaceChildren(...vues);
      compte.textContent = texteCompte(temps.length);
      barre.bouton.textContent = texteBouton(temps.length);
      barre.bouton.disabled = temps.length === 0;
      rafraichirAjout();
    }

    function enlever(t) {
      const i = temps.findIndex((x) => cle(x) === cle(t));
      if (i < 0) return;
      temps.splice(i, 1);
      dessiner();
      const suivante = grille.children[Math.min(i, temps.length - 1)];
      (suivante?.querySelector(".vi-aller") ?? ajout).focus();
    }

    ajout.addEventListener("click", () => {
      const t = courant();
      if (present(t)) return;
      temps = [...temps, t].sort((a, b) => a - b);
      dessiner();
      tuiles.get(cle(t))?.classList.add("nouvelle");
    });

    corps.append(lecteur.element, separateur(), creerElement("div", "vv-entete", compte, ajout), grille);
    const barre = barreAction(contexte, {
      libelle: texteBouton(1),
      options: () => ({ temps: [...temps] }),
    });
    pied.append(barre.element);
    dessiner();
    await barre.attendre(lecteur.pret).catch(() => {});
    rafraichirAjout();
    corps.dataset.pret = "oui";
  },
};
