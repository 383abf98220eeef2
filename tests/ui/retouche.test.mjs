// The retouch window: the colour function's reference, the GPU colour table against it, the
// options sent, "Original" and "Réinitialiser", the canvas size and the failure without WebGL 2.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { describe, test } from "node:test";
import { appels, attendreAppels, environnement, nouvellePage } from "./aide.mjs";

const env = environnement();
const images = {};

function preparer() {
  if (images.photo) return;
  images.photo = path.join(env.fixtures, "photo.png");
  execFileSync("convert", ["-size", "300x200", "-seed", "5", "plasma:", images.photo]);
  // Wider than ImageMagick's policy allows: written here.
  images.large = path.join(env.fixtures, "large.png");
  writeFileSync(images.large, pngGris(20000, 100));
}

// A grey 8-bit PNG of w by h pixels.
function pngGris(w, h) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (octets) => {
    let c = 0xffffffff;
    for (const o of octets) c = crcTable[(c ^ o) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const bloc = (type, donnees) => {
    const longueur = Buffer.alloc(4);
    longueur.writeUInt32BE(donnees.length);
    const corps = Buffer.concat([Buffer.from(type, "ascii"), donnees]);
    const somme = Buffer.alloc(4);
    somme.writeUInt32BE(crc(corps));
    return Buffer.concat([longueur, corps, somme]);
  };
  const entete = Buffer.alloc(13);
  entete.writeUInt32BE(w, 0);
  entete.writeUInt32BE(h, 4);
  entete[8] = 8;
  entete[9] = 0;
  const lignes = Buffer.alloc((w + 1) * h, 128);
  for (let y = 0; y < h; y += 1) lignes[y * (w + 1)] = 0;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    bloc("IHDR", entete), bloc("IDAT", zlib.deflateSync(lignes)), bloc("IEND", Buffer.alloc(0)),
  ]);
}

async function ouvrir(fichier, { sansWebgl = false } = {}) {
  preparer();
  const page = await nouvellePage(env.navigateur, {
    pont: {
      fichiers: env.fichiers,
      reponses: { etat_outil: { ok: { id: "editImage", fichiers: [fichier], mica: false } } },
    },
  });
  if (sansWebgl) {
    await page.addInitScript(() => {
      const avant = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (genre, ...reste) {
        return genre === "webgl2" ? null : avant.call(this, genre, ...reste);
      };
    });
  }
  await page.setViewportSize({ width: 440, height: 900 });
  await page.goto(`${env.serveur.url}/outil.html`);
  await page.waitForSelector(".ui-action");
  return page;
}

describe("fonction de couleur", () => {
  test("référence et table identité", async () => {
    preparer();
    const page = await nouvellePage(env.navigateur, { pont: { reponses: { etat_outil: { ok: null } } } });
    await page.goto(`${env.serveur.url}/outil.html`);
    const r = await page.evaluate(async () => {
      const m = await import("/editImage/vue.js");
      const nul = m.valeursApercu(m.reglagesNuls());
      const couleurs = [[0, 0, 0], [1, 1, 1], [0.2, 0.5, 0.8], [0.9, 0.1, 0.3]];
      const ecart = Math.max(...couleurs.flatMap((c) => m.fonctionCouleur(c, nul).map((x, i) => Math.abs(x - c[i]))));
      const expo = m.valeursApercu({ ...m.reglagesNuls(), exposition: 1 });
      const yiq = ([r, g, b]) => [0.299 * r + 0.587 * g + 0.114 * b, 0.596 * r - 0.274 * g - 0.322 * b, 0.211 * r - 0.523 * g + 0.312 * b];
      const c = [0.4, 0.5, 0.45];
      const tourne = yiq(m.fonctionCouleur(c, m.valeursApercu({ ...m.reglagesNuls(), ton: 180 })));
      const t = m.tableIdentite();
      return {
        ecart,
        noir: m.fonctionCouleur([0, 0, 0], expo),
        blanc: m.fonctionCouleur([1, 1, 1], expo),
        gris: m.fonctionCouleur([0.5, 0.5, 0.5], expo)[0],
        avant: yiq(c),
        tourne,
        premier: [...t.slice(0, 4)],
        dernier: [...t.slice(262143 * 4, 262144 * 4)],
        milieu: [...t.slice((64 * 64 * 32 + 64 * 16 + 8) * 4, (64 * 64 * 32 + 64 * 16 + 8) * 4 + 4)],
      };
    });
    // The YIQ matrices are written to three decimals: a round trip stays within 1/512.
    assert.ok(r.ecart < 1 / 512, String(r.ecart));
    assert.deepEqual(r.noir, [0, 0, 0]);
    assert.deepEqual(r.blanc, [1, 1, 1]);
    assert.ok(r.gris > 0.6);
    assert.ok(Math.abs(r.tourne[0] - r.avant[0]) < 1 / 512, JSON.stringify(r));
    assert.ok(Math.abs(r.tourne[1] + r.avant[1]) < 1 / 512, JSON.stringify(r));
    assert.ok(Math.abs(r.tourne[2] + r.avant[2]) < 1 / 512, JSON.stringify(r));
    assert.deepEqual(r.premier, [0, 0, 0, 255]);
    assert.deepEqual(r.dernier, [255, 255, 255, 255]);
    assert.deepEqual(r.milieu, [32, 65, 130, 255]);
  });
});

