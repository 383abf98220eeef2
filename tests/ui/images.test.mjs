// The image views' shared module (scene, rectangles, addresses) and the crop window, on
// pictures generated with ImageMagick and served as the shell's local files would be.
/* global m, cadre, scene, supprimes -- set on the page by the bodies below */
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { describe, test } from "node:test";
import { appels, attendreAppels, environnement, nouvellePage } from "./aide.mjs";

const env = environnement();
const images = {};

function generer(nom, ...arguments_) {
  const chemin = path.join(env.fixtures, nom);
  execFileSync("convert", [...arguments_, chemin]);
  return chemin;
}

function preparer() {
  if (images.grande) return;
  images.grande = generer("grande.jpg", "-size", "4000x3000", "xc:#3070a0");
  images.petite = generer("petite.png", "-size", "400x300", "gradient:red-blue");
  // Stored 300x200, shown turned clockwise (200x300).
  images.tournee = generer("tournee.jpg", "-size", "300x200", "xc:green");
  execFileSync("exiftool", ["-q", "-overwrite_original", "-Orientation#=6", images.tournee]);
  images.texte = path.join(env.fixtures, "faux.png");
  execFileSync("sh", ["-c", 'printf "pas une image" > "$1"', "sh", images.texte]);
}

// A blank tool page with the fake bridge; the module is reachable as `globalThis.m`.
async function ouvrirModule(reponses = {}) {
  preparer();
  const page = await nouvellePage(env.navigateur, {
    pont: { fichiers: env.fichiers, reponses: { etat_outil: { ok: null }, ...reponses } },
  });
  await page.goto(`${env.serveur.url}/outil.html`);
  await page.waitForFunction(() => document.getElementById("app").textContent !== "");
  await page.evaluate(async () => {
    globalThis.m = await import("/images/commun.js");
  });
  return page;
}

async function ouvrirRognage(fichiers, reponses = {}) {
  preparer();
  const page = await nouvellePage(env.navigateur, {
    pont: {
      fichiers: env.fichiers,
      reponses: { etat_outil: { ok: { id: "cropImage", fichiers, mica: false } }, ...reponses },
    },
  });
  await page.setViewportSize({ width: 480, height: 560 });
  await page.goto(`${env.serveur.url}/outil.html`);
  await page.waitForSelector(".ui-action");
  return page;
}

