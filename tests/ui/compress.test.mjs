// The compress window: the options object it sends, the sizes and the estimate, the preset
// from the settings, and its controls while a run is in progress.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { appels, attendreAppels, environnement, nouvellePage } from "./aide.mjs";

const env = environnement();

async function ouvrir(fichiers, { infos = { ok: { taille: 4_000_000 } }, reglages } = {}) {
  const reponses = {
    etat_outil: { ok: { id: "compress", fichiers, mica: false } },
    lire_reglages: reglages ?? { ok: { actuels: { compression: "equilibre" }, defaut: { compression: "equilibre" } } },
  };
  if (infos) reponses.infos = infos;
  const page = await nouvellePage(env.navigateur, { pont: { reponses } });
  await page.goto(`${env.serveur.url}/outil.html`);
  await page.waitForSelector(".ui-action");
  return page;
}

const compresser = (page) => page.getByRole("button", { name: "Compresser", exact: true });

async function optionsEnvoyees(page) {
  await compresser(page).click();
  await attendreAppels(page, "executer_outil");
  const [appel] = await appels(page, "executer_outil");
  return appel.args.options;
}

async function saisir(page, nom, texte) {
  const champ = page.getByRole("textbox", { name: nom });
  await champ.fill(texte);
  await champ.press("Enter");
}

