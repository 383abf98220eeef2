// The frame and collage windows: their geometry against the golden tables shared with the C++
// tests, the defaults, the background picture, the columns, the order and the options sent.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import { appels, attendreAppels, environnement, nouvellePage, racine } from "./aide.mjs";

const env = environnement();
const images = {};
const golden = (nom) => JSON.parse(readFileSync(path.join(racine, "tests/donnees", nom), "utf8"));

function preparer() {
  if (images.grande) return;
  const generer = (nom, ...a) => {
    const chemin = path.join(env.fixtures, nom);
    execFileSync("convert", [...a, chemin]);
    return chemin;
  };
  images.grande = generer("grande.jpg", "-size", "4000x3000", "xc:#5080b0");
  images.fond = generer("fond.png", "-size", "40x30", "xc:#30c040");
  images.a = generer("a.png", "-size", "60x40", "xc:red");
  images.b = generer("b.png", "-size", "40x60", "xc:lime");
  images.c = generer("c.png", "-size", "50x50", "xc:blue");
}

async function ouvrir(id, fichiers) {
  preparer();
  const page = await nouvellePage(env.navigateur, {
    pont: { fichiers: env.fichiers, reponses: { etat_outil: { ok: { id, fichiers, mica: false } } } },
  });
  await page.setViewportSize({ width: 460, height: 900 });
  await page.goto(`${env.serveur.url}/outil.html`);
  await page.waitForSelector(".ui-action");
  return page;
}

describe("Ajouter un fond", () => {
  test("géométrie de la table partagée", async () => {
    const page = await ouvrir("_kit", []);
    const resultats = await page.evaluate(async (cas) => {
      const { geometrie } = await import("/frameImage/vue.js");
      return cas.map((c) => geometrie(c.l, c.h, c.marge, c.ratio));
    }, golden("fond_geometrie.json"));
    golden("fond_geometrie.json").forEach((c, i) => {
      assert.deepEqual(resultats[i], { largeur: c.largeur, hauteur: c.hauteur, x: c.x, y: c.y }, JSON.stringify(c));
    });
  });

  test("valeurs de départ, Réinitialiser, image de fond et options", async () => {
    preparer();
    const page = await ouvrir("frameImage", [images.grande]);
    await page.waitForSelector("[data-pret]");
    assert.equal(await page.title(), "Ajouter un fond");
    const curseurs = await page.evaluate(() => [...document.querySelectorAll("input[type=range]")].map((e) => [e.value, e.max]));
    assert.deepEqual(curseurs, [["320", "1600"], ["48", "1500"], ["48", "240"]]);
    const reinit = page.getByRole("button", { name: "Réinitialiser" });
    assert.equal(await reinit.isDisabled(), true);
    assert.equal(await page.getByRole("button", { name: "Dégradé 1" }).getAttribute("aria-pressed"), "true");

    await page.getByRole("button", { name: "Dégradé 6" }).click();
    assert.equal(await reinit.isDisabled(), false);
    await reinit.click();
    assert.equal(await reinit.isDisabled(), true);

    // An own picture, then a cancelled picker: the picture stays chosen.
    const [choix] = await Promise.all([page.waitForEvent("filechooser"), page.getByRole("button", { name: "Image de fond" }).click()]);
    await choix.setFiles(images.fond);
    await page.waitForFunction(() => document.querySelector(".fnd-image").getAttribute("aria-pressed") === "true");
    await page.getByRole("button", { name: "Couleur #22304d" }).click();
    const [annule] = await Promise.all([page.waitForEvent("filechooser"), page.getByRole("button", { name: "Image de fond" }).click()]);
    await annule.element().evaluate((entree) => entree.dispatchEvent(new Event("cancel")));
    await page.waitForFunction(() => document.querySelector(".fnd-image").getAttribute("aria-pressed") === "true");

    await page.getByRole("radio", { name: "16:9" }).click();
    await page.getByRole("button", { name: "Enregistrer avec le fond" }).click();
    await attendreAppels(page, "executer_outil");
    const [appel] = await appels(page, "executer_outil");
    const { fond, ...reste } = appel.args.options;
    assert.deepEqual(reste, { marge: 320, coins: 48, ombre: 48, ratio: "16:9" });
    assert.equal(fond.type, "image");
    assert.match(fond.donnees, /^data:image\/png;base64,iVBORw0KGgo/);
    assert.equal(fond.chemin, undefined);
    assert.deepEqual(page.erreurs, []);
  });

  // The blurred photo of the preview against the file's, in a page that draws no canvas filter,
  // as the application's web view: ImageMagick run as the tool runs it on
  // a picture of sharp detail (a fine checkerboard, red on the left and blue on the right), then
  // the margin of both compared pixel by pixel.
  test("le fond flou de l'aperçu est celui du fichier", async () => {
    preparer();
    const source = path.join(env.fixtures, "damier.png");
    execFileSync("convert", [
      "-size", "120x90", "pattern:gray50", "(", "-size", "60x90", "xc:red", "-size", "60x90", "xc:blue",
      "+append", ")", "-compose", "Multiply", "-composite", source,
    ]);
    const fichier = path.join(env.fixtures, "damier-fond.png");
    // 120x90 with a margin of 30: a 180x150 canvas, the blur made at 18x15.
    execFileSync("convert", [
      `${source}[0]`, "-auto-orient", "-resize", "18x15^", "-blur", "0x6", "-resize", "180x150^",
      "-gravity", "center", "-extent", "180x150", "+gravity", "-alpha", "off", fichier,
    ]);
    const attendu = execFileSync("convert", [fichier, "-depth", "8", "rgb:-"]);
    const page = await ouvrir("_kit", []);
    const apercu = await page.evaluate(async (b64) => {
      const { dessinerApercu } = await import("/frameImage/vue.js");
      // The application's web view draws no canvas filter.
      Object.defineProperty(CanvasRenderingContext2D.prototype, "filter", {
        configurable: true,
        get: () => "none",
        set: () => {},
      });
      const image = new Image();
      image.src = `data:image/png;base64,${b64}`;
      await image.decode();
      const toile = document.createElement("canvas");
      toile.width = 180;
      toile.height = 150;
      const ctx = toile.getContext("2d");
      dessinerApercu(ctx, image, { type: "flou" }, null, { marge: 30, coins: 0, ombre: 0, ratio: "auto" }, 1);
      return [...ctx.getImageData(0, 0, 180, 150).data];
    }, readFileSync(source).toString("base64"));
    // The bands above and below the picture, and the columns beside it.
    let ecart = 0;
    let n = 0;
    for (let y = 0; y < 150; y += 1) {
      for (let x = 0; x < 180; x += 1) {
        if (y >= 30 && y < 120 && x >= 30 && x < 150) continue;
        for (let c = 0; c < 3; c += 1) {
          ecart += Math.abs(apercu[(y * 180 + x) * 4 + c] - attendu[(y * 180 + x) * 3 + c]);
          n += 1;
        }
      }
    }
    assert.ok(ecart / n < 12, `écart moyen ${ecart / n}`);
    assert.deepEqual(page.erreurs, []);
  });

  test("l'aperçu suit la géométrie de l'outil", async () => {
    preparer();
    const page = await ouvrir("frameImage", [images.c]);
    await page.waitForSelector("[data-pret]");
    await page.getByLabel("Marge", { exact: true }).fill("0");
    await page.getByRole("radio", { name: "16:9" }).click();
    const g = await page.evaluate(() => ({ ...document.querySelector(".fnd-toile").dataset }));
    assert.deepEqual(g, { largeur: "89", hauteur: "50", x: "19", y: "0" });
  });
});