describe("module commun des images", () => {
  test("bornerCadre, tirerPoignee et cadreCentre", async () => {
    const page = await ouvrirModule();
    const r = await page.evaluate(async () => {
      const { cadreCentre } = await import("/cropImage/vue.js");
      const { bornerCadre, tirerPoignee } = await import("/commun/cadrage.js");
      const depart = { x: 100, y: 100, largeur: 200, hauteur: 100 };
      return {
        petit: bornerCadre({ x: 0, y: 0, largeur: 1, hauteur: 1 }, 400, 300),
        large: bornerCadre({ x: -50, y: 250, largeur: 900, hauteur: 100 }, 400, 300),
        libre: tirerPoignee("se", 350, 250, depart, 400, 300),
        // 16:9 from the "e" handle near the bottom: both sizes shrink together.
        ratio: tirerPoignee("e", 400, 0, { x: 0, y: 200, largeur: 160, hauteur: 90 }, 400, 300, 16 / 9),
        croise: tirerPoignee("nw", 390, 290, depart, 400, 300),
        croiseRatio: tirerPoignee("se", 0, 0, depart, 400, 300, 2),
        centre169: cadreCentre(4000, 3000, 16 / 9),
        centreLibre: cadreCentre(4000, 3000),
        centre916: cadreCentre(4000, 3000, 9 / 16),
      };
    });
    assert.deepEqual(r.petit, { x: 0, y: 0, largeur: 4, hauteur: 4 });
    assert.deepEqual(r.large, { x: 0, y: 200, largeur: 400, hauteur: 100 });
    assert.deepEqual(r.libre, { x: 100, y: 100, largeur: 250, hauteur: 150 });
    // Anchored at the left, centred vertically at 245: room 2 × 55 = 110 high.
    assert.ok(Math.abs(r.ratio.largeur / r.ratio.hauteur - 16 / 9) < 1e-9);
    assert.ok(Math.abs(r.ratio.hauteur - 110) < 1e-9, JSON.stringify(r.ratio));
    assert.equal(r.ratio.x, 0);
    assert.ok(r.ratio.y + r.ratio.hauteur <= 300 + 1e-9);
    assert.deepEqual(r.croise, { x: 296, y: 196, largeur: 4, hauteur: 4 });
    assert.deepEqual(r.croiseRatio, { x: 100, y: 100, largeur: 4, hauteur: 2 });
    assert.deepEqual(r.centre169, { x: 0, y: 375, largeur: 4000, hauteur: 2250 });
    assert.deepEqual(r.centreLibre, { x: 0, y: 0, largeur: 4000, hauteur: 3000 });
    assert.deepEqual(r.centre916, { x: 1156.25, y: 0, largeur: 1687.5, hauteur: 3000 });
  });

  test("adresseImage ne demande un aperçu que pour ce que la page ne montre pas", async () => {
    const page = await ouvrirModule({ apercu_image: { ok: "/tmp/vireol-apercu-1-1.png" } });
    const adresses = await page.evaluate(async () => Promise.all(
      ["/a/p.JPG", "/a/d.svg", "/a/i.avif", "/a/h.heic", "/a/s.tiff"].map((c) => m.adresseImage(c)),
    ));
    assert.equal(adresses[0], `${env.fichiers}/a/p.JPG`);
    assert.equal(adresses[3], `${env.fichiers}/tmp/vireol-apercu-1-1.png`);
    const vus = (await appels(page, "apercu_image")).map((a) => a.args);
    assert.deepEqual(vus, [{ fichier: "/a/h.heic" }, { fichier: "/a/s.tiff" }]);
    assert.equal(await page.evaluate(() => m.extensionFichier("/a/SANS")), "/a/sans");
    assert.deepEqual(await page.evaluate(() => m.NOMS_ICONES.length), 15);
  });

  test("un fichier illisible rejette pret et le plateau reste invisible", async () => {
    const page = await ouvrirModule();
    const r = await page.evaluate(async (chemin) => {
      const scene = m.creerScene(chemin);
      document.body.append(scene.element);
      try {
        await scene.pret;
        return "résolu";
      } catch (e) {
        return { message: e.message, visible: getComputedStyle(scene.plateau).visibility };
      }
    }, (preparer(), images.texte));
    assert.deepEqual(r, { message: "Image illisible", visible: "hidden" });
  });

  test("le cadre suit la souris et le clavier", async () => {
    const page = await ouvrirModule();
    await page.evaluate(async (chemin) => {
      const scene = m.creerScene(chemin, { marge: 10 });
      Object.assign(scene.element.style, { width: "420px", height: "335px" });
      document.body.replaceChildren(scene.element);
      globalThis.supprimes = 0;
      globalThis.scene = scene;
      globalThis.cadre = m.creerCadre(scene, { x: 100, y: 100, largeur: 100, hauteur: 100 }, {
        classe: "rognage", onSupprimer: () => { globalThis.supprimes += 1; },
      });
      await scene.pret;
    }, (preparer(), images.petite));
    // 400x300 in 400x315 of room: scale 1, plate at (10, 8).
    const plateau = await page.locator(".img-plateau").boundingBox();
    assert.deepEqual([plateau.width, plateau.height], [400, 300]);
    const rect = () => page.evaluate(() => cadre.rect());
    const glisser = async (x0, y0, x1, y1) => {
      await page.mouse.move(plateau.x + x0, plateau.y + y0);
      await page.mouse.down();
      await page.mouse.move(plateau.x + x1, plateau.y + y1, { steps: 4 });
      await page.mouse.up();
    };
    await glisser(150, 150, 170, 130);
    assert.deepEqual(await rect(), { x: 120, y: 80, largeur: 100, hauteur: 100 });
    // Corner "se" from (220, 180) to (300, 250).
    await glisser(220, 180, 300, 250);
    assert.deepEqual(await rect(), { x: 120, y: 80, largeur: 180, hauteur: 170 });
    // Dragged past the left edge: stops at the edge.
    await glisser(200, 150, -5, 150);
    assert.equal((await rect()).x, 0);
    assert.equal(await page.evaluate(() => document.querySelector(".img-cadre").classList.contains("tenu")), false);

    // Keyboard: Shift+ArrowRight moves 10 picture pixels, at any displayed scale.
    await page.evaluate(() => { scene.element.style.width = "220px"; });
    await page.waitForFunction(() => document.querySelector(".img-plateau").getBoundingClientRect().width < 300);
    await page.focus(".img-cadre");
    await page.keyboard.press("Shift+ArrowRight");
    await page.keyboard.press("ArrowDown");
    const apres = await rect();
    assert.deepEqual([apres.x, apres.y], [10, 81]);
    await page.keyboard.press("Delete");
    assert.equal(await page.evaluate(() => supprimes), 1);
  });
});

