// The shelf page with a fake bridge: tiles and the stack, drops, own drags ignored, thumbnails,
// the drag image, the message timer, the window height and the theme.
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { describe, test } from "node:test";
import { appels, attendreAppels, dernierAppel, dossierCaptures, environnement, nouvellePage } from "./aide.mjs";

const env = environnement();

const fichier = (chemin, taille, ext) => ({ chemin, nom: chemin.split("/").pop(), dossier: false, ext, taille });
const A = fichier("/d/notes.txt", 532, "txt");
const B = fichier("/d/clip.mp4", 1500000, "mp4");
const DOSSIER = { chemin: "/d/photos", nom: "photos", dossier: true, ext: "", taille: 0 };

async function ouvrir(elements, { horloge = false, schema } = {}) {
  const page = await nouvellePage(env.navigateur, {
    pont: { label: "etagere", reponses: { etagere_contenu: { ok: elements }, "plugin:window|set_size": { ok: null } } },
    schema,
  });
  // The page's images come from the file scheme: a broken JPEG, and a real PNG.
  await page.route("fichier://**", (route) => {
    if (route.request().url().endsWith(".png")) {
      route.fulfill({ contentType: "image/png", body: Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==", "base64") });
    } else {
      route.fulfill({ contentType: "image/jpeg", body: Buffer.from("pas une image") });
    }
  });
  if (horloge) await page.clock.install({ time: new Date("2026-12-13T10:00:00") });
  await page.goto(`${env.serveur.url}/etagere.html`);
  await attendreAppels(page, "etagere_contenu");
  await page.waitForSelector(".tuile, .vide");
  if (horloge) await page.clock.pauseAt(new Date("2026-12-13T10:01:00"));
  return page;
}

const noms = (page) => page.locator(".tuile .nom").allTextContents();
const repondre = async (page, commande, valeur) =>
  page.evaluate(([i, v]) => __faux.repondre(i, v), [await dernierAppel(page, commande), valeur]);
const emettre = (page, nom, charge) => page.evaluate(([n, c]) => __faux.emettre(n, c), [nom, charge]);

describe("liste", () => {
  test("un élément : pas de pile, le compteur à 1", async () => {
    const page = await ouvrir([A]);
    assert.deepEqual(await noms(page), ["notes.txt"]);
    assert.equal(await page.locator("#compte").textContent(), "1");
    assert.equal(await page.locator(".tuile .taille").textContent(), "532 o");
    assert.equal(await page.locator(".tuile").getAttribute("aria-label"), "notes.txt, 532 o");
    assert.equal(await page.locator(".tuile").getAttribute("title"), "/d/notes.txt");
    assert.equal(await page.locator(".tuile .ext").textContent(), "TXT");
    assert.equal(await page.locator(".retirer").getAttribute("aria-label"), "Retirer notes.txt de l'étagère");
    assert.deepEqual(page.erreurs, []);
  });

  test("deux éléments et un dossier : la pile d'abord", async () => {
    const page = await ouvrir([A, B, DOSSIER]);
    assert.deepEqual(await noms(page), ["Tout glisser", "notes.txt", "clip.mp4", "photos"]);
    assert.equal(await page.locator(".pile .taille").textContent(), "3 éléments");
    assert.equal(await page.locator(".pile").getAttribute("aria-label"), "Tout glisser, 3 éléments");
    assert.equal(await page.locator(".pile .empilee > .vignette").count(), 3);
    assert.deepEqual(await page.locator(".tuile:not(.pile) .taille").allTextContents(), ["532 o", "1,5 Mo", "Dossier"]);
    assert.equal(await page.locator('.tuile[title="/d/photos"]').getAttribute("aria-label"), "photos, dossier");
    assert.deepEqual(await page.locator(".tuile:not(.pile) .vignette > .icone").evaluateAll((l) => l.map((e) => e.dataset.icone)),
      ["texte", "video", "dossier"]);
  });

  test("vide : le message d'accueil ; retrait par bouton et par Suppr", async () => {
    const page = await ouvrir([A, B]);
    await page.locator('.tuile[title="/d/clip.mp4"]').focus();
    await page.keyboard.press("Delete");
    await attendreAppels(page, "etagere_retirer");
    assert.deepEqual((await appels(page, "etagere_retirer"))[0].args, { chemin: "/d/clip.mp4" });
    await repondre(page, "etagere_retirer", [A]);
    await page.waitForFunction(() => document.querySelectorAll(".tuile").length === 1);
    await page.hover(".tuile");
    await page.click(".retirer");
    await attendreAppels(page, "etagere_retirer", 2);
    await repondre(page, "etagere_retirer", []);
    await page.waitForSelector(".vide");
    assert.equal(await page.locator(".vide").textContent(), "Déposez des fichiers ici");
    assert.equal(await page.locator("#compte").textContent(), "");
    await page.click(".fermer");
    await attendreAppels(page, "etagere_vider");
  });

  test("événement, nouvelles tuiles en arrivée, vignettes", async () => {
    const page = await ouvrir([A]);
    const image = fichier("/d/vue.png", 10, "png");
    const casse = fichier("/d/casse.jpg", 12, "jpg");
    await emettre(page, "vireol://etagere", [A, image, casse]);
    await page.waitForFunction(() => document.querySelectorAll(".tuile").length === 4);
    assert.deepEqual(await page.locator(".tuile.arrivee .nom").allTextContents(), ["vue.png", "casse.jpg"]);
    // The PNG shows itself; the broken JPEG falls back to the picture icon.
    await page.waitForFunction(() => document.querySelector('.tuile[title="/d/casse.jpg"] .vignette > .icone'));
    assert.equal(await page.locator('.tuile[title="/d/casse.jpg"] .vignette > .icone').getAttribute("data-icone"), "image");
    assert.equal(await page.locator('.tuile[title="/d/vue.png"] img').getAttribute("draggable"), "false");
    assert.ok(await page.locator('.tuile[title="/d/vue.png"] img').evaluate((i) => i.complete && i.naturalWidth === 1));
  });

  test("hauteur de la fenêtre jusqu'à 600 px, puis défilement", async () => {
    const page = await ouvrir([A]);
    const tailles = async () => (await appels(page, "plugin:window|set_size")).map((a) => [a.args.largeur, a.args.hauteur]);
    const [l1, h1] = (await tailles()).at(-1);
    assert.equal(l1, 132);
    assert.ok(h1 > 100 && h1 < 200, String(h1));
    await emettre(page, "vireol://etagere", Array.from({ length: 12 }, (_, i) => fichier(`/d/f${i}.txt`, i, "txt")));
    await page.waitForFunction(() => document.querySelectorAll(".tuile").length === 13);
    assert.deepEqual((await tailles()).at(-1), [132, 600]);
    await page.setViewportSize({ width: 132, height: 600 });
    assert.ok(await page.locator(".liste").evaluate((l) => l.scrollHeight > l.clientHeight));
  });
});

describe("glisser", () => {
  test("dépôt : seulement hors de son propre glisser", async () => {
    const page = await ouvrir([A]);
    await emettre(page, "coquille://depot", { type: "enter", chemins: ["/x/b.txt"] });
    assert.ok(await page.evaluate(() => document.body.classList.contains("cible")));
    await emettre(page, "coquille://depot", { type: "over", chemins: [] });
    assert.ok(await page.evaluate(() => document.body.classList.contains("cible")));
    await emettre(page, "coquille://depot", { type: "drop", chemins: ["/x/b.txt", "/d/notes.txt"] });
    assert.ok(!(await page.evaluate(() => document.body.classList.contains("cible"))));
    await attendreAppels(page, "etagere_ajouter");
    assert.deepEqual((await appels(page, "etagere_ajouter"))[0].args, { fichiers: ["/x/b.txt", "/d/notes.txt"] });
    await repondre(page, "etagere_ajouter", [A, B]);
    await page.waitForFunction(() => document.querySelectorAll(".tuile").length === 3);
    assert.equal(await page.locator("#compte").textContent(), "2");

    // While a tile is dragged out: no highlight, nothing added.
    const tuile = page.locator('.tuile[title="/d/notes.txt"]');
    const boite = await tuile.boundingBox();
    await page.mouse.move(boite.x + 30, boite.y + 30);
    await page.mouse.down();
    await page.mouse.move(boite.x + 30, boite.y + 36);
    await attendreAppels(page, "plugin:drag|start_drag");
    assert.ok(await tuile.evaluate((t) => t.classList.contains("glisse")));
    await emettre(page, "coquille://depot", { type: "enter", chemins: ["/d/notes.txt"] });
    await emettre(page, "coquille://depot", { type: "drop", chemins: ["/d/notes.txt"] });
    assert.ok(!(await page.evaluate(() => document.body.classList.contains("cible"))));
    assert.equal((await appels(page, "etagere_ajouter")).length, 1);
    await repondre(page, "plugin:drag|start_drag", null);
    await page.waitForFunction(() => !document.querySelector(".glisse"));
    await page.mouse.up();
  });

  test("seuil de 4 px, chemins et mode ; échec montré 4 s", async () => {
    const page = await ouvrir([A, B], { horloge: true });
    const pile = page.locator(".pile");
    const boite = await pile.boundingBox();
    await page.mouse.move(boite.x + 40, boite.y + 30);
    await page.mouse.down();
    await page.mouse.move(boite.x + 42, boite.y + 32); // 2.8 px
    assert.equal((await appels(page, "plugin:drag|start_drag")).length, 0);
    await page.mouse.move(boite.x + 43, boite.y + 33); // 4.2 px
    await attendreAppels(page, "plugin:drag|start_drag");
    const appel = (await appels(page, "plugin:drag|start_drag"))[0].args;
    assert.deepEqual(appel.fichiers, ["/d/notes.txt", "/d/clip.mp4"]);
    assert.equal(appel.mode, "copy");
    assert.match(appel.image, /^data:image\/png;base64,/);
    await page.mouse.up();
    await page.evaluate((i) => __faux.rejeter(i, "le glisser a échoué"), await dernierAppel(page, "plugin:drag|start_drag"));
    await page.waitForSelector("#message:not([hidden])");
    assert.equal(await page.locator("#message").textContent(), "le glisser a échoué");
    await page.clock.runFor(3900);
    assert.ok(await page.locator("#message").isVisible());
    await page.clock.runFor(200);
    assert.ok(await page.locator("#message").isHidden());
    // A press released before the threshold does nothing.
    await page.mouse.move(boite.x + 40, boite.y + 30);
    await page.mouse.down();
    await page.mouse.up();
    await page.mouse.move(boite.x + 60, boite.y + 60);
    assert.equal((await appels(page, "plugin:drag|start_drag")).length, 1);
  });

  test("image du glisser : 144 × 144, pastille du nombre, coin transparent", async () => {
    const page = await ouvrir([A]);
    const pixels = await page.evaluate(async () => {
      const { imageGlisser } = await import("/etagere/etagere.js");
      const lire = async (url) => {
        const image = new Image();
        image.src = url;
        await image.decode();
        const toile = document.createElement("canvas");
        toile.width = image.width;
        toile.height = image.height;
        const c = toile.getContext("2d");
        c.drawImage(image, 0, 0);
        const px = (x, y) => Array.from(c.getImageData(x, y, 1, 1).data);
        return { l: image.width, h: image.height, disque: px(134, 24), coin: px(1, 1), fond: px(30, 120) };
      };
      return { plusieurs: await lire(imageGlisser({ ext: "txt", dossier: false }, 3)), un: await lire(imageGlisser({ ext: "", dossier: true }, 1)) };
    });
    assert.equal(pixels.plusieurs.l, 144);
    assert.equal(pixels.plusieurs.h, 144);
    assert.deepEqual(pixels.plusieurs.disque, [0xe8, 0x59, 0x0c, 255]);
    assert.equal(pixels.plusieurs.coin[3], 0);
    assert.deepEqual(pixels.plusieurs.fond, [0xf3, 0xf3, 0xf3, 255]);
    assert.equal(pixels.un.disque[3], 0);
  });
});

test("thème clair et sombre, capture", async () => {
  for (const [schema, fond, orange] of [["light", "rgb(243, 243, 243)", "#e8590c"], ["dark", "rgb(32, 32, 32)", "#f2782f"]]) {
    const page = await ouvrir([A, B, DOSSIER], { schema });
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), fond);
    assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--orange").trim()), orange);
    await page.setViewportSize({ width: 132, height: 520 });
    const dossier = dossierCaptures();
    await mkdir(dossier, { recursive: true });
    await page.screenshot({ path: path.join(dossier, `etagere-${schema}.png`) });
  }
});
