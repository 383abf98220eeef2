// Every tool window at the size the core opens it, in the light and the dark scheme: nothing
// scrolls, no control or text lies outside the window or under the edge of a box that clips it,
// no text is shortened or broken inside a word, no header line wraps, the parts of the action
// bar stand side by side, the header is the window's title. Every window that waits for
// measurements, at its default and minimum sizes while it waits: its action bar keeps the same
// rules. The sizes and titles are asked of the real command table (vireol-banc opens each window
// and reports them); the measurements are answered here, the frame grabs by ffmpeg. Screenshots
// go to the capture folder of the build.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
import { mkdir } from "node:fs/promises";
import http from "node:http";
import path from "node:path";
import { after, describe, test } from "node:test";
import { bancAbsent, demarrerBanc, dossierCaptures, environnement, nouvellePage, prendreImage, racine } from "./aide.mjs";

const env = environnement({ medias: true });

// One row per window: the tool, whether it waits for measurements of its file before it can
// run, its files (keys of `fixtures`), and what is done once it is ready to show the state whose
// layout is checked.
const FENETRES = [
  { id: "compress", fichiers: ["mp4"] },
  {
    nom: "compress-taille-visee", id: "compress", fichiers: ["mp4"],
    apres: (page) => page.getByText("Viser une taille de fichier").click(),
  },
  {
    nom: "compress-quatre-genres", id: "compress", fichiers: ["photo", "mp4", "silence", "pdf"],
    apres: (page) => page.getByText("Viser une taille de fichier").click(),
  },
  {
    nom: "compress-reduction", id: "compress", fichiers: ["photo"],
    apres: async (page) => {
      await page.getByText("Viser une taille de fichier").click();
      await page.getByRole("radio", { name: "Pourcentage" }).click();
    },
  },
  { id: "mergePDF", fichiers: ["pdf", "pdf2"] },
  { id: "organizePDF", attente: true, fichiers: ["pdf"] },
  { id: "joinVideos", fichiers: ["mp4", "webm"] },
  { id: "cropImage", attente: true, fichiers: ["photo"] },
  { id: "editImage", attente: true, fichiers: ["photo"] },
  { id: "frameImage", fichiers: ["photo"] },
  { id: "redactImage", attente: true, fichiers: ["photo"] },
  { id: "annotateImage", attente: true, fichiers: ["photo"] },
  { id: "createCollage", fichiers: ["photo", "photo2", "photo3"] },
  { id: "removeMetadata", fichiers: ["photo"] },
  { id: "trimAudio", attente: true, fichiers: ["silence"] },
  { id: "redactAudio", attente: true, fichiers: ["silence"] },
  { id: "audioChannels", attente: true, fichiers: ["stereo"] },
  { id: "normalizeAudio", fichiers: ["silence"] },
  { id: "audioToVideo", fichiers: ["silence"] },
  { id: "trimVideo", attente: true, fichiers: ["mp4"] },
  { id: "splitVideo", attente: true, fichiers: ["mp4"] },
  { id: "cropVideo", attente: true, fichiers: ["mp4"] },
  { id: "redactVideo", attente: true, fichiers: ["mp4"] },
  { id: "changeVideoSpeed", attente: true, fichiers: ["mp4"] },
  { id: "videoSnapshots", attente: true, fichiers: ["mp4"] },
];

const fixtures = {};
const tailles = new Map();
let banc = null;

