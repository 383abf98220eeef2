// The image windows' outputs run by the real tools through vireol-banc: the retouch window's
// colour table applied to flat colours, and the annotation layer laid over the photo.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import path from "node:path";
import { test } from "node:test";
import { bancAbsent, environnement, nouvellePage, programmeBanc } from "./aide.mjs";

const env = environnement();

/** Runs one tool through vireol-banc; resolves to its reply. */
function executer(id, fichiers, options) {
  return new Promise((resoudre, rejeter) => {
    const p = spawn(programmeBanc, [], { stdio: ["pipe", "pipe", "inherit"] });
    let sortie = "";
    p.stdout.on("data", (d) => { sortie += d; });
    p.on("error", rejeter);
    p.on("close", () => {
      const lignes = sortie.split("\n").filter(Boolean).map((l) => JSON.parse(l));
      resoudre(lignes.find((l) => l.n === 1));
    });
    p.stdin.end(`${JSON.stringify({ n: 1, fenetre: "outil-1", commande: "executer_outil", args: { id, fichiers, options } })}\n`);
  });
}

const pixel = (fichier, x, y) => execFileSync("convert", [fichier, "-format", `%[fx:int(255*r+.5)],%[fx:int(255*g+.5)],%[fx:int(255*b+.5)]`, "-crop", `1x1+${x}+${y}`, "info:"])
  .toString().split(",").map(Number);

test("la table de la fenêtre Retoucher appliquée par l'outil", { skip: bancAbsent }, async () => {
  const photo = path.join(env.fixtures, "aplats.png");
  const teintes = ["#202020", "#808080", "#d0d0d0", "#c03030", "#30a060", "#3050c0"];
  execFileSync("convert", [...teintes.flatMap((t) => ["-size", "20x20", `xc:${t}`]), "+append", photo]);
  const page = await nouvellePage(env.navigateur, {
    pont: { fichiers: env.fichiers, reponses: { etat_outil: { ok: { id: "editImage", fichiers: [photo], mica: false } } } },
  });
  await page.goto(`${env.serveur.url}/outil.html`);
  await page.waitForSelector("[data-rendu]");
  const reglages = { exposition: 0.5, contraste: 20, temperature: 40, saturation: -25, ton: 30 };
  const r = await page.evaluate(async ([teintes, choix]) => {
    const m = await import("/editImage/vue.js");
    const complet = { ...m.reglagesNuls(), ...choix };
    const v = m.valeursApercu(complet);
    const attendus = teintes.map((t) => {
      const c = [1, 3, 5].map((i) => parseInt(t.slice(i, i + 2), 16) / 255);
      return m.fonctionCouleur(c, v).map((x) => Math.round(x * 255));
    });
    return { lut: m.vue.etat.rendu().table(complet), attendus };
  }, [teintes, reglages]);
  const reponse = await executer("editImage", [photo], { lut: r.lut, clarte: 0, grain: 0, bruit: 0 });
  assert.ok(reponse && "ok" in reponse, JSON.stringify(reponse));
  const [sortie] = reponse.ok.sorties ?? reponse.ok;
  teintes.forEach((_, i) => {
    const lu = pixel(sortie, i * 20 + 10, 10);
    lu.forEach((c, k) => assert.ok(Math.abs(c - r.attendus[i][k]) <= 2, `${teintes[i]}: ${lu} / ${r.attendus[i]}`));
  });
});

test("le calque de la fenêtre Annoter posé par l'outil", { skip: bancAbsent }, async () => {
  const photo = path.join(env.fixtures, "photo.jpg");
  execFileSync("convert", ["-size", "4000x3000", "xc:#2040a0", photo]);
  const page = await nouvellePage(env.navigateur, {
    pont: { fichiers: env.fichiers, reponses: { etat_outil: { ok: { id: "annotateImage", fichiers: [photo], mica: false } } } },
  });
  await page.goto(`${env.serveur.url}/outil.html`);
  await page.waitForSelector(".img-scene[data-pret]");
  const calque = await page.evaluate(async () => {
    const m = await import("/annotateImage/vue.js");
    const photo = document.querySelector(".img-scene-image");
    return m.exporterCalque([
      { type: "rectangle", a: { x: 1000, y: 1000 }, b: { x: 2000, y: 2000 }, couleur: "#ffff00" },
      { type: "numero", p: { x: 3000, y: 600 }, n: 1, couleur: "#e8403a" },
    ], photo);
  });
  assert.ok(calque.length > 20000, String(calque.length));
  const reponse = await executer("annotateImage", [photo], { calque });
  assert.ok(reponse && "ok" in reponse, JSON.stringify(reponse));
  const [sortie] = reponse.ok.sorties ?? reponse.ok;
  assert.match(sortie, / Annoté\.png$/);
  assert.equal(execFileSync("identify", ["-format", "%wx%h", sortie]).toString(), "4000x3000");
  // The rectangle's outline (O = 4000 / 220) on its left edge, the photo inside it.
  assert.deepEqual(pixel(sortie, 1000, 1500), [255, 255, 0]);
  assert.deepEqual(pixel(sortie, 1500, 1500).map((c) => Math.round(c / 8)), [4, 8, 20]);
  // The marker's disc, 5 × O around its centre, off its white number.
  assert.deepEqual(pixel(sortie, 3000 - 70, 600), [232, 64, 58]);
});
