// The organizePDF window against the fake bridge: the options it sends, the card actions by
// button, key and pointer, the accessible names, and the failures.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { describe, test } from "node:test";
import {
  appels, attendreAppels, dernierAppel, dossierCaptures, environnement, figerAnimations, nouvellePage,
} from "./aide.mjs";

const env = environnement();

// The windows' inner sizes.
const TAILLES = { mergePDF: { width: 320, height: 298 }, organizePDF: { width: 560, height: 600 } };

async function ouvrir(id, fichiers, reponses = {}, { mouvement } = {}) {
  const page = await nouvellePage(env.navigateur, {
    mouvement,
    pont: { fichiers: env.fichiers, reponses: { etat_outil: { ok: { id, fichiers, mica: false } }, ...reponses } },
  });
  await page.setViewportSize(TAILLES[id]);
  await page.goto(`${env.serveur.url}/outil.html`);
  await page.waitForSelector(".ui-action");
  return page;
}

async function capture(page, nom) {
  const dossier = dossierCaptures();
  await mkdir(dossier, { recursive: true });
  await page.screenshot({ path: path.join(dossier, `${nom}.png`) });
}

async function optionsEnvoyees(page, libelle) {
  await page.getByRole("button", { name: libelle, exact: true }).click();
  await attendreAppels(page, "executer_outil");
  const [appel] = await appels(page, "executer_outil");
  return appel.args;
}

// Two small page pictures (portrait), as the thumbnail command would list them.
function vignettes() {
  const chemins = [1, 2, 3].map((n) => path.join(env.fixtures, `v-${n}.png`));
  chemins.forEach((chemin, i) => {
    const r = spawnSync("convert", ["-size", "30x42", `xc:${["#fdd", "#dfd", "#ddf"][i]}`, chemin]);
    assert.equal(r.status, 0);
  });
  return chemins;
}

const pret = (page) => page.waitForSelector(".org-grille[data-pret]");
const carte = (page, nom) => page.getByRole("listitem", { name: nom, exact: true });
const noms = (page) => page.locator(".org-carte").evaluateAll((c) => c.map((e) => e.getAttribute("aria-label")));
const enregistrer = (page) => page.getByRole("button", { name: "Enregistrer le PDF organisé" });
const retablir = (page) => page.getByRole("button", { name: "Rétablir l'ordre" });

async function organiser(reponses, options) {
  const page = await ouvrir("organizePDF", ["/d/rapport.pdf"], reponses, options);
  await pret(page);
  return page;
}