describe("Créer un collage", () => {
  test("disposition de la table partagée", async () => {
    const page = await ouvrir("_kit", []);
    const cas = golden("collage_disposition.json");
    const r = await page.evaluate(async (liste) => {
      const m = await import("/createCollage/vue.js");
      return {
        cellules: liste.map((c) => m.disposition(c.n, c.style, c.colonnes, c.largeur, c.hauteur, c.espacement)),
        story: m.hauteurToile(1080, "9:16"),
      };
    }, cas);
    cas.forEach((c, i) => {
      const vues = r.cellules[i].map((x) => [x.x, x.y, x.largeur, x.hauteur]);
      vues.forEach((v, j) => v.forEach((n, k) => assert.ok(Math.abs(n - c.cellules[j][k]) < 1e-9, JSON.stringify([c, vues]))));
      assert.deepEqual(vues.map((v) => v.map(Math.round)), c.envoyees);
    });
    assert.equal(r.story, 1920);
  });

  test("colonnes, ordre, réinitialisation et options", async () => {
    preparer();
    const page = await ouvrir("createCollage", [images.a, images.b, images.c]);
    assert.equal(await page.title(), "Créer un collage");
    const plus = page.getByRole("button", { name: "Une colonne de plus" });
    const moins = page.getByRole("button", { name: "Une colonne de moins" });
    await plus.click();
    assert.equal(await plus.isDisabled(), true);
    await moins.click();
    await moins.click();
    assert.equal(await moins.isDisabled(), true);
    assert.equal(await page.textContent(".clg-nombre"), "1");

    await page.getByLabel("Style").selectOption("vedette");
    assert.equal(await page.locator(".clg-colonnes").isVisible(), false);
    await page.getByLabel("Toile").selectOption("16:9");
    await page.locator("summary", { hasText: "Ordre des images" }).click();
    await page.getByRole("button", { name: "Descendre a.png" }).click();
    const ordre = await page.evaluate(() => [...document.querySelectorAll(".clg-cellule")].map((c) => c.dataset.fichier));
    assert.deepEqual(ordre, [images.b, images.a, images.c]);

    await page.getByRole("button", { name: "Créer le collage" }).click();
    await attendreAppels(page, "executer_outil");
    const [appel] = await appels(page, "executer_outil");
    const o = appel.args.options;
    assert.deepEqual([o.largeur, o.hauteur, o.fond, o.coins, o.ajustement], [2048, 1152, "#ffffff", 0, "remplir"]);
    assert.deepEqual(o.cellules.map((c) => c.fichier), [images.b, images.a, images.c]);
    // Featured: t = (2048 − 72) × 2/3 = 1317.33 sent as 1317; the others 658.67 wide at 1365.33.
    assert.deepEqual(o.cellules[0], { fichier: images.b, x: 24, y: 24, largeur: 1317, hauteur: 1104 });
    assert.deepEqual(o.cellules[1], { fichier: images.a, x: 1365, y: 24, largeur: 659, hauteur: 540 });

    await page.getByRole("button", { name: "Réinitialiser la disposition" }).click();
    const apres = await page.evaluate(() => [...document.querySelectorAll(".clg-cellule")].map((c) => c.dataset.fichier));
    assert.deepEqual(apres, [images.a, images.b, images.c]);
    assert.equal(await page.getByLabel("Style").inputValue(), "grille");
    assert.equal(await page.textContent(".clg-nombre"), "2");
  });
});