// Made once, on the first test's demand (the environment's own set-up has run by then).
let preparation = null;
const preparer = () => (preparation ??= (async () => {
  const image = (nom, ...args) => {
    const chemin = path.join(env.fixtures, nom);
    execFileSync("convert", [...args, chemin]);
    return chemin;
  };
  Object.assign(fixtures, env.medias);
  fixtures.photo = image("photo.png", "-size", "640x480", "gradient:#d04020-#2040d0");
  fixtures.photo2 = image("photo2.png", "-size", "480x640", "gradient:#20a040-#f0f0f0");
  fixtures.photo3 = image("photo3.png", "-size", "500x500", "xc:#806040");
  fixtures.vignette = image("vignette.png", "-size", "31x44", "xc:white");
  fixtures.pdf = image("doc.pdf", "-size", "300x400", "xc:white");
  fixtures.pdf2 = image("doc2.pdf", "-size", "300x400", "xc:#eeeeee");
  if (bancAbsent) return;
  // The size of each window, as the core opens it.
  banc = demarrerBanc();
  for (const id of new Set(FENETRES.map((f) => f.id))) {
    const avant = banc.fenetres.length;
    const r = await banc.appeler("ouvrir_outil", { id, fichiers: [] }, "banc");
    assert.ok("ok" in r, `ouvrir_outil ${id} : ${JSON.stringify(r)}`);
    tailles.set(id, banc.fenetres[avant]);
  }
})());
after(() => banc?.fermer());

const extension = (chemin) => path.extname(chemin).slice(1).toLowerCase();
const AUDIO = new Set(["wav", "mp3", "flac", "ogg", "m4a", "wma"]);

// The measurements of the fixtures, answered at once.
async function repondre(commande, args) {
  const e = extension(args.fichier ?? "");
  switch (commande) {
    case "infos":
      if (e === "pdf") return { ok: { taille: 2048, pages: 3 } };
      if (e === "png") return { ok: { taille: 40960, largeur: 640, hauteur: 480 } };
      if (AUDIO.has(e)) return { ok: { taille: 384000, duree: 4, canaux: 2 } };
      if (args.fichier === fixtures.grande) return { ok: { taille: 90000, largeur: 1440, hauteur: 1080, duree: 1, ips: 25 } };
      return { ok: { taille: 120000, largeur: 320, hauteur: 240, duree: 3, ips: 25 } };
    case "pics_audio":
      return { ok: Array.from({ length: args.points }, (_, i) => 0.2 + 0.6 * Math.abs(Math.sin(i / 7))) };
    case "bornes_son":
      return { ok: { debut: 1.5, fin: 4 } };
    case "sonie_audio":
      return { ok: { integre: -19.5, plage: 4.2, crete: -1.1 } };
    case "proxy_video":
      return { ok: fixtures.mp4 };
    case "vignettes_pdf":
      return { ok: [fixtures.vignette, fixtures.vignette, fixtures.vignette] };
    case "detecter_zones":
      return { ok: [] };
    case "lire_metadonnees":
      return {
        ok: [{
          id: "exif", titre: "EXIF", champs: [
            { cle: "exif:Artist", libelle: "Auteur", valeur: "Ada", modifiable: true },
            { cle: "exif:Software", libelle: "Logiciel", valeur: "Appareil", modifiable: true },
          ],
        }],
      };
    case "apercu_image":
      return prendreImage(env.fixtures, args.fichier, args.temps);
    default:
      return { rejet: `inattendu : ${commande}` };
  }
}

// The measurements that keep a window waiting, left unanswered to show its wait.
const MESURES = ["infos", "pics_audio", "bornes_son", "sonie_audio", "proxy_video", "vignettes_pdf",
  "detecter_zones", "lire_metadonnees", "apercu_image"];

// The files of a waiting window: a server that never answers.
let muet = null;
const serveurMuet = () => (muet ??= new Promise((ok) => {
  const serveur = http.createServer(() => {});
  serveur.listen(0, "127.0.0.1", () => ok({ serveur, url: `http://127.0.0.1:${serveur.address().port}` }));
})).then((m) => m.url);
after(async () => {
  const m = await muet;
  m?.serveur.closeAllConnections();
  m?.serveur.close();
});

// The headers that a view words otherwise than its window's title (the native title is the
// tool's name, the header says what the window does).
const ENTETES = { audioChannels: "Convertir les canaux audio", mergePDF: "Fusionner les PDF" };

/**
 * The window of a row in `schema`, at its default size or `taille` [width, height]; with
 * `attente`, its measurements are never answered and the page is taken once its wait shows.
 */
