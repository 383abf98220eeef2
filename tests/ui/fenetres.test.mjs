// Every tool window at the size the core opens it, in the light and the dark scheme: nothing
// scrolls, no control lies outside the window or under the edge of a box that clips it, no
// header line wraps. The sizes are asked of the real command table (vireol-banc opens each
// window and reports its size); the measurements are answered here, the frame grabs by ffmpeg.
// Screenshots go to the capture folder of the build.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { after, describe, test } from "node:test";
import { bancAbsent, demarrerBanc, dossierCaptures, environnement, nouvellePage, prendreImage, racine } from "./aide.mjs";

const env = environnement({ medias: true });

// One row per window: the tool, its files (keys of `fixtures`), and what is done once it is
// ready to show the state whose layout is checked.
const FENETRES = [
  { id: "compress", fichiers: ["mp4"] },
  {
    nom: "compress-taille-visee", id: "compress", fichiers: ["mp4"],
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
  { id: "organizePDF", fichiers: ["pdf"] },
  { id: "joinVideos", fichiers: ["mp4", "webm"] },
  { id: "cropImage", fichiers: ["photo"] },
  { id: "editImage", fichiers: ["photo"] },
  { id: "frameImage", fichiers: ["photo"] },
  { id: "redactImage", fichiers: ["photo"] },
  { id: "annotateImage", fichiers: ["photo"] },
  { id: "createCollage", fichiers: ["photo", "photo2", "photo3"] },
  { id: "removeMetadata", fichiers: ["photo"] },
  { id: "trimAudio", fichiers: ["silence"] },
  { id: "redactAudio", fichiers: ["silence"] },
  { id: "audioChannels", fichiers: ["stereo"] },
  { id: "normalizeAudio", fichiers: ["silence"] },
  { id: "audioToVideo", fichiers: ["silence"] },
  { id: "trimVideo", fichiers: ["mp4"] },
  { id: "splitVideo", fichiers: ["mp4"] },
  { id: "cropVideo", fichiers: ["mp4"] },
  { id: "redactVideo", fichiers: ["mp4"] },
  { id: "changeVideoSpeed", fichiers: ["mp4"] },
  { id: "videoSnapshots", fichiers: ["mp4"] },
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
    const f = banc.fenetres[avant];
    tailles.set(id, [f.largeur, f.hauteur]);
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

async function ouvrir(fenetre, schema) {
  await preparer();
  const [largeur, hauteur] = tailles.get(fenetre.id);
  const page = await nouvellePage(env.navigateur, {
    schema,
    mouvement: "reduce",
    node: repondre,
    pont: {
      fichiers: env.fichiers,
      parNode: ["infos", "pics_audio", "bornes_son", "sonie_audio", "proxy_video", "vignettes_pdf",
        "detecter_zones", "lire_metadonnees", "apercu_image"],
      reponses: {
        etat_outil: { ok: { id: fenetre.id, fichiers: fenetre.fichiers.map((f) => fixtures[f]), mica: false } },
        lire_reglages: { rejet: "pas de réglages" },
        executer_outil: { rejet: "essai" },
      },
    },
  });
  await page.setViewportSize({ width: largeur, height: hauteur });
  await page.goto(`${env.serveur.url}/outil.html`);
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
// that clips it, every header text on more than one line.
function defauts() {
  const fautes = [];
  const nom = (e) => `${e.tagName.toLowerCase()}${e.className && typeof e.className === "string" ? `.${e.className.trim().split(/\s+/).join(".")}` : ""}${e.getAttribute("aria-label") ? `[${e.getAttribute("aria-label")}]` : ""}`;
  // Drawn: not hidden, not in a closed disclosure, not made invisible.
  const visible = (e) => !e.closest("[hidden]") && e.checkVisibility({ visibilityProperty: true });
  const W = document.documentElement.clientWidth;
  const H = document.documentElement.clientHeight;
  const page = document.scrollingElement;
  if (page.scrollWidth > W || page.scrollHeight > H) fautes.push(`la page défile (${page.scrollWidth}×${page.scrollHeight})`);
  for (const e of document.querySelectorAll("body *")) {
    if (!visible(e)) continue;
    const s = getComputedStyle(e);
    const defile = (v) => v === "auto" || v === "scroll";
    if (defile(s.overflowY) && e.scrollHeight > e.clientHeight + 1) {
      fautes.push(`${nom(e)} défile de ${e.scrollHeight - e.clientHeight} px en hauteur`);
    }
    if (defile(s.overflowX) && e.scrollWidth > e.clientWidth + 1) {
      fautes.push(`${nom(e)} défile de ${e.scrollWidth - e.clientWidth} px en largeur`);
    }
  }
  const controles = document.querySelectorAll("button, input:not([type=hidden]), select, textarea, [role=slider], [role=radio]");
  for (const c of controles) {
    if (!visible(c)) continue;
    const r = c.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) continue;
    const dehors = (b) => r.left < b.left - 0.5 || r.top < b.top - 0.5 || r.right > b.right + 0.5 || r.bottom > b.bottom + 0.5;
    if (dehors({ left: 0, top: 0, right: W, bottom: H })) {
      fautes.push(`${nom(c)} hors de la fenêtre (${Math.round(r.left)},${Math.round(r.top)} ${Math.round(r.width)}×${Math.round(r.height)})`);
      continue;
    }
    for (let p = c.parentElement; p && p !== document.body; p = p.parentElement) {
      const s = getComputedStyle(p);
      if (s.overflowX === "visible" && s.overflowY === "visible") continue;
      if (dehors(p.getBoundingClientRect())) {
        fautes.push(`${nom(c)} coupé par ${nom(p)}`);
        break;
      }
    }
  }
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

describe("chaque fenêtre tient à sa taille", { skip: bancAbsent }, () => {
  for (const schema of ["light", "dark"]) {
    for (const fenetre of FENETRES) {
      const nom = fenetre.nom ?? fenetre.id;
      test(`${nom} en ${schema === "light" ? "clair" : "sombre"}`, async () => {
        const page = await ouvrir(fenetre, schema);
        const dossier = dossierCaptures();
        await mkdir(dossier, { recursive: true });
        await page.screenshot({ path: path.join(dossier, `fenetre-${nom}-${schema === "light" ? "clair" : "sombre"}.png`) });
        assert.deepEqual(await page.evaluate(defauts), []);
        assert.deepEqual(page.erreurs.map(String), []);
        await page.context().close();
      });
    }
  }
});
