// The shelf page: the shelved items as tiles, dragged out to other applications, files dropped
// in, single removal, and emptying and closing.
import { ecouter, invoke, urlFichier } from "../coquille/event.js";
import { ecouterDepot, glisserFichiers } from "../coquille/webview.js";
import { fenetreCourante, marquerZoneGlisser } from "../coquille/window.js";
import { creerElement } from "../commun/kit.js";
import { icone } from "./icones.js";

const LARGEUR = 132;
const HAUTEUR_MAX = 600;
const SEUIL = 4;
const DUREE_MESSAGE = 4000;

const GROUPES = [
  ["image", "jpg jpeg png webp heic tiff svg avif bmp gif"],
  ["musique", "mp3 m4a wav flac ogg opus aiff wma"],
  ["video", "mp4 mov mkv webm avi wmv"],
  ["pdf", "pdf"],
  ["archive", "zip tar gz rar 7z"],
  ["tableau", "xlsx xls ods csv tsv"],
  ["diapositives", "ppt pptx odp key"],
  ["soustitres", "srt vtt"],
  ["texte", "txt md rtf docx doc odt pages html epub"],
].map(([nom, exts]) => [nom, new Set(exts.split(" "))]);

const VIGNETTES = new Set(["jpg", "jpeg", "png", "webp", "gif", "bmp", "svg", "avif"]);

/** The icon name of an item. */
export function nomIcone(element) {
  if (element.dossier) return "dossier";
  for (const [nom, exts] of GROUPES) if (exts.has(element.ext)) return nom;
  return "document";
}

/** A size in bytes as text, steps of 1000: "532 o", "1,5 Mo", "12 Mo". */
export function tailleLisible(octets) {
  const unites = ["o", "Ko", "Mo", "Go"];
  let v = Number(octets);
  let u = 0;
  while (v >= 1000 && u < unites.length - 1) {
    v /= 1000;
    u += 1;
  }
  if (u === 0) return `${Math.round(v)} o`;
  return `${v.toFixed(v < 10 ? 1 : 0).replace(".", ",")} ${unites[u]}`;
}

/** The drag image: a 144 × 144 PNG data URL (drawn at scale 2 on a 72 × 72 plan). */
export function imageGlisser(element, nombre) {
  const toile = document.createElement("canvas");
  toile.width = 144;
  toile.height = 144;
  const c = toile.getContext("2d");
  c.scale(2, 2);
  c.beginPath();
  c.roundRect(8, 4, 56, 64, 8);
  c.fillStyle = "#f3f3f3";
  c.fill();
  c.strokeStyle = "rgba(0,0,0,0.18)";
  c.stroke();
  const texte = (element.dossier ? "DOSSIER" : element.ext ? element.ext.toUpperCase() : "FICHIER").slice(0, 7);
  c.font = "600 13px 'Segoe UI Variable Text', 'Segoe UI', sans-serif";
  c.fillStyle = "#e8590c";
  c.textAlign = "center";
  c.textBaseline = "middle";
  c.fillText(texte, 36, 36);
  if (nombre > 1) {
    c.beginPath();
    c.arc(58, 12, 11, 0, 2 * Math.PI);
    c.fillStyle = "#e8590c";
    c.fill();
    c.font = "600 12px 'Segoe UI', sans-serif";
    c.fillStyle = "#ffffff";
    c.fillText(String(nombre), 58, 12.5);
  }
  return toile.toDataURL("image/png");
}

function vignette(element) {
  const v = creerElement("div", "vignette");
  const avecIcone = () => {
    v.replaceChildren(icone(nomIcone(element)));
    if (!element.dossier && element.ext) v.append(creerElement("span", "ext", element.ext.toUpperCase()));
  };
  if (!element.dossier && VIGNETTES.has(element.ext)) {
    const image = creerElement("img");
    image.alt = "";
    image.draggable = false;
    image.addEventListener("error", avecIcone, { once: true });
    image.src = urlFichier(element.chemin);
    v.append(image);
  } else {
    avecIcone();
  }
  return v;
}

