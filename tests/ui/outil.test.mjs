// The tool window page: request, backdrop class, view table and the context given to views.
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { describe, test } from "node:test";
import {
  appels, attendreAppels, dernierAppel, dossierCaptures, environnement, nouvellePage,
} from "./aide.mjs";

const env = environnement();

// A stand-in view: it keeps its context for the test and draws a little with the kit's classes.
const VUE_FACTICE = `
export const vue = {
  async monter(racine, contexte) {
    globalThis.__contexte = contexte;
    racine.className = "ui-fenetre";
    racine.innerHTML = '<header class="ui-barre-titre"><button class="ui-fermer" aria-label="Fermer"></button>'
      + '<h1 class="ui-titre">Vue factice</h1></header><main class="ui-corps">'
      + '<h2 class="ui-section">Fichiers</h2><p class="ui-legende"></p>'
      + '<div class="ui-ligne"><label class="ui-ligne-libelle">Choix</label><button class="ui-bouton">Un bouton</button></div>'
      + '<hr class="ui-separateur"></main><footer class="ui-pied"><div class="ui-action"><div class="ui-action-etat"></div>'
      + '<button class="ui-bouton ui-bouton-principal">Appliquer</button></div></footer>';
    racine.querySelector(".ui-legende").textContent = contexte.id + " : " + contexte.fichiers.join(" | ");
  },
};`;

async function ouvrir(adresse, options = {}) {
  const page = await nouvellePage(env.navigateur, options);
  await page.route("**/compress/vue.js", (route) =>
    route.fulfill({ contentType: "text/javascript", body: VUE_FACTICE }));
  await page.goto(`${env.serveur.url}/${adresse}`);
  return page;
}

const requete = (id, fichiers, mica) => ({ pont: { reponses: { etat_outil: { ok: { id, fichiers, mica } } } } });

describe("requête de la fenêtre", () => {
  const cas = [
    { nom: "etat_outil nul", adresse: "outil.html", options: { pont: { reponses: { etat_outil: { ok: null } } } },
      texte: "Aucun outil demandé.", mica: false },
    { nom: "outil sans vue, avec Mica", adresse: "outil.html", options: requete("splitPDF", ["/a.pdf"], true),
      texte: "Outil inconnu : splitPDF", mica: true },
    { nom: "hors application sans id", adresse: "outil.html?f=a.pdf", options: {},
      texte: "Aucun outil demandé.", mica: false },
    { nom: "hors application, id inconnu", adresse: "outil.html?id=constructor", options: {},
      texte: "Outil inconnu : constructor", mica: false },
    { nom: "hors application, vue chargée", adresse: "outil.html?id=compress&f=a.pdf&f=b.pdf", options: {},
      texte: "compress : a.pdf | b.pdf", mica: false },
    { nom: "dans l'application, vue chargée", adresse: "outil.html", options: requete("compress", ["/x/1.png"], false),
      texte: "compress : /x/1.png", mica: false },
  ];
  for (const c of cas) {
    test(c.nom, async () => {
      const page = await ouvrir(c.adresse, c.options);
      const app = page.locator("#app");
      await page.waitForFunction((t) => document.getElementById("app").textContent.includes(t), c.texte);
      assert.ok((await app.textContent()).includes(c.texte));
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains("mica")), c.mica);
      if (c.options.pont) assert.equal((await appels(page, "etat_outil")).length, 1);
      assert.deepEqual(page.erreurs, []);
      await page.context().close();
    });
  }

  test("un rejet de etat_outil laisse la page vide", async () => {
    const page = await ouvrir("outil.html", { pont: { reponses: { etat_outil: { rejet: "Command etat_outil not found" } } } });
    await attendreAppels(page, "etat_outil");
    assert.equal(await page.locator("#app").textContent(), "");
    await page.context().close();
  });
});

