// The settings page: one row per setting, each change saved at once and confirmed on its row,
// a reset button per row, a search field, and the update row. The rows and their texts are in
// sections.js, the state and the saving in etat.js, the drawing in dessin.js and the controls
// in controles.js.
import { fenetreCourante, marquerZoneGlisser } from "../coquille/window.js";
import { ecouterMaj, ecouterReglages, lireReglages, majEtat, texteErreur } from "./commandes.js";
import { creerElement } from "../commun/kit.js";
import { dessiner } from "./dessin.js";
import { creerEtat } from "./etat.js";
import { icone } from "./icones.js";

// The title bar, the search field and the room of the sections.
function construire(page, racine) {
  const fermer = creerElement("button", "fermer", icone("fermer"));
  fermer.type = "button";
  fermer.title = "Fermer";
  fermer.setAttribute("aria-label", "Fermer les réglages");
  fermer.addEventListener("click", () => fenetreCourante().fermer().catch(() => {}));
  const h1 = creerElement("h1", null, "Réglages");
  const barre = creerElement("header", "barre", fermer, h1);
  marquerZoneGlisser(barre);
  marquerZoneGlisser(h1);

  const champ = creerElement("input");
  champ.type = "search";
  champ.id = "recherche";
  champ.placeholder = "Rechercher un réglage";
  champ.setAttribute("aria-label", "Rechercher un réglage");
  champ.autocomplete = "off";
  champ.spellcheck = false;
  champ.addEventListener("input", page.dessiner);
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
      page.dessiner();
    }
  });
  const masques = creerElement("div", "masques");
  masques.id = "masques";
  masques.setAttribute("aria-live", "polite");
  const recherche = creerElement("div", "recherche", creerElement("label", "champ", icone("rechercher"), champ), masques);
  const zone = creerElement("main", "sections");
  racine.replaceChildren(barre, recherche, zone);
  Object.assign(page, { zone, champ, masques });

  document.addEventListener("keydown", (e) => {
    if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === "f") {
      e.preventDefault();
      champ.focus();
      champ.select();
    }
  });
}

/** Reads the settings, builds the page and follows the changes made elsewhere. */
export async function monter(racine) {
  const page = {
    etat: creerEtat(),
    zone: null,
    champ: null,
    masques: null,
    enDessin: false, // the rows being replaced: their blur is not the user's
    dessiner: () => dessiner(page),
  };
  const { etat } = page;
  let lecture;
  try {
    lecture = await lireReglages();
  } catch (e) {
    racine.replaceChildren(creerElement("p", "illisible", `Réglages illisibles : ${texteErreur(e)}`));
    return;
  }
  etat.actuels = lecture.actuels;
  etat.defaut = lecture.defaut;
  construire(page, racine);
  page.dessiner();
  await ecouterReglages((r) => {
    etat.actuels = r;
    page.dessiner();
  });
  await ecouterMaj((m) => {
    etat.maj = m;
    page.dessiner();
  });
  try {
    etat.maj = await majEtat();
    page.dessiner();
  } catch {
    // No update state: the section stays hidden.
  }
}

const racine = document.getElementById("app");
if (racine) monter(racine);
