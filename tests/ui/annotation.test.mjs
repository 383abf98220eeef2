// The annotation editor: its geometry, hit tests and numbering; drawing, moving, undo, the text
// field, the colour, the buttons' states, pasted pictures, and the exported layer.
/* global vueAnnotation -- set on the page by the bodies below */
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { describe, test } from "node:test";
import { appels, attendreAppels, environnement, nouvellePage } from "./aide.mjs";

const env = environnement();
const images = {};

function preparer() {
  if (images.photo) return;
  // 400x300: red left half, a green stripe at x 200..219, blue beyond.
  images.photo = path.join(env.fixtures, "photo.png");
  execFileSync("convert", ["-size", "400x300", "xc:#0000ff", "-fill", "#ff0000", "-draw", "rectangle 0,0 199,299",
    "-fill", "#00ff00", "-draw", "rectangle 200,0 219,299", images.photo]);
  images.collee = path.join(env.fixtures, "collee.png");
  execFileSync("convert", ["-size", "80x40", "xc:#ffff00", images.collee]);
}

async function ouvrir() {
  preparer();
  const page = await nouvellePage(env.navigateur, {
    pont: { fichiers: env.fichiers, reponses: { etat_outil: { ok: { id: "annotateImage", fichiers: [images.photo], mica: false } } } },
  });
  await page.setViewportSize({ width: 460, height: 640 });
  await page.goto(`${env.serveur.url}/outil.html`);
  await page.waitForSelector(".img-scene[data-pret]");
  // The view's state, reachable from the synchronous predicates that waitForFunction polls.
  await page.evaluate(async () => { globalThis.vueAnnotation = (await import("/annotateImage/vue.js")).vue; });
  await page.waitForFunction(() => vueAnnotation.etat?.O() === 2);
  const boite = await page.locator(".ann-calque").boundingBox();
  // Screen point of a picture point.
  page.ecran = (x, y) => [boite.x + (x * boite.width) / 400, boite.y + (y * boite.height) / 300];
  page.glisser = async (de, vers) => {
    await page.mouse.move(...page.ecran(...de));
    await page.mouse.down();
    await page.mouse.move(...page.ecran(...vers), { steps: 5 });
    await page.mouse.up();
  };
  page.cliquer = async (x, y) => page.mouse.click(...page.ecran(x, y));
  page.etat = () => page.evaluate(async () => {
    const { vue } = await import("/annotateImage/vue.js");
    const e = vue.etat;
    return {
      types: e.annotations().map((a) => a.type),
      annotations: JSON.parse(JSON.stringify(e.annotations().map(({ image, ...reste }) => reste))),
      pile: e.pile().length,
      choisie: e.selection() ? e.annotations().indexOf(e.selection()) : -1,
    };
  });
  return page;
}

