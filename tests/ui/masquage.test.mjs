// The redaction window: masks drawn with the pointer, found by the detection, removed, and the
// options sent; and once end to end through vireol-banc on the portrait that Debian's
// facedetect package ships.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync } from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import { appels, attendreAppels, bancAbsent, demarrerBanc, dossierCaptures, environnement, nouvellePage } from "./aide.mjs";

const env = environnement();
const portrait = "/usr/share/doc/facedetect/examples/grace_hopper_512x512.jpg";
let photo;

function preparer() {
  if (photo) return photo;
  photo = path.join(env.fixtures, "photo.png");
  execFileSync("convert", ["-size", "400x300", "gradient:#d0a080-#402010", photo]);
  return photo;
}

async function ouvrir(fichiers, { reponses = {}, parNode, node } = {}) {
  const page = await nouvellePage(env.navigateur, {
    node,
    pont: {
      fichiers: env.fichiers,
      parNode,
      reponses: { etat_outil: { ok: { id: "redactImage", fichiers, mica: false } }, ...reponses },
    },
  });
  await page.goto(`${env.serveur.url}/outil.html`);
  await page.waitForSelector(".img-scene[data-pret]");
  return page;
}

const masques = (page) => page.evaluate(async () => (await import("/redactImage/vue.js")).vue.etat.masques());
const choisi = (page) => page.evaluate(async () => (await import("/redactImage/vue.js")).vue.etat.choisi());

/** Drags on the scene from (x0, y0) to (x1, y1), in pixels of the plate. */
async function glisser(page, x0, y0, x1, y1) {
  const plateau = await page.locator(".img-plateau").boundingBox();
  await page.mouse.move(plateau.x + x0, plateau.y + y0);
  await page.mouse.down();
  await page.mouse.move(plateau.x + x1, plateau.y + y1, { steps: 5 });
  await page.mouse.up();
  return plateau;
}

/** Answers the i-th call of detecter_zones with `zones`. */
async function repondreDetection(page, i, zones) {
  await attendreAppels(page, "detecter_zones", i + 1);
  await page.evaluate(([k, z]) => {
    const indices = __faux.appels.map((a, j) => (a.commande === "detecter_zones" ? j : -1)).filter((j) => j >= 0);
    __faux.repondre(indices[k], z);
  }, [i, zones]);
}

