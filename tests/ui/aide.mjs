// Shared fixtures of the page tests: a static server for ui/ (and for generated files, with
// byte ranges as the shell's local-file scheme serves them) on 127.0.0.1, Debian's Chromium
// driven by playwright-core, a fake shell bridge that records the calls, media fixtures made
// by ffmpeg, and the headless shell to run the real command table.
import { execFile, spawn, spawnSync } from "node:child_process";
import { createReadStream, existsSync } from "node:fs";
import { mkdtemp, readFile, rm, stat } from "node:fs/promises";
import http from "node:http";
import os from "node:os";
import readline from "node:readline";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, afterEach, before, beforeEach } from "node:test";
import { chromium } from "playwright-core";

export const racine = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const dossierUi = path.join(racine, "ui");

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".json": "application/json",
  // The shell's types of media files.
  ".mp4": "video/mp4",
  ".webm": "video/webm",
  ".mov": "video/quicktime",
  ".mkv": "video/x-matroska",
  ".wmv": "video/x-ms-wmv",
  ".wav": "audio/wav",
  ".mp3": "audio/mpeg",
  ".wma": "audio/x-ms-wma",
  ".flac": "audio/flac",
  ".ogg": "audio/ogg",
  ".m4a": "audio/mp4",
  ".aiff": "audio/aiff",
};

// One byte range of a "Range" header for a file of `taille` bytes: [debut, fin], null when
// the header asks for none, "hors" when it cannot be served.
function plageDemandee(entete, taille) {
  if (!entete) return null;
  const m = /^bytes=(\d*)-(\d*)$/.exec(entete.trim());
  if (!m || (m[1] === "" && m[2] === "")) return "hors";
  let debut;
  let fin;
  if (m[1] === "") {
    debut = Math.max(0, taille - Number(m[2]));
    fin = taille - 1;
  } else {
    debut = Number(m[1]);
    fin = m[2] === "" ? taille - 1 : Math.min(Number(m[2]), taille - 1);
  }
  return debut >= taille || fin < debut ? "hors" : [debut, fin];
}

// The tool window's router as the tests serve it: its view map also routes "_kit", the page
// kit's demonstration view, which the product does not route.
const routeurOutil = path.join(dossierUi, "outil", "outil.js");
async function routeurAvecKit() {
  const source = await readFile(routeurOutil, "utf8");
  const carte = "export const VUES = new Map([";
  if (!source.includes(carte)) throw new Error(`${carte} introuvable dans ui/outil/outil.js`);
  return source.replace(carte, `${carte}\n  ["_kit", () => import("../_kit/vue.js")],`);
}

/**
 * Serves ui/ on 127.0.0.1 with a free port; resolves to {url, fermer, requetes}. With
 * `fixtures` (a folder), "/fixtures/<absolute path>" serves the regular files under that folder
 * to any origin, with one byte range (206, 416, Accept-Ranges), as the shell's local-file scheme
 * does; `requetes` lists the paths asked there.
 */
export async function demarrerServeur({ fixtures } = {}) {
  const requetes = [];
  const serveur = http.createServer(async (req, res) => {
    try {
      const chemin = decodeURIComponent(new URL(req.url, "http://127.0.0.1").pathname);
      if (fixtures && chemin.startsWith("/fixtures/")) {
        const fichier = path.normalize(chemin.slice("/fixtures".length));
        requetes.push(fichier);
        const infos = await stat(fichier).catch(() => null);
        if (!fichier.startsWith(fixtures + path.sep) || !infos?.isFile()) throw new Error();
        const entetes = {
          "Access-Control-Allow-Origin": "*",
          "Accept-Ranges": "bytes",
          "Content-Type": TYPES[path.extname(fichier).toLowerCase()] ?? "application/octet-stream",
        };
        const plage = plageDemandee(req.headers.range, infos.size);
        if (plage === "hors") {
          res.writeHead(416, { ...entetes, "Content-Range": `bytes */${infos.size}` }).end();
        } else if (plage === null) {
          res.writeHead(200, { ...entetes, "Content-Length": infos.size });
          createReadStream(fichier).pipe(res);
        } else {
          res.writeHead(206, {
            ...entetes,
            "Content-Length": plage[1] - plage[0] + 1,
            "Content-Range": `bytes ${plage[0]}-${plage[1]}/${infos.size}`,
          });
          createReadStream(fichier, { start: plage[0], end: plage[1] }).pipe(res);
        }
        return;
      }
      const fichier = path.join(dossierUi, path.normalize(chemin));
      if (!fichier.startsWith(dossierUi + path.sep) || !(await stat(fichier)).isFile()) throw new Error();
      const routeur = fichier === routeurOutil ? await routeurAvecKit() : null;
      res.writeHead(200, { "Content-Type": TYPES[path.extname(fichier)] ?? "application/octet-stream" });
      if (routeur !== null) res.end(routeur);
      else createReadStream(fichier).pipe(res);
    } catch {
      if (!res.headersSent) res.writeHead(404).end();
    }
  });
  await new Promise((fin) => serveur.listen(0, "127.0.0.1", fin));
  return {
    url: `http://127.0.0.1:${serveur.address().port}`,
    requetes,
    fermer: () => new Promise((fin) => {
      serveur.closeAllConnections?.();
      serveur.close(fin);
    }),
  };
}