describe("géométrie de l'éditeur", () => {
  test("trait de base, bornes, touches, numéros, pointe et queue", async () => {
    const page = await nouvellePage(env.navigateur, { pont: { reponses: { etat_outil: { ok: null } } } });
    await page.goto(`${env.serveur.url}/outil.html`);
    const r = await page.evaluate(async () => {
      const m = await import("/annotateImage/vue.js");
      const mesurer = (texte, taille) => texte.length * taille * 0.5;
      const O = 2;
      const fleche = { type: "fleche", a: { x: 10, y: 10 }, b: { x: 110, y: 10 } };
      const trait = { type: "dessin", points: [{ x: 0, y: 0 }, { x: 100, y: 0 }] };
      const surligne = { type: "surligneur", points: [{ x: 0, y: 0 }, { x: 100, y: 0 }] };
      const numero = { type: "numero", p: { x: 50, y: 50 }, n: 1 };
      const loupe = { type: "loupe", c: { x: 50, y: 50 }, r: 16 };
      const texte = { type: "texte", p: { x: 20, y: 100 }, texte: "abcd", bulle: false };
      const bulle = { ...texte, bulle: true };
      const t = (a, x, y, e = 3) => m.toucher(a, { x, y }, O, e, mesurer);
      const liste = [numero, { ...numero, n: 2 }, { ...numero, n: 3 }];
      liste.splice(1, 1);
      return {
        O: [m.baseTrait(4400, 3000), m.baseTrait(300, 200), m.baseTrait(0, 0)],
        bornes: [fleche, trait, surligne, numero, loupe, texte, bulle].map((a) => m.bornes(a, O, mesurer)),
        touches: [
          t(fleche, 60, 15), t(fleche, 60, 15.01), t(trait, 50, 4), t(trait, 50, 4.01),
          t(surligne, 50, 9), t(surligne, 50, 9.01), t(numero, 63, 50), t(numero, 63.01, 50),
          t(loupe, 69, 50), t(loupe, 69.01, 50), t(texte, 20, 85.2), t(texte, 20, 85),
        ],
        numero: m.prochainNumero(liste),
        pointe: m.teteFleche({ x: 0, y: 0 }, { x: 100, y: 0 }, 2),
        queue: m.queueBulle({ x: 10, y: 20, largeur: 50, hauteur: 30 }, 2),
      };
    });
    assert.deepEqual(r.O, [20, 2, 2]);
    assert.deepEqual(r.bornes[0], { x: 4, y: 4, largeur: 112, hauteur: 12 });
    assert.deepEqual(r.bornes[1], { x: -2, y: -2, largeur: 104, hauteur: 4 });
    assert.deepEqual(r.bornes[2], { x: -6, y: -6, largeur: 112, hauteur: 12 });
    assert.deepEqual(r.bornes[3], { x: 40, y: 40, largeur: 20, hauteur: 20 });
    assert.deepEqual(r.bornes[4], { x: 34, y: 34, largeur: 32, hauteur: 32 });
    // Text of 4 characters measured 4 × 14 × 0.5 = 28 wide, t = 14.
    assert.deepEqual(r.bornes[5], { x: 20, y: 100 - 11.9, largeur: 28, hauteur: 1.15 * 14 });
    assert.deepEqual(r.bornes[6], { x: 15, y: 100 - 11.9 - 5, largeur: 38, hauteur: 1.15 * 14 + 10 });
    assert.deepEqual(r.touches, [true, false, true, false, true, false, true, false, true, false, true, false]);
    assert.equal(r.numero, 3);
    assert.deepEqual(r.pointe.fin, { x: 100 - 0.6 * 9, y: 0 });
    assert.ok(Math.abs(r.pointe.triangle[1].x - (100 - 9 * Math.cos(0.45))) < 1e-9);
    assert.ok(Math.abs(r.pointe.triangle[1].y - 9 * Math.sin(0.45)) < 1e-9);
    assert.deepEqual(r.queue, [{ x: 16, y: 49.5 }, { x: 16, y: 56 }, { x: 24, y: 49.5 }]);
  });
});

