// Tool windows never run on a value the user has not seen: while the measurements a view's
// options depend on are on their way, its main button is disabled, a "Chargement…" state and a
// moving bar are shown; once they arrive the button is enabled. The files are served by a
// server that holds every request until the test lets them through.
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import http from "node:http";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { environnement, nouvellePage, racine } from "./aide.mjs";

const env = environnement({ medias: true });

// Holds every request until `liberer()`; then sends each to the fixture route (307).
let retenu;
before(async () => {
  const attente = [];
  let libre = false;
  const renvoyer = (req, res) => {
    res.writeHead(307, { Location: `${env.fichiers}${req.url}`, "Access-Control-Allow-Origin": "*" }).end();
  };
  const serveur = http.createServer((req, res) => {
    if (libre) renvoyer(req, res);
    else attente.push([req, res]);
  });
  await new Promise((ok) => serveur.listen(0, "127.0.0.1", ok));
  retenu = {
    url: `http://127.0.0.1:${serveur.address().port}`,
    liberer() {
      libre = true;
      for (const [req, res] of attente.splice(0)) renvoyer(req, res);
    },
    retenir() { libre = false; },
    fermer: () => new Promise((ok) => { serveur.closeAllConnections?.(); serveur.close(ok); }),
  };
});
after(() => retenu?.fermer());

// id, the fixture, the commands left unanswered until the test answers them (with their
// answer), and the fake bridge's other answers.
const VUES = [
  // The core's measurements alone hold the sound windows: the page reads nothing of the file.
  ...["trimAudio", "redactAudio", "audioChannels"].map((id) => ({
    id, media: "silence", pendantes: { infos: { taille: 1, duree: 4, canaux: 1 } },
    reponses: { pics_audio: { ok: Array(400).fill(0.5) } },
  })),
  { id: "trimVideo", media: "mp4", fichiersRetenus: true },
  { id: "splitVideo", media: "mp4", fichiersRetenus: true },
  { id: "cropVideo", media: "mp4", fichiersRetenus: true },
  { id: "redactVideo", media: "mp4", fichiersRetenus: true },
  { id: "changeVideoSpeed", media: "mp4", fichiersRetenus: true },
  { id: "videoSnapshots", media: "mp4", fichiersRetenus: true },
  { id: "cropImage", image: true, fichiersRetenus: true },
  { id: "editImage", image: true, fichiersRetenus: true },
  { id: "redactImage", image: true, fichiersRetenus: true },
  { id: "annotateImage", image: true, fichiersRetenus: true },
  { id: "organizePDF", chemin: "/d/doc.pdf", pendantes: { vignettes_pdf: [] }, reponses: { infos: { ok: { taille: 1, pages: 3 } } } },
];

