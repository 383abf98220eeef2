// The image windows' outputs run by the real tools through vireol-banc: the retouch window's
// colour table applied to flat colours, the annotation layer laid over the photo, and HEIC files
// shown by every image window from the core's previews.
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { copyFileSync, existsSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { appels, attendreAppels, bancAbsent, demarrerBanc, environnement, nouvellePage, programmeBanc } from "./aide.mjs";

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

const present = (programme) => spawnSync("sh", ["-c", `command -v ${programme}`]).status === 0;
const sansHeif = ["heif-enc", "heif-convert", "exiftool"].find((p) => !present(p));

// The mean of each colour of a picture, as libheif's decoder gives a HEIC's.
const moyenne = (fichier) => {
  const png = `${fichier}.lu.png`;
  execFileSync("heif-convert", [fichier, png]);
  return execFileSync("convert", [png, "-alpha", "off", "-format", "%[fx:mean]", "info:"]).toString();
};

test("chaque fenêtre d'image montre un HEIC lu par vireol-banc, et la retouche en fait une copie retouchée",
  { skip: bancAbsent || (sansHeif && `${sansHeif} absent`) }, async () => {
    // A gradient whose right strip is transparent: libheif's encoder's, a phone's (the same,
    // tagged) and Vireol's own (cut by the tool).
    const source = path.join(env.fixtures, "dégradé.png");
    execFileSync("convert", ["-size", "120x80", "gradient:#c03030-#3050c0", "-alpha", "set", "-channel", "A",
      "-fx", "i<100?1:0", "+channel", `png32:${source}`]);
    const libheif = path.join(env.fixtures, "libheif.heic");
    const telephone = path.join(env.fixtures, "téléphone.heic");
    for (const f of [libheif, telephone]) execFileSync("heif-enc", ["-q", "90", "-o", f, source]);
    execFileSync("exiftool", ["-q", "-overwrite_original", "-Make=Appareil", "-GPSLatitude=45.5", "-GPSLatitudeRef=N", telephone]);
    const banc = demarrerBanc();
    try {
      const coupe = await banc.appeler("executer_outil", { id: "cropImage", fichiers: [libheif], options: { x: 0, y: 0, largeur: 110, hauteur: 60 } });
      assert.ok("ok" in coupe, JSON.stringify(coupe));
      const vireol = path.join(env.fixtures, "libheif Rogné.heic");
      assert.ok(existsSync(vireol));
      // The core writes a preview into its window's folder; the test server serves the fixtures.
      let copies = 0;
      const noeud = async (commande, args) => {
        const reponse = await banc.appeler(commande, args);
        if (commande !== "apercu_image" || !("ok" in reponse)) return reponse;
        copies += 1;
        const copie = path.join(env.fixtures, `aperçu-${copies}.png`);
        copyFileSync(reponse.ok, copie);
        return { ok: copie };
      };
      const ouvrirFenetre = async (id, fichier) => {
        const page = await nouvellePage(env.navigateur, {
          node: noeud,
          pont: {
            fichiers: env.fichiers,
            parNode: ["apercu_image", "executer_outil"],
            reponses: { etat_outil: { ok: { id, fichiers: [fichier], mica: false } } },
          },
        });
        await page.goto(`${env.serveur.url}/outil.html`);
        return page;
      };
      const FENETRES = [
        ["cropImage", ".img-scene[data-pret] .img-scene-image"],
        ["redactImage", ".img-scene[data-pret] .img-scene-image"],
        ["annotateImage", ".img-scene[data-pret] .img-scene-image"],
        ["frameImage", "[data-pret] .ui-corps"],
        ["editImage", "[data-rendu] .edi-toile"],
        ["createCollage", ".clg-cellule img[src]"],
      ];
      const HEIC = [[libheif, 120, 80], [telephone, 120, 80], [vireol, 110, 60]];
      for (const [i, [id, pret]] of FENETRES.entries()) {
        const [fichier, largeur, hauteur] = HEIC[i % HEIC.length];
        const page = await ouvrirFenetre(id, fichier);
        await page.waitForSelector(pret);
        assert.equal(await page.locator(".img-illisible, .img-illisible-nom").count(), 0, id);
        // The picture the page decoded, at the size the tools measure.
        const tailles = await page.evaluate(async () => {
          const images = [...document.querySelectorAll(".img-scene-image, .clg-cellule img")];
          await Promise.all(images.map((img) => img.decode()));
          return images.map((img) => [img.naturalWidth, img.naturalHeight]);
        });
        for (const t of tailles) assert.deepEqual(t, [largeur, hauteur], `${id} ${path.basename(fichier)}`);
        await page.context().close();
      }

      // The retouch window shows the phone's HEIC and its copy carries the setting.
      const page = await ouvrirFenetre("editImage", telephone);
      await page.waitForSelector("[data-rendu]");
      await page.getByLabel("Exposition", { exact: true }).fill("1");
      await page.getByRole("button", { name: "Enregistrer une copie retouchée" }).click();
      await page.waitForSelector(".ui-progression[aria-valuenow='100']", { timeout: 60000 });
      const retouchee = path.join(env.fixtures, "téléphone Retouché.heic");
      assert.ok(existsSync(retouchee));
      assert.ok(Number(moyenne(retouchee)) > Number(moyenne(telephone)) + 0.1, `${moyenne(retouchee)} / ${moyenne(telephone)}`);
      await page.context().close();
    } finally {
      await banc.fermer();
    }
  });

// The frame window's preview of a HEIC whose right half is transparent, on a flat colour with
// the window's shadow, against the file the tool saves from the same options: through the
// transparent half both show the background and the shadow laid under the picture, never the
// shape that casts it.
test("l'aperçu de la fenêtre Ajouter un fond montre la transparence d'un HEIC comme le fichier",
  { skip: bancAbsent || (sansHeif && `${sansHeif} absent`) }, async () => {
    const source = path.join(env.fixtures, "moitié.png");
    execFileSync("convert", ["-size", "120x80", "xc:#c03030", "-alpha", "set", "-channel", "A",
      "-fx", "i<60?1:0", "+channel", `png32:${source}`]);
    const heic = path.join(env.fixtures, "moitié.heic");
    execFileSync("heif-enc", ["-q", "90", "-o", heic, source]);
    const banc = demarrerBanc();
    try {
      const noeud = async (commande, args) => {
        const reponse = await banc.appeler(commande, args);
        if (commande !== "apercu_image" || !("ok" in reponse)) return reponse;
        const copie = path.join(env.fixtures, "aperçu-fond.png");
        copyFileSync(reponse.ok, copie);
        return { ok: copie };
      };
      const page = await nouvellePage(env.navigateur, {
        node: noeud,
        pont: {
          fichiers: env.fichiers,
          parNode: ["apercu_image"],
          reponses: { etat_outil: { ok: { id: "frameImage", fichiers: [heic], mica: false } } },
        },
      });
      await page.goto(`${env.serveur.url}/outil.html`);
      await page.waitForSelector("[data-pret] .fnd-toile");
      await page.getByRole("button", { name: "Couleur #fafafa" }).click();
      // Points of the picture (its opaque and its transparent half) and of the margin.
      const points = [[30, 40], [90, 40], [-8, 40]];
      const apercu = await page.evaluate((liste) => {
        const toile = document.querySelector(".fnd-toile");
        const g = toile.dataset;
        const s = toile.width / Number(g.largeur);
        const ctx = toile.getContext("2d");
        return liste.map(([x, y]) => [...ctx.getImageData(Math.round((Number(g.x) + x) * s), Math.round((Number(g.y) + y) * s), 1, 1).data].slice(0, 3));
      }, points);
      const geometrie = await page.evaluate(() => ({ ...document.querySelector(".fnd-toile").dataset }));
      await page.getByRole("button", { name: "Enregistrer avec le fond" }).click();
      await attendreAppels(page, "executer_outil");
      const [appel] = await appels(page, "executer_outil");
      const reponse = await banc.appeler("executer_outil", appel.args);
      assert.ok("ok" in reponse, JSON.stringify(reponse));
      const [sortie] = reponse.ok.sorties ?? reponse.ok;
      const lu = `${sortie}.lu.png`;
      execFileSync("heif-convert", [sortie, lu]);
      points.forEach(([x, y], i) => {
        const fichier = pixel(lu, Number(geometrie.x) + x, Number(geometrie.y) + y);
        fichier.forEach((c, k) => assert.ok(Math.abs(c - apercu[i][k]) <= 14, `(${x}, ${y}) : aperçu ${apercu[i]}, fichier ${fichier}`));
      });
      await page.context().close();
    } finally {
      await banc.fermer();
    }
  });