describe("Annoter la photo", () => {
  test("flèche, clic sans glisser, déplacement et annulation", async () => {
    const page = await ouvrir();
    const annuler = page.getByRole("button", { name: "Annuler", exact: true });
    const supprimer = page.getByRole("button", { name: "Supprimer l'annotation" });
    const reinit = page.getByRole("button", { name: "Réinitialiser" });
    assert.deepEqual([await annuler.isDisabled(), await supprimer.isDisabled(), await reinit.isDisabled()], [true, true, true]);

    await page.cliquer(50, 50);
    assert.deepEqual((await page.etat()).types, []);
    assert.equal((await page.etat()).pile, 0);

    await page.glisser([40, 40], [140, 100]);
    let e = await page.etat();
    assert.deepEqual(e.types, ["fleche"]);
    assert.deepEqual([e.pile, e.choisie], [1, 0]);
    assert.deepEqual([await annuler.isDisabled(), await supprimer.isDisabled(), await reinit.isDisabled()], [false, false, false]);

    // Markers: three placed, the second deleted, the next shows 3.
    await page.getByRole("button", { name: "Étiquette numérotée" }).click();
    await page.cliquer(300, 50);
    await page.cliquer(300, 120);
    await page.cliquer(300, 190);
    await page.cliquer(300, 120);
    await page.keyboard.press("Delete");
    await page.cliquer(350, 250);
    e = await page.etat();
    assert.deepEqual(e.annotations.filter((a) => a.type === "numero").map((a) => a.n), [1, 3, 3]);

    // Moving a marker, then Ctrl+Z puts it back and clears the selection.
    const avant = e.annotations[1].p;
    await page.glisser([300, 50], [260, 80]);
    e = await page.etat();
    assert.ok(Math.abs(e.annotations[1].p.x - (avant.x - 40)) < 1.5);
    await page.keyboard.press("Control+z");
    e = await page.etat();
    assert.deepEqual(e.annotations[1].p, avant);
    assert.equal(e.choisie, -1);
    assert.equal(await supprimer.isDisabled(), true);

    await reinit.click();
    assert.deepEqual((await page.etat()).types, []);
    assert.equal(await reinit.isDisabled(), true);
    await annuler.click();
    assert.equal((await page.etat()).types.length, 4);
    assert.deepEqual(page.erreurs, []);
  });

  test("le champ de texte, Échap et la couleur", async () => {
    const page = await ouvrir();
    await page.getByRole("button", { name: "Texte", exact: true }).click();
    assert.equal(await page.getByRole("radiogroup", { name: "Forme du texte" }).isVisible(), true);
    await page.cliquer(60, 200);
    const champ = page.getByLabel("Texte de l'annotation");
    await champ.fill("Bonjour");
    await page.keyboard.press("Control+z");
    await page.keyboard.press("Escape");
    assert.equal(await champ.count(), 0);
    assert.deepEqual((await page.etat()).types, []);
    assert.ok(await page.locator(".ui-fenetre").isVisible());
    assert.equal(await page.evaluate(() => __faux.liste("plugin:window|close").length), 0);

    await page.getByRole("radio", { name: "Bulle" }).click();
    await page.cliquer(60, 200);
    await page.getByLabel("Texte de l'annotation").fill("  Salut  ");
    await page.cliquer(300, 40);
    let e = await page.etat();
    assert.deepEqual(e.types, ["texte"]);
    assert.equal(e.annotations[0].texte, "Salut");
    assert.equal(e.annotations[0].bulle, true);
    assert.equal(e.choisie, 0);

    const pile = e.pile;
    await page.locator(".img-couleur-natif").evaluate((entree) => {
      entree.value = "#123456";
      entree.dispatchEvent(new Event("input", { bubbles: true }));
    });
    e = await page.etat();
    assert.equal(e.annotations[0].couleur, "#123456");
    assert.equal(e.pile, pile + 1);
  });

  test("image collée, loupe et calque exporté", async () => {
    const page = await ouvrir();
    const [choix] = await Promise.all([page.waitForEvent("filechooser"), page.getByRole("button", { name: "Image", exact: true }).click()]);
    await choix.setFiles(images.collee);
    await page.waitForFunction(() => vueAnnotation.etat.annotations().length === 1);
    let e = await page.etat();
    assert.deepEqual(e.annotations[0].a, { x: 130, y: 115 });
    assert.deepEqual(e.annotations[0].b, { x: 270, y: 185 });
    assert.equal(e.choisie, 0);
    await page.getByRole("button", { name: "Supprimer l'annotation" }).click();
    assert.deepEqual((await page.etat()).types, []);

    await page.getByRole("button", { name: "Loupe" }).click();
    await page.glisser([205, 150], [245, 150]);
    await page.getByRole("button", { name: "Dessin" }).click();
    await page.glisser([20, 280], [120, 280]);
    e = await page.etat();
    assert.deepEqual(e.types, ["loupe", "dessin"]);

    await page.getByRole("button", { name: "Enregistrer une copie annotée" }).click();
    await attendreAppels(page, "executer_outil");
    const [appel] = await appels(page, "executer_outil");
    assert.deepEqual(Object.keys(appel.args.options), ["calque"]);
    const milieu = e.annotations[1].points[Math.floor(e.annotations[1].points.length / 2)];
    const r = await page.evaluate(async ([calque, loupe, point]) => {
      const img = new Image();
      img.src = calque;
      await img.decode();
      const t = document.createElement("canvas");
      t.width = img.naturalWidth;
      t.height = img.naturalHeight;
      const ctx = t.getContext("2d");
      ctx.drawImage(img, 0, 0);
      const px = (x, y) => [...ctx.getImageData(x, y, 1, 1).data];
      const c = loupe.c;
      return {
        taille: [img.naturalWidth, img.naturalHeight],
        // Enlarged twice about the centre: +20 on the layer shows the photo at +10 (green, where
        // the photo itself is blue), −16 shows it at −8 (red).
        vert: px(Math.round(c.x + 20), Math.round(c.y)),
        rouge: px(Math.round(c.x - 16), Math.round(c.y)),
        trait: px(Math.floor(point.x), Math.floor(point.y)),
        vide: px(380, 20),
      };
    }, [appel.args.options.calque, e.annotations[0], milieu]);
    assert.deepEqual(r.taille, [400, 300]);
    assert.deepEqual(r.vert, [0, 255, 0, 255]);
    assert.deepEqual(r.rouge, [255, 0, 0, 255]);
    assert.ok(r.trait[3] > 100 && Math.abs(r.trait[0] - 232) <= 4 && Math.abs(r.trait[1] - 64) <= 4, String(r.trait));
    assert.equal(r.vide[3], 0);
  });
});