describe("fenêtre d'organisation", () => {
  test("tourner, dupliquer : l'objet envoyé", async () => {
    const page = await organiser({ vignettes_pdf: { ok: vignettes().slice(0, 2) } });
    assert.equal(await page.title(), "Organiser le PDF");
    assert.equal(await page.locator(".ui-legende").first().textContent(), "2 pages");
    assert.deepEqual(await noms(page), ["Page 1", "Page 2"]);
    assert.equal(await retablir(page).isDisabled(), true);
    await page.locator(".org-carte img").first().evaluate((i) => i.decode());
    const premiere = carte(page, "Page 1");
    await premiere.getByRole("button", { name: "Faire pivoter" }).click();
    await carte(page, "Page 1, pivotée de 90°").getByRole("button", { name: "Faire pivoter" }).click();
    await carte(page, "Page 2").hover();
    await carte(page, "Page 2").getByRole("button", { name: "Dupliquer" }).click();
    assert.deepEqual(await noms(page), ["Page 1, pivotée de 180°", "Page 2", "Page 3, page 2 d'origine"]);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Page 3, page 2 d'origine");
    assert.equal(await retablir(page).isDisabled(), false);
    assert.equal(await page.locator(".ui-legende").first().textContent(), "3 pages");
    await capture(page, "organizePDF");
    const args = await optionsEnvoyees(page, "Enregistrer le PDF organisé");
    assert.deepEqual(args.options, {
      pages: [{ source: 0, rotation: 180 }, { source: 1, rotation: 0 }, { source: 1, rotation: 0 }],
      memeLargeur: false,
    });
    assert.deepEqual(args.fichiers, ["/d/rapport.pdf"]);
    assert.deepEqual(page.erreurs, []);
    await page.context().close();
  });

  test("tout supprimer, rétablir, quatre tours, la case", async () => {
    const page = await organiser({ vignettes_pdf: { ok: vignettes() } });
    for (let i = 0; i < 3; i += 1) {
      await page.locator(".org-carte").first().hover();
      await page.locator(".org-carte").first().getByRole("button", { name: "Supprimer" }).click();
    }
    assert.equal(await page.locator(".org-carte").count(), 0);
    assert.equal(await page.locator(".ui-legende").first().textContent(), "0 page");
    assert.equal(await enregistrer(page).isDisabled(), true);
    await retablir(page).click();
    assert.deepEqual(await noms(page), ["Page 1", "Page 2", "Page 3"]);
    assert.equal(await retablir(page).isDisabled(), true);
    assert.equal(await enregistrer(page).isDisabled(), false);
    const tourner = carte(page, "Page 2").or(page.locator(".org-carte").nth(1)).getByRole("button", { name: "Faire pivoter" });
    for (let i = 0; i < 3; i += 1) {
      await tourner.click();
      assert.equal(await retablir(page).isDisabled(), false);
    }
    await tourner.click();
    assert.equal(await retablir(page).isDisabled(), true);
    await page.getByText("Mettre toutes les pages à la même largeur").click();
    const args = await optionsEnvoyees(page, "Enregistrer le PDF organisé");
    assert.equal(args.options.memeLargeur, true);
    assert.equal(args.options.pages.length, 3);
    await page.context().close();
  });

  test("clavier", async () => {
    const page = await organiser({ vignettes_pdf: { ok: vignettes() } });
    const focus = () => page.evaluate(() => document.activeElement.getAttribute("aria-label"));
    await page.locator(".org-carte").first().focus();
    await page.keyboard.press("r");
    assert.deepEqual(await noms(page), ["Page 1, pivotée de 90°", "Page 2", "Page 3"]);
    assert.equal(await focus(), "Page 1, pivotée de 90°");
    await page.keyboard.press("ArrowRight");
    assert.equal(await focus(), "Page 2");
    await page.keyboard.press("Control+d");
    assert.deepEqual(await noms(page),
      ["Page 1, pivotée de 90°", "Page 2", "Page 3, page 2 d'origine", "Page 4, page 3 d'origine"]);
    assert.equal(await focus(), "Page 3, page 2 d'origine");
    await page.keyboard.press("Alt+ArrowLeft");
    assert.deepEqual(await noms(page),
      ["Page 1, pivotée de 90°", "Page 2", "Page 3, page 2 d'origine", "Page 4, page 3 d'origine"]);
    assert.equal(await focus(), "Page 2");
    await page.keyboard.press("Alt+ArrowDown");
    await page.keyboard.press("Alt+ArrowDown");
    await page.keyboard.press("Alt+ArrowDown");
    assert.equal(await focus(), "Page 4, page 2 d'origine");
    await page.keyboard.press("ArrowLeft");
    assert.equal(await focus(), "Page 3");
    await page.keyboard.press("Delete");
    assert.deepEqual(await noms(page), ["Page 1, pivotée de 90°", "Page 2", "Page 3, page 2 d'origine"]);
    assert.equal(await focus(), "Page 3, page 2 d'origine");
    await page.keyboard.press("Backspace");
    assert.deepEqual(await noms(page), ["Page 1, pivotée de 90°", "Page 2"]);
    assert.equal(await focus(), "Page 2");
    await page.keyboard.press("Alt+ArrowUp");
    assert.deepEqual(await noms(page), ["Page 1, page 2 d'origine", "Page 2, page 1 d'origine, pivotée de 90°"]);
    await page.keyboard.press("Alt+ArrowUp");  // already first: nothing moves
    assert.equal(await focus(), "Page 1, page 2 d'origine");
    assert.deepEqual(page.erreurs, []);
    await page.context().close();
  });

  test("déplacer au pointeur", async () => {
    const page = await organiser({ vignettes_pdf: { ok: vignettes() } });
    const boite = async (i) => page.locator(".org-carte").nth(i).boundingBox();
    const b3 = await boite(2);
    const b1 = await boite(0);
    await page.mouse.move(b3.x + b3.width / 2, b3.y + b3.height / 2);
    await page.mouse.down();
    assert.equal(await page.locator(".org-carte.deplacee").count(), 1);
    await page.mouse.move(b1.x + 10, b1.y + b1.height / 2, { steps: 8 });
    await page.mouse.up();
    assert.equal(await page.locator(".org-carte.deplacee").count(), 0);
    assert.deepEqual(await noms(page), ["Page 1, page 3 d'origine", "Page 2, page 1 d'origine", "Page 3, page 2 d'origine"]);
    // A press on a card's button starts no move (measured once the cards have stopped moving
    // into their new places: a loaded machine may still be animating them).
    await page.waitForFunction(() => document.getAnimations().length === 0);
    const b = await page.locator(".org-carte").first().getByRole("button", { name: "Faire pivoter" }).boundingBox();
    await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
    await page.mouse.down();
    assert.equal(await page.locator(".org-carte.deplacee").count(), 0);
    await page.mouse.up();
    await page.context().close();
  });

  test("sans vignettes : feuilles blanches, puis « 0 page »", async () => {
    const blanches = await organiser({ vignettes_pdf: { rejet: "poppler manquant" }, infos: { ok: { pages: 2 } } });
    assert.deepEqual(await blanches.locator(".org-blanche").allTextContents(), ["1", "2"]);
    assert.equal(await blanches.locator(".org-carte img").count(), 0);
    await blanches.context().close();

    const autre = await organiser({ vignettes_pdf: { ok: { pas: "une liste" } }, infos: { ok: { pages: 1 } } });
    assert.deepEqual(await autre.locator(".org-blanche").allTextContents(), ["1"]);
    assert.equal(await autre.locator(".ui-legende").first().textContent(), "1 page");
    await autre.context().close();

    const rien = await organiser({ vignettes_pdf: { rejet: "x" }, infos: { rejet: "y" } });
    assert.equal(await rien.locator(".org-carte").count(), 0);
    assert.equal(await rien.locator(".ui-legende").first().textContent(), "0 page");
    assert.equal(await enregistrer(rien).isDisabled(), true);
    await rien.context().close();
  });

  test("un échec garde les cartes et montre le message", async () => {
    const page = await organiser({ vignettes_pdf: { ok: vignettes() } });
    await page.locator(".org-carte").first().focus();
    await page.keyboard.press("Delete");
    await enregistrer(page).click();
    await attendreAppels(page, "executer_outil");
    assert.equal(await page.getByRole("checkbox").isDisabled(), true);
    const i = await dernierAppel(page, "executer_outil");
    await page.evaluate((k) => __faux.rejeter(k, { type: "echec", message: "qpdf a échoué (code 2) : illisible" }), i);
    await page.getByText("qpdf a échoué (code 2) : illisible").waitFor();
    assert.deepEqual(await noms(page), ["Page 1, page 2 d'origine", "Page 2, page 3 d'origine"]);
    assert.equal(await page.getByRole("checkbox").isDisabled(), false);
    assert.equal(await enregistrer(page).isDisabled(), false);
    await page.context().close();
  });

  test("mouvement réduit : aucune animation", async () => {
    // The clock stands still: an animation started by the move is still listed when looked for.
    const page = await organiser({ vignettes_pdf: { ok: vignettes() } }, { mouvement: "reduce" });
    await figerAnimations(page);
    await page.locator(".org-carte").first().focus();
    await page.keyboard.press("Alt+ArrowRight");
    await carte(page, "Page 2, page 1 d'origine").waitFor();
    assert.equal(await page.evaluate(() => document.getAnimations().length), 0);
    assert.equal(await page.locator(".org-feuille").first().evaluate((e) => getComputedStyle(e).transitionDuration), "0s");
    await page.context().close();

    const anime = await organiser({ vignettes_pdf: { ok: vignettes() } });
    await figerAnimations(anime);
    await anime.locator(".org-carte").first().focus();
    await anime.keyboard.press("Alt+ArrowRight");
    await carte(anime, "Page 2, page 1 d'origine").waitFor();
    assert.ok(await anime.evaluate(() => document.getAnimations().length) > 0);
    await anime.context().close();
  });
});