describe("fenêtre de compression", () => {
  test("objet d'options selon les fichiers et les choix", async () => {
    const cas = [
      { fichiers: ["/d/doc.pdf"], selects: [], choix: {}, attendu: { prereglage: "equilibre" } },
      { fichiers: ["/d/a.mp3", "/d/b.pdf"], selects: [], choix: {}, cible: "taille",
        attendu: { prereglage: "equilibre", octets: 1_000_000 } },
      { fichiers: ["/d/photo.jpg", "/d/film.mp4"], selects: ["Taille de l'image", "Taille de la vidéo"],
        choix: { "Taille de l'image": "1920", "Taille de la vidéo": "720" }, fort: true,
        attendu: { prereglage: "fort", cote: 1920, hauteur: 720 } },
      { fichiers: ["/d/photo.jpg", "/d/film.mp4"], selects: ["Taille de l'image", "Taille de la vidéo"],
        choix: { "Taille de la vidéo": "480" }, cible: "pourcentage",
        attendu: { prereglage: "equilibre", hauteur: 480, reduction: 50 } },
      { fichiers: ["/d/a.tif", "/d/b.JFIF", "/d/c.gif"], selects: [], choix: {}, attendu: { prereglage: "equilibre" } },
      { fichiers: ["/d/IMG.JPG"], selects: ["Taille de l'image"], choix: {}, attendu: { prereglage: "equilibre" } },
    ];
    for (const k of cas) {
      // Sizes never arrive: the target keeps its initial 1 Mo.
      const page = await ouvrir(k.fichiers, { infos: null });
      const selects = await page.locator("select").evaluateAll((s) => s.map((e) => e.getAttribute("aria-label")));
      assert.deepEqual(selects, k.selects, k.fichiers.join());
      for (const [nom, valeur] of Object.entries(k.choix)) await page.getByLabel(nom, { exact: true }).selectOption(valeur);
      if (k.fort) await page.getByRole("radio", { name: "Fort" }).click();
      if (k.cible) {
        await page.getByText("Viser une taille de fichier").click();
        if (k.cible === "pourcentage") await page.getByRole("radio", { name: "Pourcentage" }).click();
      }
      const options = await optionsEnvoyees(page);
      assert.deepEqual(options, k.attendu, k.fichiers.join());
      assert.deepEqual(Object.keys(options), Object.keys(k.attendu));
      await page.context().close();
    }
  });

  test("taille d'origine, cible par défaut et estimation", async () => {
    const page = await ouvrir(["/d/rapport.pdf"]);
    await page.getByText("Taille d'origine : 4,0 Mo").waitFor();
    assert.equal(await page.locator(".ui-legende").first().textContent(), "rapport.pdf");
    assert.doesNotMatch(await page.locator(".ui-corps").textContent(), /null|undefined/);
    assert.equal(await page.locator(".cmp-origine").evaluate((e) => getComputedStyle(e).fontWeight), "500");
    const cible = page.locator(".cmp-cible");
    assert.equal(await cible.isHidden(), true);
    await page.getByText("Viser une taille de fichier").click();
    assert.equal(await cible.isVisible(), true);
    assert.equal(await page.getByRole("textbox", { name: "Taille visée" }).inputValue(), "2,00");
    assert.equal(await page.getByRole("textbox", { name: "Réduction" }).isHidden(), true);
    await page.getByText("Environ 50 % de moins que l'original.").waitFor();
    await saisir(page, "Taille visée", "5");
    await page.getByText("Environ 1 % de moins que l'original.").waitFor();
    await page.getByRole("radio", { name: "Pourcentage" }).click();
    assert.equal(await page.getByRole("textbox", { name: "Taille visée" }).isHidden(), true);
    await page.getByText("Environ 2,0 Mo.").waitFor();
    await saisir(page, "Réduction", "90");
    await page.getByText("Environ 400 Ko.").waitFor();
    await page.context().close();
  });

  test("plusieurs fichiers : cible par fichier", async () => {
    const page = await ouvrir(["/d/a.pdf", "/d/b.pdf"], { infos: { ok: { taille: 3_000_000 } } });
    assert.equal(await page.locator(".ui-legende").first().textContent(), "2 fichiers");
    await page.getByText("Taille d'origine : 6,0 Mo").waitFor();
    await page.getByText("Viser une taille de fichier").click();
    assert.equal(await page.getByRole("textbox", { name: "Taille visée" }).inputValue(), "1,50");
    await page.getByText("Taille visée pour chaque fichier.").waitFor();
    await page.getByRole("radio", { name: "Pourcentage" }).click();
    await page.getByText("Environ 1,5 Mo par fichier.").waitFor();
    await page.context().close();
  });

  test("une cible saisie avant l'arrivée des tailles est gardée ; arrondis de la taille visée", async () => {
    const page = await ouvrir(["/d/a.pdf"], { infos: null });
    await page.getByText("Viser une taille de fichier").click();
    await saisir(page, "Taille visée", "3");
    await page.evaluate(() => __faux.repondre(__faux.appels.findIndex((a) => a.commande === "infos"), { taille: 4_000_000 }));
    await page.getByText("Taille d'origine : 4,0 Mo").waitFor();
    assert.equal(await page.getByRole("textbox", { name: "Taille visée" }).inputValue(), "3,00");
    for (const [texte, affiche, octets] of [["0,01", "0,01", 10000], ["12,345", "12,35", 12_350_000], ["0", "0,01", 10000]]) {
      await saisir(page, "Taille visée", texte);
      assert.equal(await page.getByRole("textbox", { name: "Taille visée" }).inputValue(), affiche);
      const n = (await appels(page, "executer_outil")).length;
      await compresser(page).click();
      await attendreAppels(page, "executer_outil", n + 1);
      const envoyes = await appels(page, "executer_outil");
      assert.equal(envoyes[n].args.options.octets, octets);
      await page.evaluate(() => __faux.rejeter(__faux.appels.findLastIndex((a) => a.commande === "executer_outil"), "non"));
      await page.getByText("non", { exact: true }).waitFor();
    }
    await page.context().close();
  });

  test("préréglage tiré des réglages, ou équilibré quand ils manquent", async () => {
    const fort = await ouvrir(["/d/a.pdf"], { reglages: { ok: { actuels: { compression: "fort" } } } });
    assert.equal(await fort.getByRole("radio", { name: "Fort" }).getAttribute("aria-checked"), "true");
    await fort.getByText("Fichiers bien plus légers, la perte de qualité peut se voir.").waitFor();
    await fort.getByRole("radio", { name: "Équilibré" }).click();
    await fort.getByText("Fichiers plus légers, avec peu de perte de qualité.").waitFor();
    assert.deepEqual((await appels(fort, "lire_reglages")).length, 1);
    assert.deepEqual((await appels(fort, "ecrire_reglages")).length, 0);
    await fort.context().close();
    for (const reglages of [{ rejet: "pas de réglages" }, { ok: { actuels: { compression: "maximal" } } }]) {
      const page = await ouvrir(["/d/a.pdf"], { reglages });
      assert.equal(await page.getByRole("radio", { name: "Équilibré" }).getAttribute("aria-checked"), "true");
      await page.context().close();
    }
  });

  test("taille inconnue quand infos échoue", async () => {
    const page = await ouvrir(["/d/a.pdf", "/d/b.pdf"], { infos: { rejet: { type: "io", message: "absent" } } });
    await page.getByText("Taille d'origine inconnue").waitFor();
    await page.getByText("Viser une taille de fichier").click();
    assert.equal(await page.getByRole("textbox", { name: "Taille visée" }).inputValue(), "1,00");
    assert.equal(await page.locator(".cmp-cible .ui-legende").textContent(), "");
    await page.context().close();
  });

  test("commandes désactivées pendant l'exécution, message d'échec ensuite", async () => {
    const page = await ouvrir(["/d/photo.jpg", "/d/film.mp4"]);
    await page.getByText("Viser une taille de fichier").click();
    await compresser(page).click();
    await attendreAppels(page, "executer_outil");
    const etats = () => page.evaluate(() => [
      ...document.querySelectorAll(".ui-segment-choix, select, input"),
    ].map((e) => e.disabled));
    assert.ok((await etats()).every((d) => d));
    assert.equal(await compresser(page).isDisabled(), true);
    await page.evaluate(() => __faux.rejeter(__faux.appels.findIndex((a) => a.commande === "executer_outil"),
      { type: "echec", message: "qpdf a échoué (code 2) : invalid password" }));
    await page.getByText("qpdf a échoué (code 2) : invalid password").waitFor();
    assert.ok((await etats()).every((d) => !d));
    assert.deepEqual(page.erreurs, []);
    await page.context().close();
  });
});