async function ouvrir(fenetre, schema, { attente = false, taille } = {}) {
  await preparer();
  const f = tailles.get(fenetre.id);
  const [largeur, hauteur] = taille ?? [f.largeur, f.hauteur];
  // Waiting: nothing is ever measured or read, except what a video window needs to stand (the
  // video's description and kind; its player never gets the video, see below).
  const video = fenetre.fichiers.includes("mp4");
  const page = await nouvellePage(env.navigateur, {
    schema,
    mouvement: "reduce",
    node: attente ? (c, a) => (video && c === "infos" ? repondre(c, a) : new Promise(() => {})) : repondre,
    pont: {
      fichiers: attente && !video ? await serveurMuet() : env.fichiers,
      parNode: MESURES,
      reponses: {
        etat_outil: { ok: { id: fenetre.id, fichiers: fenetre.fichiers.map((f) => fixtures[f]), mica: false } },
        lire_reglages: { rejet: "pas de réglages" },
        executer_outil: { rejet: "essai" },
      },
    },
  });
  if (attente) {
    // The files are read (a video's kind is known), but a player never gets its video: the
    // wait of a video window stays.
    await page.addInitScript((muette) => {
      const src = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, "src");
      Object.defineProperty(HTMLMediaElement.prototype, "src", {
        ...src,
        set(v) { src.set.call(this, this.classList.contains("ui-lecteur-video") ? muette : v); },
      });
    }, `${await serveurMuet()}/video`);
  }
  await page.setViewportSize({ width: largeur, height: hauteur });
  await page.goto(`${env.serveur.url}/outil.html`);
  if (attente) {
    await page.waitForSelector(".ui-action.en-attente .ui-attente:not([hidden])");
    await page.evaluate(() => document.fonts.ready);
    return page;
  }
  // Ready: the action bar stands, nothing is loading any more, every picture is drawn.
  await page.waitForFunction(() => {
    const visible = (e) => !e.closest("[hidden]") && e.getClientRects().length > 0;
    const attente = [...document.querySelectorAll(".ui-attente, .ui-chargement, .ui-progression.indeterminee")]
      .some(visible);
    const pret = [...document.querySelectorAll("[data-pret]")].every((e) => e.dataset.pret !== "non");
    const corps = document.querySelector(".ui-corps");
    const marque = !corps?.hasAttribute("data-pret") || corps.dataset.pret === "oui";
    return document.querySelector(".ui-action:not(.en-attente)") && !attente && pret && marque
      && [...document.images].every((i) => i.complete);
  });
  await page.evaluate(() => document.fonts.ready);
  await fenetre.apres?.(page);
  return page;
}