export function lancerNavigateur() {
  return chromium.launch({
    executablePath: process.env.VIREOL_CHROMIUM ?? "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--autoplay-policy=no-user-gesture-required",
      "--mute-audio",
    ],
  });
}

/** Runs in the page before its scripts: the fake `__VIREOL__` and its test handle `__faux`. */
function fauxPont(config) {
  const appels = [];
  const ecouteurs = new Map();
  globalThis.__faux = {
    appels,
    // Calls as the core would see them (JSON round trip, so undefined members vanish).
    liste: (commande) =>
      appels.filter((a) => commande === undefined || a.commande === commande).map((a) => ({ commande: a.commande, args: a.args })),
    repondre(i, valeur) { appels[i].resoudre(valeur); },
    rejeter(i, valeur) { appels[i].rejeter(valeur); },
    emettre(nom, charge) { globalThis.__VIREOL__.recevoir(nom, charge); },
    abonnes: (nom) => (ecouteurs.get(nom) ?? new Set()).size,
  };
  globalThis.__VIREOL__ = {
    label: config.label ?? "outil-1",
    invoke(commande, args) {
      return new Promise((resoudre, rejeter) => {
        appels.push({ commande, args: JSON.parse(JSON.stringify(args ?? {})), resoudre, rejeter });
        // Answered in Node: every call with the headless shell, or the commands listed.
        if (config.banc || (config.parNode ?? []).includes(commande)) {
          globalThis.__vireolNode(commande, JSON.parse(JSON.stringify(args ?? {}))).then((enveloppe) => {
            if (enveloppe && "ok" in enveloppe) resoudre(enveloppe.ok);
            else rejeter(enveloppe?.rejet);
          }, rejeter);
          return;
        }
        const auto = config.reponses?.[commande];
        if (auto && "ok" in auto) resoudre(auto.ok);
        else if (auto && "rejet" in auto) rejeter(auto.rejet);
      });
    },
    ecouter(nom, rappel) {
      if (!ecouteurs.has(nom)) ecouteurs.set(nom, new Set());
      const entree = (charge) => rappel(charge);
      ecouteurs.get(nom).add(entree);
      return Promise.resolve(() => ecouteurs.get(nom).delete(entree));
    },
    urlFichier: (chemin) => `${config.fichiers ?? "fichier://localhost"}${encodeURI(chemin)}`,
    recevoir(nom, charge) {
      for (const rappel of ecouteurs.get(nom) ?? []) rappel(structuredClone(charge));
    },
  };
}

/**
 * A new page; with `pont` (an object: {label, fichiers, reponses: {commande: {ok} | {rejet}},
 * parNode: [commande…], banc}) the fake bridge is installed, without it the page runs as in an
 * ordinary browser. `fichiers` is the address before a path that `urlFichier` gives (the test
 * server's fixture route). The commands of `parNode`, or every command when `banc` is set, are
 * answered by `node` (async (commande, args) → {ok} | {rejet}), e.g. `banc.appeler`. The page
 * is closed once the test that opened it has ended, unless `duFichier` keeps it for the file.
 */
