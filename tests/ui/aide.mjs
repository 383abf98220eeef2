// Shared fixtures of the page tests: a static server for ui/ on 127.0.0.1, Debian's
// Chromium driven by playwright-core, and a fake shell bridge that records the calls.
import { createReadStream } from "node:fs";
import { mkdtemp, rm, stat } from "node:fs/promises";
import os from "node:os";
import http from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";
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
};

/**
 * Serves ui/ on 127.0.0.1 with a free port; resolves to {url, fermer}. With `fixtures` (a folder),
 * "/fixtures/<absolute path>" serves the files under that folder to any origin, as the shell's
 * local-file scheme does.
 */
export async function demarrerServeur({ fixtures } = {}) {
  const serveur = http.createServer(async (req, res) => {
    try {
      const chemin = decodeURIComponent(new URL(req.url, "http://127.0.0.1").pathname);
      let fichier = path.join(dossierUi, path.normalize(chemin));
      let base = dossierUi;
      const entetes = {};
      if (fixtures && chemin.startsWith("/fixtures/")) {
        fichier = path.normalize(chemin.slice("/fixtures".length));
        base = fixtures;
        entetes["Access-Control-Allow-Origin"] = "*";
      }
      if (!fichier.startsWith(base + path.sep) || !(await stat(fichier)).isFile()) throw new Error();
      res.writeHead(200, { ...entetes, "Content-Type": TYPES[path.extname(fichier)] ?? "application/octet-stream" });
      createReadStream(fichier).pipe(res);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((fin) => serveur.listen(0, "127.0.0.1", fin));
  return {
    url: `http://127.0.0.1:${serveur.address().port}`,
    fermer: () => new Promise((fin) => serveur.close(fin)),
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
 * A new page; with `pont` (an object: {label, reponses: {commande: {ok} | {rejet}}}) the fake
 * bridge is installed, without it the page runs as in an ordinary browser.
 */
export async function nouvellePage(navigateur, { pont, schema = "light", mouvement = "no-preference" } = {}) {
  const contexte = await navigateur.newContext({
    colorScheme: schema,
    reducedMotion: mouvement,
    viewport: { width: 420, height: 520 },
  });
  const page = await contexte.newPage();
  const erreurs = [];
  page.on("pageerror", (e) => erreurs.push(e));
  page.erreurs = erreurs;
  if (pont) await page.addInitScript(fauxPont, pont);
  return page;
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

/** Folder for screenshots (under the build folder, never committed). */
export function dossierCaptures() {
  return path.join(process.env.VIREOL_BUILD ?? path.join(racine, "build"), "captures");
}

/**
 * Starts the server and the browser once for the calling test file; both are stopped after it.
 * `env.fixtures` is a fresh folder for generated files, served under `env.fichiers` (pass it as
 * the fake bridge's `fichiers` so that `urlFichier` points there).
 */
export function environnement() {
  const env = {};
  before(async () => {
    env.fixtures = await mkdtemp(path.join(os.tmpdir(), "vireol-ui-"));
    env.serveur = await demarrerServeur({ fixtures: env.fixtures });
    env.fichiers = `${env.serveur.url}/fixtures`;
    env.navigateur = await lancerNavigateur();
  });
  after(async () => {
    await env.navigateur?.close();
    await env.serveur?.fermer();
    if (env.fixtures) await rm(env.fixtures, { recursive: true, force: true });
  });
  return env;
}