// What does not fit: every box that scrolls, every control outside the window or cut by a box
// that clips it, every header text on more than one line, every text outside the window, cut by
// a box that clips it, shortened with an ellipsis or broken inside a word, the parts of an action
// bar that overlap, and a header that is not the window's title. `pied`: only what lies in the
// footer (a window at its minimum size may scroll its body, never its action bar).
function defauts({ titre, pied = false } = {}) {
  const fautes = [];
  const nom = (e) => `${e.tagName.toLowerCase()}${e.className && typeof e.className === "string" ? `.${e.className.trim().split(/\s+/).join(".")}` : ""}${e.getAttribute("aria-label") ? `[${e.getAttribute("aria-label")}]` : ""}`;
  // Drawn: not hidden, not in a closed disclosure, not made invisible.
  const visible = (e) => !e.closest("[hidden]") && e.checkVisibility({ visibilityProperty: true });
  const W = document.documentElement.clientWidth;
  const H = document.documentElement.clientHeight;
  const fenetre = { left: 0, top: 0, right: W, bottom: H };
  const dehors = (r, b) => r.left < b.left - 0.5 || r.top < b.top - 0.5 || r.right > b.right + 0.5 || r.bottom > b.bottom + 0.5;
  // The first box around `e` that clips and does not hold all of `r`.
  const coupeur = (e, r) => {
    for (let p = e.parentElement; p && p !== document.body; p = p.parentElement) {
      const s = getComputedStyle(p);
      if (s.overflowX === "visible" && s.overflowY === "visible") continue;
      if (dehors(r, p.getBoundingClientRect())) return p;
    }
    return null;
  };
  const zone = pied ? document.querySelector(".ui-pied") : document.body;
  if (!pied) {
    const page = document.scrollingElement;
    if (page.scrollWidth > W || page.scrollHeight > H) fautes.push(`la page défile (${page.scrollWidth}×${page.scrollHeight})`);
    const entete = document.querySelector(".ui-titre")?.textContent;
    if (entete !== titre) fautes.push(`l'en-tête « ${entete} » n'est pas « ${titre} »`);
    if (document.title !== entete) fautes.push(`le document s'appelle « ${document.title} », l'en-tête « ${entete} »`);
  }
  for (const e of zone.querySelectorAll("*")) {
    if (!visible(e)) continue;
    const s = getComputedStyle(e);
    const defile = (v) => v === "auto" || v === "scroll";
    if (defile(s.overflowY) && e.scrollHeight > e.clientHeight + 1) {
      fautes.push(`${nom(e)} défile de ${e.scrollHeight - e.clientHeight} px en hauteur`);
    }
    if (defile(s.overflowX) && e.scrollWidth > e.clientWidth + 1) {
      fautes.push(`${nom(e)} défile de ${e.scrollWidth - e.clientWidth} px en largeur`);
    }
    if (s.textOverflow === "ellipsis" && e.scrollWidth > e.clientWidth + 1 && e.textContent.trim()) {
      fautes.push(`« ${e.textContent.trim()} » raccourci dans ${nom(e)}`);
    }
  }
  const controles = zone.querySelectorAll("button, input:not([type=hidden]), select, textarea, [role=slider], [role=radio]");
  for (const c of controles) {
    if (!visible(c)) continue;
    const r = c.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) continue;
    if (dehors(r, fenetre)) {
      fautes.push(`${nom(c)} hors de la fenêtre (${Math.round(r.left)},${Math.round(r.top)} ${Math.round(r.width)}×${Math.round(r.height)})`);
      continue;
    }
    const p = coupeur(c, r);
    if (p) fautes.push(`${nom(c)} coupé par ${nom(p)}`);
  }
  // Texts: whole, inside the window and inside what clips them, no word broken across lines.
  const marcheur = document.createTreeWalker(zone, NodeFilter.SHOW_TEXT);
  for (let t = marcheur.nextNode(); t; t = marcheur.nextNode()) {
    const texte = t.textContent.trim();
    const parent = t.parentElement;
    if (!texte || !visible(parent) || parent.closest("select, option, textarea, script, style")) continue;
    const plage = document.createRange();
    plage.selectNodeContents(t);
    const boites = [...plage.getClientRects()].filter((b) => b.width > 0 && b.height > 0);
    const fautif = boites.find((b) => dehors(b, fenetre));
    if (fautif) {
      fautes.push(`« ${texte} » hors de la fenêtre (${Math.round(fautif.left)},${Math.round(fautif.top)})`);
      continue;
    }
    const coupant = boites.map((b) => coupeur(parent, b)).find((p) => p);
    if (coupant) {
      fautes.push(`« ${texte} » coupé par ${nom(coupant)}`);
      continue;
    }
    if (new Set(boites.map((b) => Math.round(b.top))).size < 2) continue;
    // (A compound may break after its hyphen.)
    for (const m of t.textContent.matchAll(/[^\s\u00a0-]{2,}/gu)) {
      const mot = document.createRange();
      mot.setStart(t, m.index);
      mot.setEnd(t, m.index + m[0].length);
      const lignes = new Set([...mot.getClientRects()].filter((b) => b.width > 0).map((b) => Math.round(b.top)));
      if (lignes.size > 1) fautes.push(`« ${m[0]} » coupé en fin de ligne dans ${nom(parent)}`);
    }
  }
  // The parts of an action bar side by side, never over one another.
  for (const barre of zone.querySelectorAll(".ui-action")) {
    if (!visible(barre)) continue;
    const parties = [...barre.querySelectorAll(".ui-action-gauche > *, .ui-attente, .ui-progression, .ui-erreur, .ui-bouton-principal")]
      .filter(visible)
      .map((e) => [e, e.getBoundingClientRect()])
      .filter(([, r]) => r.width > 0 && r.height > 0);
    for (let i = 0; i < parties.length; i += 1) {
      for (let j = i + 1; j < parties.length; j += 1) {
        const [a, ra] = parties[i];
        const [b, rb] = parties[j];
        const x = Math.min(ra.right, rb.right) - Math.max(ra.left, rb.left);
        const y = Math.min(ra.bottom, rb.bottom) - Math.max(ra.top, rb.top);
        if (x > 0.5 && y > 0.5) fautes.push(`${nom(a)} chevauche ${nom(b)}`);
      }
    }
  }
  if (pied) return fautes;
  // Header texts: one line each.
  for (const entete of document.querySelectorAll(".ui-barre-titre, [class*=entete]")) {
    if (!visible(entete)) continue;
    const marcheur = document.createTreeWalker(entete, NodeFilter.SHOW_TEXT);
    for (let t = marcheur.nextNode(); t; t = marcheur.nextNode()) {
      if (!t.textContent.trim() || !visible(t.parentElement)) continue;
      const plage = document.createRange();
      plage.selectNodeContents(t);
      const lignes = new Set([...plage.getClientRects()].filter((b) => b.width > 0).map((b) => Math.round(b.top)));
      if (lignes.size > 1) fautes.push(`« ${t.textContent.trim()} » sur ${lignes.size} lignes dans ${nom(entete)}`);
    }
  }
  return fautes;
}