export async function nouvellePage(navigateur, { pont, schema = "light", mouvement = "no-preference", node, echelle, duFichier = false } = {}) {
  const contexte = await navigateur.newContext({
    colorScheme: schema,
    reducedMotion: mouvement,
    viewport: { width: 420, height: 520 },
    ...(echelle ? { deviceScaleFactor: echelle } : {}),
  });
  if (!duFichier) {
    pagesDesTests.add(contexte);
    contexte.on("close", () => pagesDesTests.delete(contexte));
  }
  // Waits end on their state; the deadline only bounds a failure, and a loaded machine is slow.
  contexte.setDefaultTimeout(180_000);
  const page = await contexte.newPage();
  if (node) await page.exposeFunction("__vireolNode", node);
  const erreurs = [];
  page.on("pageerror", (e) => erreurs.push(e));
  page.erreurs = erreurs;
  if (pont) await page.addInitScript(fauxPont, pont);
  // waitForFunction polls a synchronous predicate: the promise an async one returns is truthy at
  // once, so such a wait would end before its condition holds.
  const attendreFonction = page.waitForFunction.bind(page);
  page.waitForFunction = (predicat, ...reste) =>
    (predicat?.constructor?.name === "AsyncFunction"
      ? Promise.reject(new TypeError("waitForFunction attend un prédicat synchrone"))
      : attendreFonction(predicat, ...reste));
  return page;
}

// The browser paints every open page at each frame, idle or not: a page a test leaves open
// costs processor time until the file ends. Pages are closed when the tests that may use them
// have ended (those of a concurrent group end together), except a page opened for the whole file
// (`duFichier`).
const pagesDesTests = new Set();
let testsEnCours = 0;
function fermerPagesEnFinDeTest() {
  beforeEach(() => { testsEnCours += 1; });
  afterEach(async () => {
    testsEnCours -= 1;
    if (testsEnCours > 0) return;
    const contextes = [...pagesDesTests];
    pagesDesTests.clear();
    await Promise.all(contextes.map((c) => c.close()));
  });
}

/**
 * Stops the page's animation clock: the animations and transitions started afterwards stay at
 * their first frame, so `document.getAnimations()` still lists them however late the test looks.
 */
export async function figerAnimations(page) {
  const session = await page.context().newCDPSession(page);
  await session.send("Animation.enable");
  await session.send("Animation.setPlaybackRate", { playbackRate: 0 });
}

/** Calls recorded by the fake bridge, optionally of one command. */
export const appels = (page, commande) => page.evaluate((c) => __faux.liste(c), commande);

/** Waits until the fake bridge has recorded `n` calls of `commande`. */
export function attendreAppels(page, commande, n = 1) {
  return page.waitForFunction(([c, k]) => __faux.liste(c).length >= k, [commande, n]);
}

/** Index (in the recording) of the last call of `commande`. */
export const dernierAppel = (page, commande) =>
  page.evaluate((c) => __faux.appels.findLastIndex((a) => a.commande === c), commande);

/** Waits until the page stands still for a capture: its fonts loaded and every animation and
 * transition that ends has ended (an endless one, such as a spinner, is left running). */
export async function attendreImmobile(page) {
  await page.evaluate(() => document.fonts.ready.then(() => true));
  await page.waitForFunction(
    () => document.getAnimations().every((a) => a.effect?.getTiming().iterations === Infinity || a.playState !== "running"),
    null, { timeout: 10_000 });
}

/** Folder for screenshots (under the build folder, never committed). */
export function dossierCaptures() {
  return path.join(process.env.VIREOL_BUILD ?? path.join(racine, "build"), "captures");
}

/**
 * Starts the server and the browser once for the calling test file; both are stopped after it.
 * `env.fixtures` is a fresh folder for generated files, served under `env.fichiers` (pass it as
 * the fake bridge's `fichiers` so that `urlFichier` points there); with `medias`, `env.medias`
 * holds the media fixtures made there.
 */