// Every view whose action bar waits for measurements has its row: a new one cannot be left out.
test("chaque vue qui attend ses mesures a sa ligne", () => {
  const attendent = readdirSync(path.join(racine, "ui"), { withFileTypes: true })
    .filter((d) => d.isDirectory() && existsSync(path.join(racine, "ui", d.name, "vue.js")))
    .filter((d) => /\.attendre\(/u.test(readFileSync(path.join(racine, "ui", d.name, "vue.js"), "utf8")))
    .map((d) => d.name).sort();
  assert.deepEqual([...new Set(VUES.map((v) => v.id))].filter((id) => attendent.includes(id)).sort(), attendent);
});

async function ouvrir(vue) {
  const fichier = vue.chemin ?? (vue.image ? env.image : env.medias[vue.media]);
  const pendantes = Object.keys(vue.pendantes ?? {});
  const page = await nouvellePage(env.navigateur, {
    mouvement: "reduce",
    pont: {
      fichiers: vue.fichiersRetenus ? retenu.url : env.fichiers,
      reponses: {
        etat_outil: { ok: { id: vue.id, fichiers: [fichier], mica: false } },
        infos: { ok: { taille: 1, duree: 3, largeur: 320, hauteur: 240, ips: 25, canaux: 2 } },
        pics_audio: { rejet: "pas de pics" },
        apercu_image: { rejet: "pas d'image" },
        executer_outil: { rejet: "essai" },
        ...(vue.reponses ?? {}),
        ...Object.fromEntries(pendantes.map((c) => [c, undefined])),
      },
    },
  });
  await page.setViewportSize({ width: 400, height: 700 });
  await page.goto(`${env.serveur.url}/outil.html`);
  return { page, pendantes };
}

// No main button that could run, and a visible loading state with a moving bar.
async function enChargement(page) {
  await page.waitForFunction(() => {
    const visible = (e) => e && !e.closest("[hidden]") && e.getClientRects().length > 0;
    const bouton = document.querySelector(".ui-bouton-principal");
    const etat = [...document.querySelectorAll(".ui-attente, .ui-chargement")].find(visible);
    const barre = [...document.querySelectorAll(".ui-progression.indeterminee")].find(visible);
    return (!bouton || bouton.disabled) && etat && barre;
  });
}

describe("rien ne se lance avant les mesures", () => {
  before(async () => {
    const { execFileSync } = await import("node:child_process");
    env.image = `${env.fixtures}/photo.png`;
    execFileSync("convert", ["-size", "120x80", "gradient:red-blue", env.image]);
  });

  for (const vue of VUES) {
    test(`${vue.id} : bouton désactivé et « Chargement » jusqu'aux mesures`, async () => {
      retenu.retenir();
      const { page, pendantes } = await ouvrir(vue);
      await enChargement(page);
      const texte = await page.evaluate(() => [...document.querySelectorAll(".ui-attente, .ui-chargement")]
        .filter((e) => !e.closest("[hidden]")).map((e) => e.textContent).join(" "));
      assert.match(texte, /Chargement|Lecture|Préparation/u);
      // A click meanwhile runs nothing.
      await page.evaluate(() => document.querySelector(".ui-bouton-principal")?.click());
      for (const c of pendantes) {
        await page.waitForFunction((n) => __faux.liste(n).length > 0, c);
        await page.evaluate(([n, v]) => __faux.repondre(__faux.appels.findIndex((a) => a.commande === n), v),
          [c, vue.pendantes[c]]);
      }
      if (vue.fichiersRetenus) retenu.liberer();
      await page.waitForFunction(() => document.querySelector(".ui-action:not(.en-attente)") !== null,
        null, { timeout: 60000 });
      // Views whose button also waits for the user's first zone stay disabled.
      const attendu = !["redactAudio", "redactVideo", "splitVideo", "redactImage"].includes(vue.id);
      assert.equal(await page.locator(".ui-bouton-principal").isEnabled(), attendu);
      assert.equal(await page.evaluate(() => __faux.liste("executer_outil").length), 0);
      assert.equal(await page.locator(".ui-action.en-attente").count(), 0);
      assert.deepEqual(page.erreurs, []);
      await page.context().close();
    });
  }
});

describe("une lecture qui échoue dit pourquoi", () => {
  test("organiser un PDF protégé : la raison du cœur, en entier, et rien à lancer", async () => {
    const message = "verrou.pdf est protégé par un mot de passe";
    const page = await nouvellePage(env.navigateur, {
      pont: {
        reponses: {
          etat_outil: { ok: { id: "organizePDF", fichiers: ["/d/verrou.pdf"], mica: false } },
          vignettes_pdf: { rejet: { type: "io", message } },
          infos: { rejet: { type: "echec", message: "poppler a échoué (code 1) : Incorrect password" } },
        },
      },
    });
    await page.setViewportSize({ width: 560, height: 600 });
    await page.goto(`${env.serveur.url}/outil.html`);
    await page.waitForSelector("[data-pret=oui]");
    const erreur = page.locator(".ui-erreur-texte");
    assert.equal(await erreur.textContent(), message);
    // Shown whole, not cut to nothing.
    assert.ok(await erreur.evaluate((e) => e.scrollWidth <= e.clientWidth + 1 && e.clientWidth > 100));
    assert.equal(await page.locator(".org-entete").getByText("0 page").count(), 1);
    assert.equal(await page.locator(".ui-bouton-principal").isDisabled(), true);
    await page.context().close();
  });
});

// Views whose wait includes a long preparation of the core (peaks of a sound, a document's
// thumbnails): the command left pending, and the answer the test gives it.
const PREPARATIONS = [
  { id: "trimAudio", media: "silence", commande: "pics_audio", reponse: [0.5, 0.25] },
  { id: "redactAudio", media: "silence", commande: "pics_audio", reponse: [0.5, 0.25] },
  { id: "audioChannels", media: "stereo", commande: "pics_audio", reponse: [0.5, 0.25] },
  { id: "normalizeAudio", media: "silence", commande: "pics_audio", reponse: [0.5, 0.25] },
  { id: "organizePDF", chemin: "/d/doc.pdf", commande: "vignettes_pdf", reponse: [], reponses: { infos: { ok: { taille: 1, pages: 3 } } } },
];

describe("une longue préparation montre sa progression", () => {
  for (const vue of PREPARATIONS) {
    test(`${vue.id} : la barre suit « ${vue.commande} » dès le premier rapport, pour ce fichier seul`, async () => {
      // The file itself stays unread meanwhile: the core's preparation never waits for the
      // page's own decoding of the whole file.
      retenu.retenir();
      const fichier = vue.chemin ?? env.medias[vue.media];
      const { page } = await ouvrir({ ...vue, fichiersRetenus: true, pendantes: { [vue.commande]: vue.reponse } });
      await page.waitForFunction((n) => __faux.liste(n).length > 0 && __faux.abonnes("vireol://preparation") > 0,
        vue.commande);
      // The measured bar shown, as a percentage, or null.
      const mesure = () => page.evaluate(() => {
        const visible = (e) => !e.closest("[hidden]") && e.getClientRects().length > 0;
        const barre = [...document.querySelectorAll(".ui-progression:not(.indeterminee)")].find(visible);
        return barre?.getAttribute("aria-valuenow") ?? null;
      });
      assert.equal(await mesure(), null);
      // Every value the bars take, in order.
      await page.evaluate(() => {
        globalThis.__valeurs = [];
        new MutationObserver((l) => l.filter((m) => m.target.classList.contains("ui-progression"))
          .forEach((m) => globalThis.__valeurs.push(m.target.getAttribute("aria-valuenow"))))
          .observe(document.body, { subtree: true, attributeFilter: ["aria-valuenow"] });
      });
      const emettre = (charge) => page.evaluate((c) => __faux.emettre("vireol://preparation", c), charge);
      await emettre({ fichier, fraction: 0.42 });
      await page.waitForFunction(() => [...document.querySelectorAll(".ui-progression:not(.indeterminee)")]
        .some((b) => b.getAttribute("aria-valuenow") === "42"));
      await emettre({ fichier: "/ailleurs/autre", fraction: 0.9 });
      await emettre({ fichier, fraction: 0.57 });
      await page.waitForFunction(() => [...document.querySelectorAll(".ui-progression:not(.indeterminee)")]
        .some((b) => b.getAttribute("aria-valuenow") === "57"));
      assert.equal(await mesure(), "57");
      // (Two channels read at once may set the same value twice.)
      const prises = (await page.evaluate(() => globalThis.__valeurs)).filter((v, i, l) => v !== null && v !== l[i - 1]);
      assert.deepEqual(prises, ["42", "57"]);
      // Answered: the bar goes with the wait, and so does the subscription.
      for (const i of await page.evaluate((n) => __faux.appels.flatMap((a, j) => (a.commande === n ? [j] : [])), vue.commande))
        await page.evaluate(([j, v]) => __faux.repondre(j, v), [i, vue.reponse]);
      await page.waitForFunction(() => document.querySelector(".ui-action:not(.en-attente)") !== null
        && __faux.abonnes("vireol://preparation") === 0, null, { timeout: 60000 });
      assert.equal(await mesure(), null);
      assert.deepEqual(page.erreurs, []);
      await page.context().close();
    });
  }
});