describe("fenêtre Rogner l'image", () => {
  test("formats, dimensions saisies, réinitialisation et envoi", async () => {
    preparer();
    const page = await ouvrirRognage([images.grande, "/ailleurs/b.jpg"]);
    await page.waitForSelector(".img-scene[data-pret]");
    assert.equal(await page.title(), "Rogner l'image");
    assert.match(await page.textContent(".ui-corps"), /Le même cadre s'applique aux 2 images, en proportion de chacune\./);
    const reinit = page.getByRole("button", { name: "Réinitialiser" });
    const champs = async () => [
      await page.getByLabel("Largeur").inputValue(), await page.getByLabel("Hauteur").inputValue(),
    ];
    assert.deepEqual(await champs(), ["4000", "3000"]);
    assert.equal(await reinit.isDisabled(), true);

    await page.getByRole("radio", { name: "16:9" }).click();
    assert.deepEqual(await champs(), ["4000", "2250"]);
    assert.equal(await reinit.isDisabled(), false);
    await page.getByLabel("Largeur").fill("1600");
    await page.getByLabel("Largeur").press("Enter");
    assert.deepEqual(await champs(), ["1600", "900"]);

    await page.getByRole("button", { name: "Appliquer" }).click();
    await attendreAppels(page, "executer_outil");
    const [appel] = await appels(page, "executer_outil");
    assert.deepEqual(appel.args, {
      id: "cropImage",
      fichiers: [images.grande, "/ailleurs/b.jpg"],
      options: { x: 0, y: 375, largeur: 1600, hauteur: 900 },
    });

    await reinit.click();
    assert.deepEqual(await champs(), ["4000", "3000"]);
    assert.equal(await reinit.isDisabled(), true);
    assert.equal(await page.getByRole("radio", { name: "Libre" }).getAttribute("aria-checked"), "true");
    assert.deepEqual(page.erreurs, []);
  });

  test("une photo tournée par son orientation est montrée tournée", async () => {
    preparer();
    const page = await ouvrirRognage([images.tournee]);
    await page.waitForSelector(".img-scene[data-pret]");
    assert.deepEqual(
      [await page.getByLabel("Largeur").inputValue(), await page.getByLabel("Hauteur").inputValue()],
      ["200", "300"],
    );
    const plateau = await page.locator(".img-plateau").boundingBox();
    assert.ok(plateau.height > plateau.width);
  });

  test("une première image illisible est nommée et laissée, les suivantes sont rognées", async () => {
    preparer();
    const page = await ouvrirRognage([images.texte, images.petite, images.grande]);
    await page.waitForSelector(".img-scene[data-pret]");
    // The frame is drawn on the first picture that can be shown.
    assert.equal(await page.getAttribute(".img-scene-image", "alt"), "petite.png");
    const avis = page.getByRole("alert");
    assert.equal(await avis.textContent(), "Impossible d'afficher cette image : elle ne sera pas rognée.faux.png");
    assert.match(await page.textContent(".ui-corps"), /Le même cadre s'applique aux 2 images, en proportion de chacune\./);
    assert.equal(await page.getByRole("button", { name: "Appliquer" }).isDisabled(), false);
    await page.getByRole("button", { name: "Appliquer" }).click();
    await attendreAppels(page, "executer_outil");
    const [appel] = await appels(page, "executer_outil");
    assert.deepEqual(appel.args, {
      id: "cropImage",
      fichiers: [images.petite, images.grande],
      options: { x: 0, y: 0, largeur: 400, hauteur: 300 },
    });
    assert.deepEqual(page.erreurs, []);
  });

  test("une image que la page ne peut pas montrer", async () => {
    const page = await ouvrirRognage(["/a/scan.tiff"], { apercu_image: { rejet: { type: "io", message: "non" } } });
    await page.waitForSelector(".ui-erreur:not([hidden])");
    assert.equal(await page.textContent(".ui-erreur-texte"), "Impossible d'afficher cette image.");
  });
});

describe("fenêtres d'image sur un fichier illisible", () => {
  // A 0-byte PNG: each window names it as it opens, and runs nothing on it.
  for (const id of ["cropImage", "redactImage", "annotateImage", "frameImage", "editImage"]) {
    test(`${id} nomme le fichier dès l'ouverture`, async () => {
      preparer();
      const vide = path.join(env.fixtures, "vide.png");
      execFileSync("sh", ["-c", ': > "$1"', "sh", vide]);
      const page = await nouvellePage(env.navigateur, {
        pont: { fichiers: env.fichiers, reponses: { etat_outil: { ok: { id, fichiers: [vide], mica: false } } } },
      });
      await page.goto(`${env.serveur.url}/outil.html`);
      const nom = page.locator(".img-illisible-nom");
      await nom.waitFor();
      assert.equal(await nom.textContent(), "vide.png");
      const principal = page.locator(".ui-bouton-principal");
      if (await principal.count()) assert.equal(await principal.isDisabled(), true);
      assert.deepEqual(page.erreurs, []);
    });
  }
});