export function environnement({ medias = false } = {}) {
  const env = {};
  fermerPagesEnFinDeTest();
  before(async () => {
    env.fixtures = await mkdtemp(path.join(os.tmpdir(), "vireol-ui-"));
    if (medias) env.medias = fabriquerMedias(env.fixtures);
    env.serveur = await demarrerServeur({ fixtures: env.fixtures });
    env.fichiers = `${env.serveur.url}/fixtures`;
    env.navigateur = await lancerNavigateur();
  });
  after(async () => {
    await env.navigateur?.close();
    await env.serveur?.fermer();
    await Promise.all(prisesEnCours);
    if (env.fixtures) await rm(env.fixtures, { recursive: true, force: true });
  });
  return env;
}

/**
 * The answer a fake bridge gives to "apercu_image": a real ffmpeg grab of `fichier` at `temps`
 * into a new file of `dossier`, {ok: path} or {rejet}. Run without blocking, so the driver keeps
 * serving the page while frames are grabbed on a loaded machine.
 */
let prises = 0;
// The grabs still running: the fixture folder is removed once they have ended.
const prisesEnCours = new Set();
export function prendreImage(dossier, fichier, temps) {
  prises += 1;
  const sortie = path.join(dossier, `grab-${process.pid}-${prises}.png`);
  const prise = new Promise((resoudre) => {
    execFile("ffmpeg", ["-v", "error", "-y", "-ss", String(temps ?? 0), "-i", fichier, "-frames:v", "1", "-update", "1", sortie],
      (e) => resoudre(e ? { rejet: "prise impossible" } : { ok: sortie }));
  });
  prisesEnCours.add(prise);
  prise.finally(() => prisesEnCours.delete(prise));
  return prise;
}

const executer = (programme, args) => new Promise((resoudre) => {
  execFile(programme, args, { encoding: "buffer", maxBuffer: 1 << 28 }, (e, sortie, erreurs) => resoudre({ e, sortie, erreurs }));
});
const derniereLigne = (octets) => octets.toString("utf8").trim().split("\n").at(-1) ?? "";

/**
 * The core's sound measurements as a fake bridge's `node` answers them, made by FFprobe and
 * FFmpeg on the real file: "infos" {taille, duree, canaux} of its first audio stream, and
 * "pics_audio": for each of `points` shares of the samples, the largest absolute sample of
 * every channel, or of channel `canal` alone. A file they cannot read is {rejet} with their
 * last error line.
 */
export async function mesurerSon(commande, { fichier, points, canal }) {
  const sonde = await executer("ffprobe", ["-v", "error", "-select_streams", "a:0", "-show_entries",
    "format=duration,size:stream=channels", "-of", "json", fichier]);
  if (sonde.e) return { rejet: derniereLigne(sonde.erreurs) };
  const { format = {}, streams: [flux] = [] } = JSON.parse(sonde.sortie.toString("utf8"));
  if (commande === "infos") return { ok: { taille: Number(format.size), duree: Number(format.duration), canaux: flux?.channels ?? null } };
  if (commande !== "pics_audio") return { rejet: `inattendu : ${commande}` };
  const filtre = canal === undefined ? [] : ["-af", `pan=mono|c0=c${canal}`];
  const lu = await executer("ffmpeg", ["-v", "error", "-i", fichier, "-map", "0:a:0", ...filtre, "-f", "f32le", "-"]);
  if (lu.e) return { rejet: derniereLigne(lu.erreurs) };
  const n = canal === undefined ? flux.channels : 1;
  // A copy: the output may start at an offset that is not a multiple of 4.
  const echantillons = new Float32Array(Uint8Array.from(lu.sortie).buffer, 0, Math.floor(lu.sortie.length / 4));
  const trames = echantillons.length / n;
  return {
    ok: Array.from({ length: points }, (_, i) => {
      let max = 0;
      for (let j = Math.floor((i * trames) / points) * n; j < Math.floor(((i + 1) * trames) / points) * n; j += 1) {
        max = Math.max(max, Math.abs(echantillons[j]));
      }
      return Math.min(1, max);
    }),
  };
}

function ffmpeg(...args) {
  const r = spawnSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", ...args], { encoding: "utf8" });
  if (r.status !== 0) throw new Error(`ffmpeg : ${r.stderr || r.error}`);
}

