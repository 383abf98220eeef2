// The mergePDF window against the fake bridge: the order it sends, and its button with a
// single file.
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { describe, test } from "node:test";
import { appels, attendreAppels, dossierCaptures, environnement, nouvellePage } from "./aide.mjs";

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

describe("fenêtre de fusion", () => {
  test("un seul fichier, puis le troisième monté en tête", async () => {
    const seul = await ouvrir("mergePDF", ["/d/a.pdf"]);
    assert.equal(await seul.getByRole("button", { name: "Fusionner les PDF" }).isDisabled(), true);
    await seul.context().close();

    const page = await ouvrir("mergePDF", ["/d/a.pdf", "/d/b.pdf", "/e/c <1>.pdf"]);
    assert.equal(await page.title(), "Fusionner les PDF");
    assert.deepEqual(await page.locator(".ui-liste-nom").allTextContents(), ["a.pdf", "b.pdf", "c <1>.pdf"]);
    assert.equal(await page.locator(".ui-liste .ui-icone[data-icone=pdf] svg").count(), 3);
    await capture(page, "mergePDF");
    await page.getByRole("button", { name: "Monter c <1>.pdf" }).click();
    await page.getByRole("listitem").filter({ hasText: "c <1>.pdf" }).press("Alt+ArrowUp");
    const args = await optionsEnvoyees(page, "Fusionner les PDF");
    assert.deepEqual(args, { id: "mergePDF", fichiers: ["/d/a.pdf", "/d/b.pdf", "/e/c <1>.pdf"], options: { ordre: [2, 0, 1] } });
    assert.deepEqual(page.erreurs, []);
    await page.context().close();
  });
});