export function monter(racine) {
  let connus = new Set();
  let minuterieMessage = null;

  const fermer = creerElement("button", "fermer", icone("fermer"));
  fermer.type = "button";
  fermer.title = "Vider et fermer";
  fermer.setAttribute("aria-label", "Vider l'étagère et la fermer");
  fermer.addEventListener("click", () => invoke("etagere_vider", {}).catch(() => {}));
  const titre = creerElement("h1", null, "Étagère");
  const compte = creerElement("span", "compte");
  compte.id = "compte";
  const barre = creerElement("header", "barre", fermer, titre, compte);
  for (const zone of [barre, titre, compte]) marquerZoneGlisser(zone);
  const liste = creerElement("main", "liste");
  liste.id = "liste";
  liste.setAttribute("role", "list");
  liste.setAttribute("aria-label", "Fichiers de l'étagère");
  const message = creerElement("div", "message");
  message.id = "message";
  message.setAttribute("role", "alert");
  message.hidden = true;
  const app = creerElement("div", null, barre, liste, message);
  app.id = "app";
  racine.replaceWith(app);

  function montrerMessage(texte) {
    message.textContent = texte;
    message.hidden = false;
    clearTimeout(minuterieMessage);
    minuterieMessage = setTimeout(() => {
      message.hidden = true;
    }, DUREE_MESSAGE);
  }

  // Drag out from a tile once the pointer has moved 4 pixels with the primary button down.
  function glissable(tuile, chemins, premier) {
    tuile.addEventListener("dragstart", (e) => e.preventDefault());
    tuile.addEventListener("pointerdown", (e) => {
      if (e.button !== 0 || e.target.closest(".retirer")) return;
      const depart = { x: e.clientX, y: e.clientY };
      const suivre = (m) => {
        if (Math.hypot(m.clientX - depart.x, m.clientY - depart.y) < SEUIL) return;
        arreter();
        tuile.classList.add("glisse");
        glisserFichiers(chemins, imageGlisser(premier, chemins.length), "copy")
          .catch((erreur) => montrerMessage(typeof erreur === "string" ? erreur : String(erreur?.message ?? erreur)))
          .finally(() => tuile.classList.remove("glisse"));
      };
      const arreter = () => {
        document.removeEventListener("pointermove", suivre);
        document.removeEventListener("pointerup", arreter);
      };
      document.addEventListener("pointermove", suivre);
      document.addEventListener("pointerup", arreter);
    });
  }

  function tuilePile(elements) {
    const n = elements.length;
    const pile = creerElement("div", "vignette empilee");
    for (const element of elements.slice(0, 3).reverse()) pile.append(vignette(element));
    const tuile = creerElement("div", "tuile pile", pile, creerElement("div", "nom", "Tout glisser"), creerElement("div", "taille", `${n} éléments`));
    tuile.setAttribute("role", "listitem");
    tuile.tabIndex = 0;
    tuile.setAttribute("aria-label", `Tout glisser, ${n} éléments`);
    glissable(tuile, elements.map((e) => e.chemin), elements[0]);
    return tuile;
  }

  function tuileElement(element) {
    const retirer = creerElement("button", "retirer", icone("fermer"));
    retirer.type = "button";
    retirer.title = "Retirer";
    retirer.setAttribute("aria-label", `Retirer ${element.nom} de l'étagère`);
    const enlever = () => invoke("etagere_retirer", { chemin: element.chemin }).then(afficher).catch(() => {});
    retirer.addEventListener("click", enlever);
    const tuile = creerElement(
      "div",
      "tuile",
      vignette(element),
      creerElement("div", "nom", element.nom),
      creerElement("div", "taille", element.dossier ? "Dossier" : tailleLisible(element.taille)),
      retirer,
    );
    tuile.setAttribute("role", "listitem");
    tuile.tabIndex = 0;
    tuile.title = element.chemin;
    tuile.dataset.chemin = element.chemin;
    tuile.setAttribute("aria-label", element.dossier ? `${element.nom}, dossier` : `${element.nom}, ${tailleLisible(element.taille)}`);
    if (!connus.has(element.chemin)) tuile.classList.add("arrivee");
    tuile.addEventListener("keydown", (e) => {
      if (e.target !== tuile || (e.key !== "Delete" && e.key !== "Backspace")) return;
      e.preventDefault();
      enlever();
    });
    glissable(tuile, [element.chemin], element);
    return tuile;
  }

  function afficher(elements) {
    if (!Array.isArray(elements)) return;
    const tuiles = [];
    if (elements.length > 1) tuiles.push(tuilePile(elements));
    for (const element of elements) tuiles.push(tuileElement(element));
    if (elements.length === 0) tuiles.push(creerElement("div", "vide", icone("telecharger"), "Déposez des fichiers ici"));
    liste.replaceChildren(...tuiles);
    connus = new Set(elements.map((e) => e.chemin));
    compte.textContent = elements.length > 0 ? String(elements.length) : "";
    const hauteur = Math.min(HAUTEUR_MAX, barre.offsetHeight + liste.scrollHeight);
    fenetreCourante().definirTaille(LARGEUR, hauteur).catch(() => {});
  }

  invoke("etagere_contenu", {}).then(afficher).catch(() => {});
  ecouter("vireol://etagere", afficher);
  ecouterDepot(({ type, chemins }) => {
    if (document.querySelector(".glisse")) return;
    document.body.classList.toggle("cible", type === "enter" || type === "over");
    if (type === "drop" && chemins.length > 0) {
      invoke("etagere_ajouter", { fichiers: chemins }).then(afficher).catch(() => {});
    }
  });
}

const racine = document.getElementById("app");
if (racine) monter(racine);