describe("fenêtre Masquer la photo", () => {
  test("dessiner, borner, choisir et supprimer des masques", async () => {
    const page = await ouvrir([preparer()]);
    assert.equal(await page.title(), "Masquer la photo");
    const indication = page.getByText("Glissez sur la photo pour masquer une zone.");
    const enregistrer = page.getByRole("button", { name: "Enregistrer une copie masquée" });
    const reinit = page.getByRole("button", { name: "Réinitialiser" });
    assert.equal(await indication.isVisible(), true);
    assert.equal(await enregistrer.isDisabled(), true);
    assert.equal(await reinit.isDisabled(), true);

    // Under 4 screen pixels: no mask.
    await glisser(page, 50, 50, 53, 52);
    assert.deepEqual(await masques(page), []);

    const plateau = await glisser(page, 40, 40, 120, 90);
    const echelle = plateau.width / 400;
    let [m] = await masques(page);
    assert.ok(Math.abs(m.x - 40 / echelle) < 1.5 && Math.abs(m.largeur - 80 / echelle) < 1.5, JSON.stringify(m));
    assert.equal(await indication.isVisible(), false);
    assert.equal(await enregistrer.isDisabled(), false);
    assert.equal(await reinit.isDisabled(), false);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Zone masquée");
    assert.equal(await choisi(page), 0);

    // Drawn from right to left and past the edges: kept inside the picture.
    await glisser(page, plateau.width - 30, plateau.height - 20, plateau.width + 40, plateau.height + 40);
    await glisser(page, 60, 200, -30, 230);
    const [, bord, gauche] = await masques(page);
    assert.ok(Math.abs(bord.x + bord.largeur - 400) < 1e-6 && Math.abs(bord.y + bord.hauteur - 300) < 1e-6, JSON.stringify(bord));
    assert.equal(gauche.x, 0);
    assert.equal(await choisi(page), 2);

    // A press beside every mask clears the selection; a press on a mask selects it alone.
    await glisser(page, 200, 20, 201, 20);
    assert.equal(await choisi(page), -1);
    await page.locator(".img-cadre.masque").first().click();
    assert.equal(await choisi(page), 0);
    assert.equal(await page.locator(".img-cadre.choisi").count(), 1);

    // Delete removes the focused one; the last remaining mask is selected and focused.
    await page.keyboard.press("Delete");
    assert.equal((await masques(page)).length, 2);
    assert.equal(await choisi(page), 1);
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Backspace");
    assert.deepEqual(await masques(page), []);
    assert.equal(await choisi(page), -1);
    assert.equal(await indication.isVisible(), true);
    assert.equal(await enregistrer.isDisabled(), true);
    assert.deepEqual(page.erreurs, []);
  });

  test("détection : statuts, ajouts, erreur et options envoyées", async () => {
    const page = await ouvrir([preparer(), "/ailleurs/b.png"]);
    const visages = page.getByRole("button", { name: "Visages" });
    const texte = page.getByRole("button", { name: "Texte" });
    const statut = page.getByRole("status");

    await visages.click();
    assert.equal(await statut.textContent(), "Recherche des visages…");
    assert.equal(await visages.isDisabled(), true);
    assert.equal(await visages.getAttribute("aria-busy"), "true");
    await repondreDetection(page, 0, [{ x: 100.5, y: 50.5, largeur: 60.49, hauteur: 70.5 }]);
    await page.waitForFunction(() => document.querySelector("[role=status]").textContent === "1 visage masqué.");
    assert.equal(await visages.isDisabled(), false);
    // Twice: the same face twice.
    await visages.click();
    await repondreDetection(page, 1, [{ x: 100.5, y: 50.5, largeur: 60.49, hauteur: 70.5 }]);
    await page.waitForFunction(() => document.querySelectorAll(".img-cadre.masque").length === 2);

    await texte.click();
    assert.equal(await statut.textContent(), "Recherche du texte…");
    // A zone over the edge is pushed back inside.
    await repondreDetection(page, 2, [
      { x: -12, y: 10, largeur: 80, hauteur: 20 },
      { x: 20, y: 40, largeur: 80, hauteur: 20 },
      { x: 350, y: 290, largeur: 80, hauteur: 20 },
    ]);
    await page.waitForFunction(() => document.querySelector("[role=status]").textContent === "3 lignes de texte détectées. Vérifiez les zones avant d'enregistrer.");
    const liste = await masques(page);
    assert.equal(liste.length, 5);
    assert.deepEqual(liste[2], { x: 0, y: 10, largeur: 80, hauteur: 20 });
    assert.deepEqual(liste[4], { x: 320, y: 280, largeur: 80, hauteur: 20 });

    await texte.click();
    await repondreDetection(page, 3, []);
    await page.waitForFunction(() => document.querySelector("[role=status]").textContent === "Aucun texte trouvé.");

    await visages.click();
    await page.evaluate(() => {
      const i = __faux.appels.findLastIndex((a) => a.commande === "detecter_zones");
      __faux.rejeter(i, { type: "non_pris_en_charge", message: "non pris en charge : détection des visages : modèle introuvable /x" });
    });
    await page.waitForSelector(".ui-erreur:not([hidden])");
    assert.equal(await statut.textContent(), "");
    assert.match(await page.textContent(".ui-erreur-texte"), /modèle introuvable/);
    assert.equal(await visages.isDisabled(), false);
    const detections = await appels(page, "detecter_zones");
    assert.deepEqual(detections[0].args, { fichier: photo, genre: "visages" });
    assert.deepEqual(detections[2].args, { fichier: photo, genre: "texte" });

    // Flou dims the colour; the zones go rounded, halves up.
    await page.getByRole("radio", { name: "Flou" }).click();
    assert.equal(await page.locator(".img-cadre.masque.flou").count(), 5);
    assert.equal(await page.locator(".img-couleur").evaluate((e) => getComputedStyle(e).opacity), "0.4");
    await page.getByRole("button", { name: "Enregistrer une copie masquée" }).click();
    await attendreAppels(page, "executer_outil");
    const [appel] = await appels(page, "executer_outil");
    assert.equal(appel.args.id, "redactImage");
    assert.deepEqual(appel.args.fichiers, [photo, "/ailleurs/b.png"]);
    assert.deepEqual(appel.args.options.zones[0], { x: 101, y: 51, largeur: 60, hauteur: 71 });
    assert.equal(appel.args.options.style, "flou");
    assert.equal(appel.args.options.couleur, "#000000");
    assert.equal(await page.getByRole("radio", { name: "Plein" }).isDisabled(), true);

    // Réinitialiser empties the masks and the status.
    await page.evaluate(() => __faux.rejeter(__faux.appels.findLastIndex((a) => a.commande === "executer_outil"), { type: "io", message: "non" }));
    await page.waitForFunction(() => !document.querySelector(".ui-bouton-principal").disabled);
    await page.getByRole("button", { name: "Réinitialiser" }).click();
    assert.deepEqual(await masques(page), []);
    assert.equal(await statut.textContent(), "");
  });

  test("le portrait masqué pour de vrai par vireol-banc", { skip: bancAbsent || (!existsSync(portrait) && "facedetect absent") }, async () => {
    const fichier = path.join(env.fixtures, "portrait.jpg");
    copyFileSync(portrait, fichier);
    const vrai = demarrerBanc();
    try {
      const page = await ouvrir([fichier], {
        parNode: ["detecter_zones", "executer_outil"],
        node: (commande, args) => vrai.appeler(commande, args),
      });
      await page.getByRole("button", { name: "Visages" }).click();
      await page.waitForFunction(() => document.querySelector("[role=status]").textContent === "1 visage masqué.", null, { timeout: 60000 });
      const [m] = await masques(page);
      assert.ok(m.x < 200 && m.x + m.largeur > 330 && m.y < 140 && m.y + m.hauteur > 260, JSON.stringify(m));
      await page.screenshot({ path: path.join(dossierCaptures(), "masquage.png") });
      await page.getByRole("button", { name: "Enregistrer une copie masquée" }).click();
      const sortie = path.join(env.fixtures, "portrait Masqué.jpg");
      // The tool has answered once the bar is full (the window then closes itself).
      await page.waitForSelector(".ui-progression[aria-valuenow='100']", { timeout: 60000 });
      assert.ok(existsSync(sortie));
      const centre = execFileSync("convert", [sortie, "-crop", "20x20+257+190", "-format", "%[fx:maxima.r]", "info:"]).toString();
      assert.equal(Number(centre), 0);
      const encore = await vrai.appeler("detecter_zones", { fichier: sortie, genre: "visages" });
      assert.deepEqual(encore, { ok: [] });
      await page.context().close();
    } finally {
      await vrai.fermer();
    }
  });
});
