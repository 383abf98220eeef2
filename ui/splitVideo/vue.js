// Window of splitVideo: the player with a track over the filmstrip where the cuts are marked,
// cuts added at the current frame or set as equal clips.
import {
  barreAction, bouton, boutonIcone, champNombre, creerElement, separateur,
} from "../commun/kit.js";
import { creerLecteur } from "../outil/lecteur.js";
import { creerPiste } from "../outil/piste.js";
import { arrondirA, borner, formaterTemps } from "../outil/temps.js";
import { creerFrise, iconeVue, monterVueVideo } from "../video/commun.js";

/** "Aucun point de coupe", "1 point de coupe", "<n> points de coupe". */
export const texteCoupes = (n) =>
  (n === 0 ? "Aucun point de coupe" : n === 1 ? "1 point de coupe" : `${n} points de coupe`);

/** Whether t can be a cut: at least a frame from both ends, no cut closer than half a frame. */
export function peutCouper(t, coupes, duree, ips) {
  const f = 1 / ips;
  return t >= f - 0.000001 && t <= duree - f + 0.000001 && !coupes.some((c) => Math.abs(c - t) < f / 2);
}

/** The largest clip count: max(2, min(100, ⌊D × ips⌋)). */
export const clipsMax = (duree, ips) => Math.max(2, Math.min(100, Math.floor(duree * ips)));

/** The cuts of n equal clips. */
export const coupesEgales = (duree, n) => Array.from({ length: n - 1 }, (_, i) => (duree * (i + 1)) / n);

export const vue = {
  async monter(racine, contexte) {
    const ouverte = await monterVueVideo(racine, contexte, {
      nom: "splitVideo", titre: "Découper la vidéo", classe: "vue-decouper",
    });
    if (!ouverte) return;
    const { corps, pied, fichier, source, m } = ouverte;
    const ips = m.ips;

    let coupes = [];
    let parts = null;
    let piste = null;
    let ajout = null;
    const lecteur = creerLecteur({
      source,
      mode: "position",
      ips,
      duree: m.duree ?? undefined,
      onTemps: (t) => {
        piste?.definirCurseur(t);
        rafraichirAjout();
      },
    });
    const duree = () => lecteur.duree();

    const frise = creerFrise(fichier, 8);
    const reperes = creerElement("div", "vd-reperes");
    piste = creerPiste({
      contenu: creerElement("div", "vd-contenu", frise.element, reperes),
      duree: m.duree ?? 0,
      onCurseur: (t) => lecteur.aller(t),
    });
    lecteur.element.querySelector(".ui-lecteur-position").replaceWith(piste.element);

    const compte = creerElement("span", "vv-compte");
    ajout = bouton("Ajouter une coupe", () => {
      const t = arrondirA(lecteur.temps(), ips);
      if (!peutCouper(t, coupes, duree(), ips)) return;
      coupes = [...coupes, t].sort((a, b) => a - b);
      parts = null;
      dessiner();
    });
    ajout.prepend(iconeVue("couper"));
    lecteur.cadre.after(creerElement("div", "vv-entete", compte, ajout));

    function rafraichirAjout() {
      if (!ajout) return;
      ajout.disabled = !peutCouper(arrondirA(lecteur.temps(), ips), coupes, duree(), ips);
    }

    const nombre = champNombre({ valeur: 2, min: 2, max: 100, libelle: "Nombre de clips égaux" });
    const champ = nombre.element.querySelector("input");
    champ.id = "vd-nb";
    const etiquette = creerElement("label", "", "Clips égaux");
    etiquette.htmlFor = "vd-nb";
    const pas = (sens) => nombre.definir(borner(nombre.valeur() + sens, 2, clipsMax(duree(), ips)));
    const plus = boutonIcone("haut", "Un clip de plus", () => pas(1));
    const moins = boutonIcone("bas", "Un clip de moins", () => pas(-1));
    const definir = bouton("Définir", () => {
      const n = Math.min(nombre.valeur(), clipsMax(duree(), ips));
      nombre.definir(n);
      coupes = coupesEgales(duree(), n);
      parts = n;
      dessiner();
    });

    function dessiner() {
      const d = duree();
      const marques = coupes.map((t) => {
        const texte = formaterTemps(t);
        const repere = creerElement("button", "vd-repere");
        repere.type = "button";
        repere.style.left = `${d > 0 ? (t / d) * 100 : 0}%`;
        repere.setAttribute("aria-label", `Retirer la coupe à ${texte}`);
        repere.title = `Coupe à ${texte} (cliquer pour retirer)`;
        repere.addEventListener("pointerdown", (e) => e.stopPropagation());
        repere.addEventListener("click", () => {
          coupes = coupes.filter((c) => c !== t);
          parts = null;
          dessiner();
          ajout.focus();
        });
        return repere;
      });
      reperes.replaceChildren(...marques);
      compte.textContent = texteCoupes(coupes.length);
      barre.bouton.disabled = coupes.length === 0;
      rafraichirAjout();
    }

    corps.append(
      lecteur.element,
      separateur(),
      creerElement("div", "vv-entete vd-egaux", etiquette,
        creerElement("div", "vd-egaux-saisie", nombre.element, creerElement("div", "vd-pas", plus, moins), definir)),
    );
    const barre = barreAction(contexte, {
      libelle: "Découper la vidéo",
      aDesactiver: [nombre],
      options: () => ({ points: [...coupes], parts: parts ?? null }),
    });
    pied.append(barre.element);
    dessiner();
    await barre.attendre(lecteur.pret).catch(() => {});
    piste.definirDuree(duree());
    frise.remplir(duree());
    dessiner();
    corps.dataset.pret = "oui";
  },
};
