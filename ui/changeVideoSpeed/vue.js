// Window of changeVideoSpeed: the video played at the chosen rate (its pitch kept) and the
// factor sent to the core.
import { barreAction, curseur } from "../commun/kit.js";
import { creerLecteur } from "../outil/lecteur.js";
import { monterVueVideo } from "../video/commun.js";

export const VITESSES = [0.25, 0.5, 1, 1.5, 2, 4];

/** "0,25×", "1,5×", "4×". */
export const texteVitesse = (v) => `${String(v).replace(".", ",")}×`;

export const vue = {
  async monter(racine, contexte) {
    const ouverte = await monterVueVideo(racine, contexte, {
      nom: "changeVideoSpeed", titre: "Changer la vitesse", classe: "vue-vitesse",
    });
    if (!ouverte) return;
    const { corps, pied, source, m } = ouverte;
    const lecteur = creerLecteur({ source, mode: "simple", ips: m.ips, duree: m.duree ?? undefined });
    const { video } = lecteur;
    // The pitch stays when the rate changes (WebKit also knows the prefixed name).
    video.preservesPitch = true;
    if ("webkitPreservesPitch" in video) video.webkitPreservesPitch = true;
    const appliquer = (position) => {
      const v = VITESSES[position] ?? 1;
      video.defaultPlaybackRate = v;
      video.playbackRate = v;
    };
    const vitesse = curseur({
      libelle: "Vitesse de lecture",
      min: 0,
      max: VITESSES.length - 1,
      pas: 1,
      valeur: VITESSES.indexOf(1),
      format: (i) => texteVitesse(VITESSES[i]),
      crans: VITESSES.map((v, i) => ({ valeur: i, libelle: texteVitesse(v) })),
      onChange: appliquer,
    });
    vitesse.element.classList.add("vt-vitesse");
    lecteur.element.querySelector(".ui-lecteur-commandes").before(vitesse.element);
    corps.append(lecteur.element);

    const barre = barreAction(contexte, {
      libelle: "Appliquer",
      aDesactiver: [vitesse],
      options: () => ({ vitesse: VITESSES[vitesse.valeur()] }),
    });
    pied.append(barre.element);
    // A new source resets the rate: the chosen one is set again once the video is loaded.
    video.addEventListener("loadedmetadata", () => appliquer(vitesse.valeur()));
    await barre.attendre(lecteur.pret).catch(() => {});
    corps.dataset.pret = "oui";
  },
};