test("la table couvre toutes les vues d'outil", () => {
  const vues = readdirSync(path.join(racine, "ui"), { withFileTypes: true })
    .filter((d) => d.isDirectory() && d.name !== "_kit" && existsSync(path.join(racine, "ui", d.name, "vue.js")))
    .map((d) => d.name).sort();
  assert.deepEqual([...new Set(FENETRES.map((f) => f.id))].sort(), vues);
});

// Each window has a browser context of its own: four run at a time (one after another, this file
// alone would outlast the rest of the suite on many cores).
describe("chaque fenêtre tient à sa taille", { skip: bancAbsent, concurrency: 4 }, () => {
  for (const schema of ["light", "dark"]) {
    for (const fenetre of FENETRES) {
      const nom = fenetre.nom ?? fenetre.id;
      test(`${nom} en ${schema === "light" ? "clair" : "sombre"}`, async () => {
        const page = await ouvrir(fenetre, schema);
        const dossier = dossierCaptures();
        await mkdir(dossier, { recursive: true });
        await page.screenshot({ path: path.join(dossier, `fenetre-${nom}-${schema === "light" ? "clair" : "sombre"}.png`) });
        const titre = ENTETES[fenetre.id] ?? tailles.get(fenetre.id).titre;
        assert.deepEqual(await page.evaluate(defauts, { titre }), []);
        assert.deepEqual(page.erreurs.map(String), []);
        await page.context().close();
      });
    }
  }
});

// While its measurements are on their way, a window's action bar shows a caption and a moving
// bar: they fit beside its buttons at the window's default and minimum sizes.
describe("chaque attente tient dans sa barre d'action", { skip: bancAbsent, concurrency: 4 }, () => {
  for (const fenetre of FENETRES.filter((f) => f.attente)) {
    for (const minimale of [false, true]) {
      test(`${fenetre.id} en attente, taille ${minimale ? "minimale" : "par défaut"}`, async () => {
        await preparer();
        const f = tailles.get(fenetre.id);
        const taille = minimale ? [Math.ceil(f.largeur_min), Math.ceil(f.hauteur_min)] : [f.largeur, f.hauteur];
        const page = await ouvrir(fenetre, "light", { attente: true, taille });
        const dossier = dossierCaptures();
        await mkdir(dossier, { recursive: true });
        await page.screenshot({ path: path.join(dossier, `attente-${fenetre.id}-${minimale ? "minimale" : "defaut"}.png`) });
        assert.deepEqual(await page.evaluate(defauts, { pied: true }), []);
        assert.deepEqual(page.erreurs.map(String), []);
        await page.context().close();
      });
    }
  }
});