describe("fond de la page", () => {
  const cas = [
    { schema: "light", mica: false, fond: "rgb(247, 247, 247)" },
    { schema: "dark", mica: false, fond: "rgb(32, 32, 32)" },
    { schema: "dark", mica: true, fond: "rgba(0, 0, 0, 0)" },
  ];
  for (const c of cas) {
    test(`${c.schema}, mica ${c.mica}`, async () => {
      const page = await ouvrir("outil.html", { ...requete("compress", [], c.mica), schema: c.schema });
      await page.waitForSelector(".ui-pied");
      const fonds = await page.evaluate(() => [document.documentElement, document.body]
        .map((e) => getComputedStyle(e).backgroundColor));
      assert.deepEqual(fonds, [c.fond, c.fond]);
      // Controls keep their own backgrounds under the backdrop.
      const bouton = await page.evaluate(() => getComputedStyle(document.querySelector(".ui-bouton")).backgroundColor);
      assert.notEqual(bouton, "rgba(0, 0, 0, 0)");
      if (c.schema === "dark" && !c.mica) {
        await mkdir(dossierCaptures(), { recursive: true });
        await page.screenshot({ path: path.join(dossierCaptures(), "outil-sombre.png") });
      }
      await page.context().close();
    });
  }
});

describe("contexte de la vue", () => {
  async function ouvrirVue(fichiers = ["/d/a.mp4", "/d/b.mp4"]) {
    const page = await ouvrir("outil.html", requete("compress", fichiers, false));
    await page.waitForFunction(() => globalThis.__contexte !== undefined);
    return page;
  }

  test("executer prend les fichiers de la requête, ou la liste donnée", async () => {
    const page = await ouvrirVue();
    await page.evaluate(() => {
      __contexte.executer({ niveau: 1 });
      __contexte.executer({ niveau: 2 }, ["/d/b.mp4", "/d/a.mp4"]);
      __contexte.executer({ niveau: 3 }, null);
    });
    assert.deepEqual((await appels(page, "executer_outil")).map((a) => a.args), [
      { id: "compress", fichiers: ["/d/a.mp4", "/d/b.mp4"], options: { niveau: 1 } },
      { id: "compress", fichiers: ["/d/b.mp4", "/d/a.mp4"], options: { niveau: 2 } },
      { id: "compress", fichiers: ["/d/a.mp4", "/d/b.mp4"], options: { niveau: 3 } },
    ]);
    await page.context().close();
  });

  test("executer rend la réponse et le rejet de la commande", async () => {
    const page = await ouvrirVue();
    await page.evaluate(() => {
      globalThis.__issues = [];
      const noter = (p) => p.then((v) => __issues.push({ ok: v }), (e) => __issues.push({ rejet: e }));
      noter(__contexte.executer({}));
      noter(__contexte.executer({}));
    });
    await page.evaluate(() => {
      __faux.repondre(1, ["/d/a 2.mp4"]);
      __faux.rejeter(2, { type: "echec", message: "ffmpeg a échoué (code 1) : x" });
    });
    await page.waitForFunction(() => __issues.length === 2);
    assert.deepEqual(await page.evaluate(() => __issues), [
      { ok: ["/d/a 2.mp4"] },
      { rejet: { type: "echec", message: "ffmpeg a échoué (code 1) : x" } },
    ]);
    await page.context().close();
  });

  test("surProgression ne suit que les tâches de la fenêtre", async () => {
    const page = await ouvrirVue();
    await page.evaluate(() => {
      globalThis.__fractions = [];
      __contexte.surProgression((f) => __fractions.push(f));
    });
    await page.waitForFunction(() => __faux.abonnes("vireol://progression") === 1);
    const emettre = (charge) => page.evaluate((c) => __faux.emettre("vireol://progression", c), charge);
    await emettre({ tache: 1, fraction: 0.1, fichier: "/d/a.mp4" }); // before any run of this window
    await page.evaluate(() => { __contexte.executer({}, ["/d/b.mp4"]); });
    await emettre({ tache: 2, fraction: 0.25, fichier: "/d/b.mp4" });
    await emettre({ tache: 3, fraction: 0.5, fichier: "/autre/c.mp4" }); // another job
    await emettre({ tache: 2, fraction: 0.75, fichier: "/d/b.mp4" });
    await emettre({ tache: 2, fraction: null, fichier: "/d/b.mp4" });
    assert.deepEqual(await page.evaluate(() => __fractions), [0.25, 0.75, null]);
    await page.context().close();
  });

  test("fermer demande à la coquille de fermer la fenêtre", async () => {
    const page = await ouvrirVue();
    await page.evaluate(() => __contexte.fermer());
    assert.deepEqual(await appels(page, "plugin:window|close"), [
      { commande: "plugin:window|close", args: { label: "outil-1" } },
    ]);
    assert.equal(await dernierAppel(page, "plugin:window|close"), 1);
    await page.context().close();
  });
});