describe("fenêtre Retoucher la photo", () => {
  test("la table du GPU suit la référence", async () => {
    const page = await ouvrir((preparer(), images.photo));
    await page.waitForSelector("[data-rendu]");
    const ecarts = await page.evaluate(async () => {
      const m = await import("/editImage/vue.js");
      const rendu = m.vue.etat.rendu();
      const cas = [
        { exposition: 1 }, { contraste: 40, saturation: -30 }, { temperature: 60, teinte: -20 },
        { ton: 90, vibrance: 50 }, { hautes: -70, ombres: 80, blancs: 30, noirs: -40, gamma: 25 },
        { voile: 60, luminosite: 10 }, { voile: -80 },
      ];
      const identite = m.tableIdentite();
      const resultats = [];
      for (const reglages of cas) {
        const complet = { ...m.reglagesNuls(), ...reglages };
        const adresse = rendu.table(complet);
        const img = new Image();
        img.src = adresse;
        await img.decode();
        const toile = document.createElement("canvas");
        toile.width = 512;
        toile.height = 512;
        const ctx = toile.getContext("2d");
        ctx.drawImage(img, 0, 0);
        const lus = ctx.getImageData(0, 0, 512, 512).data;
        const v = m.valeursApercu(complet);
        let pire = 0;
        for (let t = 0; t < 262144; t += 997) {
          const c = [0, 1, 2].map((k) => identite[t * 4 + k] / 255);
          const attendu = m.fonctionCouleur(c, v).map((x) => Math.round(x * 255));
          for (let k = 0; k < 3; k += 1) pire = Math.max(pire, Math.abs(attendu[k] - lus[t * 4 + k]));
        }
        resultats.push({ largeur: img.naturalWidth, hauteur: img.naturalHeight, pire });
      }
      return resultats;
    });
    for (const e of ecarts) {
      assert.deepEqual([e.largeur, e.hauteur], [512, 512]);
      assert.ok(e.pire <= 1, JSON.stringify(ecarts));
    }
  });

  test("options, Original et Réinitialiser", async () => {
    const page = await ouvrir((preparer(), images.photo));
    await page.waitForSelector("[data-rendu]");
    const reinit = page.getByRole("button", { name: "Réinitialiser" });
    assert.equal(await reinit.isDisabled(), true);
    await page.getByRole("radio", { name: "Détail" }).click();
    await page.getByLabel("Clarté", { exact: true }).fill("30");
    assert.equal(await reinit.isDisabled(), false);
    await page.evaluate(async () => {
      const m = await import("/editImage/vue.js");
      const rendu = m.vue.etat.rendu();
      const dessiner = rendu.dessiner;
      globalThis.dessins = [];
      rendu.dessiner = (r) => {
        globalThis.dessins.push(r);
        dessiner(r);
      };
    });
    const original = page.getByRole("button", { name: "Original" });
    await original.hover();
    await page.mouse.down();
    await page.mouse.up();
    const dessins = await page.evaluate(() => globalThis.dessins.map((r) => r.clarte));
    assert.deepEqual(dessins, [0, 30]);

    await page.getByRole("button", { name: "Enregistrer une copie retouchée" }).click();
    await attendreAppels(page, "executer_outil");
    const [appel] = await appels(page, "executer_outil");
    assert.deepEqual(appel.args.options, { clarte: 30, grain: 0, bruit: 0 });

    await reinit.click();
    assert.equal(await reinit.isDisabled(), true);
    assert.equal(await page.getByLabel("Clarté", { exact: true }).inputValue(), "0");
  });

  test("une table est envoyée dès qu'un réglage de couleur bouge", async () => {
    const page = await ouvrir((preparer(), images.photo));
    await page.waitForSelector("[data-rendu]");
    await page.getByRole("radio", { name: "Couleur" }).click();
    await page.getByLabel("Température", { exact: true }).fill("40");
    await page.getByRole("button", { name: "Enregistrer une copie retouchée" }).click();
    await attendreAppels(page, "executer_outil");
    const [appel] = await appels(page, "executer_outil");
    assert.match(appel.args.options.lut, /^data:image\/png;base64,/);
    assert.deepEqual(Object.keys(appel.args.options), ["lut", "clarte", "grain", "bruit"]);
  });

  test("chaque groupe sous l'aperçu, qui reste en vue ; pistes alignées d'un groupe à l'autre", async () => {
    const page = await ouvrir((preparer(), images.photo));
    await page.waitForSelector("[data-rendu]");
    const pistes = [];
    for (const groupe of ["Lumière", "Couleur", "Détail"]) {
      await page.getByRole("radio", { name: groupe }).click();
      const r = await page.evaluate(() => {
        const boite = (e) => e.getBoundingClientRect();
        const visibles = [...document.querySelectorAll(".ui-curseur input")].filter((e) => e.checkVisibility());
        return {
          pistes: visibles.map((e) => [Math.round(boite(e).left), Math.round(boite(e).width)]),
          apercu: boite(document.querySelector(".edi-zone")).top,
          dernier: boite(visibles.at(-1)).bottom,
          corps: boite(document.querySelector(".ui-corps")).bottom,
          defile: document.querySelector(".ui-corps").scrollTop,
        };
      });
      assert.ok(r.pistes.length >= 4, groupe);
      pistes.push(...r.pistes);
      // The preview where it was, the group's last slider above the footer.
      assert.ok(r.apercu > 40 && r.apercu < 120, `${groupe} : ${r.apercu}`);
      assert.ok(r.dernier <= r.corps, `${groupe} : ${r.dernier} > ${r.corps}`);
      assert.equal(r.defile, 0);
    }
    assert.equal(pistes.length, 17);
    assert.equal(new Set(pistes.map((p) => p.join())).size, 1, JSON.stringify(pistes));
  });

  test("une très grande photo n'a pas plus de pixels que l'aperçu", async () => {
    const page = await ouvrir((preparer(), images.large));
    await page.waitForSelector("[data-rendu]");
    const r = await page.evaluate(() => {
      const toile = document.querySelector(".edi-toile");
      return { pixels: toile.width, affichee: toile.getBoundingClientRect().width, dpr: devicePixelRatio };
    });
    assert.equal(r.pixels, Math.round(r.affichee * r.dpr));
    assert.ok(r.pixels < 1000);
  });

  test("sans WebGL 2", async () => {
    const page = await ouvrir((preparer(), images.photo), { sansWebgl: true });
    await page.waitForSelector(".ui-erreur:not([hidden])");
    assert.equal(await page.textContent(".ui-erreur-texte"), "L'aperçu en direct demande WebGL 2.");
    await page.getByRole("button", { name: "Enregistrer une copie retouchée" }).click();
    await attendreAppels(page, "executer_outil");
    const [appel] = await appels(page, "executer_outil");
    assert.deepEqual(appel.args.options, { clarte: 0, grain: 0, bruit: 0 });
  });
});