/**
 * Media fixtures made in `dossier` by ffmpeg; resolves to their paths: `webm` and `mp4` (3 s,
 * 320×240, 25 images a second, with sound), `grande` (1 s, 1440×1080 H.264), `stereo` (a WAV
 * whose left channel is louder than its right), `silence` (a WAV with 1.5 s of silence before
 * 2.5 s of tone), `ton` (a 4-s WAV whose tone lasts from 0.5 s to 3.5 s), `wma` and `prores`
 * (which the browser cannot play).
 */
export function fabriquerMedias(dossier) {
  const f = (nom) => path.join(dossier, nom);
  const image = ["-f", "lavfi", "-i", "testsrc=duration=3:size=320x240:rate=25"];
  const son = ["-f", "lavfi", "-i", "sine=frequency=440:duration=3"];
  ffmpeg(...image, ...son, "-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "300k", "-c:a", "libopus", "-shortest", f("clip.webm"));
  ffmpeg(...image, ...son, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", f("clip.mp4"));
  ffmpeg("-f", "lavfi", "-i", "testsrc=duration=1:size=1440x1080:rate=25", "-c:v", "libx264", "-pix_fmt", "yuv420p",
    f("grande.mp4"));
  ffmpeg("-f", "lavfi", "-i", "aevalsrc=0.8*sin(2*PI*440*t)|0.2*sin(2*PI*660*t):s=48000:d=2", f("stereo.wav"));
  ffmpeg("-f", "lavfi", "-i", "aevalsrc=if(lt(t\\,1.5)\\,0\\,0.5*sin(2*PI*440*t)):s=48000:d=4", f("voix.wav"));
  ffmpeg("-f", "lavfi", "-i", "aevalsrc=if(between(t\\,0.5\\,3.5)\\,0.5*sin(2*PI*440*t)\\,0):s=48000:d=4", f("ton.wav"));
  ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "wmav2", f("son.wma"));
  ffmpeg("-f", "lavfi", "-i", "testsrc=duration=1:size=160x120:rate=25", "-c:v", "prores_ks", f("clip.mov"));
  return {
    webm: f("clip.webm"), mp4: f("clip.mp4"), grande: f("grande.mp4"), stereo: f("stereo.wav"),
    silence: f("voix.wav"), ton: f("ton.wav"), wma: f("son.wma"), prores: f("clip.mov"),
  };
}

/** The headless shell's program: VIREOL_BANC, else the one of the build folder. */
export const programmeBanc = process.env.VIREOL_BANC
  ?? path.join(process.env.VIREOL_BUILD ?? path.join(racine, "build"), "outils_dev/banc/vireol-banc");
/** Why a test that needs the headless shell is skipped, or false when it is built. */
export const bancAbsent = !existsSync(programmeBanc) && "vireol-banc non construit";

/**
 * The headless shell (`vireol-banc`) running the real command table: `appeler(commande, args,
 * fenetre)` resolves to its reply envelope; its events go to `surEvenement({evenement, charge,
 * fenetre})`, the windows it opens to `fenetres`. `fermer()` ends its input and waits for it.
 */
export function demarrerBanc({ surEvenement } = {}) {
  const banc = spawn(programmeBanc, [], { stdio: ["pipe", "pipe", "inherit"] });
  const attente = new Map();
  const fenetres = [];
  let n = 0;
  readline.createInterface({ input: banc.stdout }).on("line", (ligne) => {
    const message = JSON.parse(ligne);
    if ("fenetre_ouverte" in message) fenetres.push(message.fenetre_ouverte);
    else if ("evenement" in message) surEvenement?.(message);
    else if (attente.has(message.n)) {
      attente.get(message.n)("ok" in message ? { ok: message.ok } : { rejet: message.rejet });
      attente.delete(message.n);
    }
  });
  const fin = new Promise((ok) => banc.on("close", ok));
  return {
    fenetres,
    appeler(commande, args, fenetre = "outil-1") {
      n += 1;
      const numero = n;
      return new Promise((ok) => {
        attente.set(numero, ok);
        banc.stdin.write(`${JSON.stringify({ n: numero, fenetre, commande, args })}\n`);
      });
    },
    async fermer() {
      banc.stdin.end();
      return fin;
    },
  };
}
