// Media widgets and the shared audio and video modules: times and rectangles, the track and
// the box under a real pointer, waveform pixels, the player on real videos, the audio services
// and their refusals, and the kit's demonstration with a waveform and a player.
/* global temps, cadrage, piste, plages, p, lecteur, l, video, b, image, changes, onde, o, lecture, frise, audio -- set on the page by the bodies below */
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { describe, test } from "node:test";
import { appels, bancAbsent, demarrerBanc, dossierCaptures, environnement, mesurerSon, nouvellePage } from "./aide.mjs";

const env = environnement({ medias: true });
const medias = new Proxy({}, { get: (_, nom) => env.medias[nom] });

// A blank tool page in which the modules are imported; `reponses` answer the fake bridge.
async function ouvrirVierge({ reponses = {}, schema = "light", echelle, parNode, node, banc = false } = {}) {
  const page = await nouvellePage(env.navigateur, {
    schema, echelle, node,
    pont: { fichiers: env.fichiers, parNode, banc, reponses: { etat_outil: { ok: null }, ...reponses } },
  });
  await page.goto(`${env.serveur.url}/outil.html`);
  await page.waitForFunction(() => document.getElementById("app").textContent !== "");
  await page.evaluate(async () => {
    globalThis.temps = await import("/outil/temps.js");
    globalThis.piste = await import("/outil/piste.js");
    globalThis.onde = await import("/outil/onde.js");
    globalThis.lecteur = await import("/outil/lecteur.js");
    globalThis.audio = await import("/audio/commun.js");
    globalThis.video = await import("/video/commun.js");
    globalThis.cadrage = await import("/commun/cadrage.js");
    document.getElementById("app").replaceChildren();
  });
  return page;
}

test("temps : formats, lectures et plages", async () => {
  const page = await ouvrirVierge();
  const r = await page.evaluate(() => ({
    formats: [-3, NaN, 0, 59.999, 83.456, 3725.5].map(temps.formaterTemps),
    lectures: [" 1,5 ", "90", "1:30", "0:01:30", "1:02:03,5", "1:75", "1:2:3:4", "abc", "1.5:30", ""].map(temps.lireTemps),
    plages: [
      temps.normaliserPlage({ debut: 8, fin: 2 }, 10),
      temps.normaliserPlage({ debut: 10, fin: 10 }, 10, 0.05),
      temps.normaliserPlage({ debut: -1, fin: 12 }, 10, 0.05),
    ],
    image: temps.arrondirA(1.013, 25),
  }));
  assert.deepEqual(r.formats, ["0:00.00", "0:00.00", "0:00.00", "1:00.00", "1:23.46", "1:02:05.50"]);
  assert.deepEqual(r.lectures, [1.5, 90, 90, 90, 3723.5, 135, null, null, null, null]);
  assert.deepEqual(r.plages, [{ debut: 2, fin: 8 }, { debut: 9.95, fin: 10 }, { debut: 0, fin: 10 }]);
  assert.equal(r.image, 1);
  await page.context().close();
});

test("rectangles : centre, arrondi, redimensionnement, bornes et déplacements", async () => {
  const page = await ouvrirVierge();
  const r = await page.evaluate(() => {
    const img = { largeur: 1920, hauteur: 1080 };
    const v = cadrage;
    const arrondi = (x) => Object.fromEntries(Object.entries(x).map(([k, n]) => [k, Math.round(n * 1000) / 1000]));
    return [
      v.rectangleCentre(img, 1),
      v.rectangleCentre({ largeur: 1080, hauteur: 1920 }, 16 / 9),
      v.arrondirRect({ x: 1919.6, y: -3, largeur: 50.4, hauteur: 2000 }, img),
      v.redimensionner({ x: 100, y: 100, largeur: 400, hauteur: 225 }, "largeur", 800, img, 16 / 9),
      v.redimensionner({ x: 100, y: 100, largeur: 400, hauteur: 225 }, "hauteur", 300, img),
      v.bornerRect({ x: 1900, y: -5, largeur: 0, hauteur: 5000 }, img),
      // Without a ratio: each side alone, never below the minimum.
      v.deplacerRect({ x: 100, y: 100, largeur: 200, hauteur: 100 }, "w", 250, 0, img),
      v.deplacerRect({ x: 100, y: 100, largeur: 200, hauteur: 100 }, "se", 5000, -500, img),
      v.deplacerRect({ x: 100, y: 100, largeur: 200, hauteur: 100 }, "centre", -500, 2000, img),
      // 16:9, east handle against the right border: stops there, the height following.
      arrondi(v.deplacerRect({ x: 1400, y: 400, largeur: 320, hauteur: 180 }, "e", 1000, 0, img, 16 / 9)),
      // A corner dragged diagonally follows the larger relative change (here the height).
      arrondi(v.deplacerRect({ x: 0, y: 0, largeur: 320, hauteur: 180 }, "se", 32, 90, img, 16 / 9)),
      arrondi(v.deplacerRect({ x: 0, y: 0, largeur: 320, hauteur: 180 }, "se", 160, 9, img, 16 / 9)),
      // Never below the minimum × ratio.
      arrondi(v.deplacerRect({ x: 0, y: 0, largeur: 320, hauteur: 180 }, "se", -1000, 0, img, 16 / 9, 8)),
    ];
  });
  assert.deepEqual(r, [
    { x: 420, y: 0, largeur: 1080, hauteur: 1080 },
    { x: 0, y: 656.25, largeur: 1080, hauteur: 607.5 },
    { x: 1919, y: 0, largeur: 1, hauteur: 1080 },
    { x: 0, y: 0, largeur: 800, hauteur: 450 },
    { x: 100, y: 62.5, largeur: 400, hauteur: 300 },
    { x: 1900, y: 0, largeur: 1, hauteur: 1080 },
    { x: 292, y: 100, largeur: 8, hauteur: 100 },
    { x: 100, y: 100, largeur: 1820, hauteur: 8 },
    { x: 0, y: 980, largeur: 200, hauteur: 100 },
    { x: 1400, y: 343.75, largeur: 520, hauteur: 292.5 },
    { x: 0, y: 0, largeur: 480, hauteur: 270 },
    { x: 0, y: 0, largeur: 480, hauteur: 270 },
    { x: 0, y: 0, largeur: 14.222, hauteur: 8 },
  ]);
  await page.context().close();
});

describe("piste et boîte sous un vrai pointeur", () => {
  test("piste de 10 s, écart 0,05 : glisser, touches, tenue, valeurs", async () => {
    const page = await ouvrirVierge();
    await page.setViewportSize({ width: 460, height: 300 });
    await page.evaluate(() => {
      globalThis.plages = [];
      globalThis.p = piste.creerPiste({
        contenu: Object.assign(document.createElement("div"), { style: "height:40px" }),
        duree: 10, plage: { debut: 2, fin: 6 }, ecartMin: 0.05, onPlage: (x) => plages.push(x),
      });
      p.element.style.width = "400px";
      document.getElementById("app").append(p.element);
    });
    const debut = page.locator(".ui-piste-poignee.debut");
    const fin = page.locator(".ui-piste-poignee.fin");
    const zone = await page.locator(".ui-piste-zone").boundingBox();
    const b = await debut.boundingBox();
    await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
    await page.mouse.down();
    await page.mouse.move(zone.x + zone.width - 2, b.y + b.height / 2, { steps: 4 });
    assert.equal(await debut.evaluate((e) => e.classList.contains("tenue")), true);
    await page.mouse.up();
    assert.equal(await debut.evaluate((e) => e.classList.contains("tenue")), false);
    const apres = await page.evaluate(() => p.plage());
    assert.ok(Math.abs(apres.debut - 5.95) < 1e-9 && apres.fin === 6, JSON.stringify(apres));
    assert.deepEqual(await debut.evaluate((e) => [e.getAttribute("aria-valuenow"), e.getAttribute("aria-valuemax"), e.getAttribute("aria-valuetext")]),
      ["5.95", "5.95", "0:05.95"]);

    // Keys on the end handle: End, Shift steps (10 × duration ÷ 100), Home held by the gap.
    await fin.focus();
    await page.keyboard.press("End");
    await page.keyboard.press("Shift+ArrowLeft");
    assert.deepEqual(await page.evaluate(() => p.plage()), { debut: 5.95, fin: 9 });
    await page.keyboard.press("Home");
    assert.equal(await page.evaluate(() => Math.round((p.plage().fin - p.plage().debut) * 100) / 100), 0.05);
    // End on the start handle stops one gap before the end.
    await page.evaluate(() => p.definirPlage({ debut: 1, fin: 10 }));
    await debut.focus();
    await page.keyboard.press("End");
    assert.deepEqual(await page.evaluate(() => p.plage()), { debut: 9.95, fin: 10 });
    await page.keyboard.press("ArrowLeft");
    assert.ok(Math.abs((await page.evaluate(() => p.plage())).debut - 9.85) < 1e-9);
    assert.ok((await page.evaluate(() => plages.length)) >= 5);
    await page.context().close();
  });

  test("boîte 16:9 sur une vidéo de 1440×1080 réduite : bord, flèches", async () => {
    const page = await ouvrirVierge();
    await page.setViewportSize({ width: 460, height: 520 });
    await page.evaluate(async (chemin) => {
      globalThis.l = lecteur.creerLecteur({ source: __VIREOL__.urlFichier(chemin), mode: "lecture" });
      document.getElementById("app").append(l.element);
      l.element.style.width = "400px";
      l.cadre.style.height = "300px";
      l.cadre.style.flex = "none";
      await l.pret;
      globalThis.image = { largeur: 1440, hauteur: 1080 };
      globalThis.changes = [];
      const calque = video.creerCalque(l, () => b?.placer());
      globalThis.b = video.creerBoite({
        rect: { x: 960, y: 400, largeur: 320, hauteur: 180 }, ratio: 16 / 9, libelle: "Zone", calque, lecteur: l,
        source: () => image, onChange: (r) => changes.push(r),
      });
    }, medias.grande);
    const e = await page.evaluate(() => video.repere(l, image).e);
    assert.ok(e < 1 && e > 0.2, String(e));
    const est = await page.locator(".vv-e").boundingBox();
    await page.mouse.move(est.x + est.width / 2, est.y + est.height / 2);
    await page.mouse.down();
    await page.mouse.move(est.x + 300, est.y + est.height / 2, { steps: 5 });
    await page.mouse.up();
    const r = await page.evaluate(() => b.rect());
    assert.ok(Math.abs(r.x + r.largeur - 1440) < 1e-6, JSON.stringify(r));
    assert.ok(Math.abs(r.largeur / r.hauteur - 16 / 9) < 1e-6);
    // The box on screen matches its rectangle.
    const ecran = await page.locator(".vv-boite").boundingBox();
    const cadre = await page.locator(".ui-lecteur-cadre").boundingBox();
    const img = await page.evaluate(() => l.rectangleImage());
    assert.ok(Math.abs(ecran.x - (cadre.x + img.x + r.x * e)) < 1.5);
    await page.evaluate(() => b.definir({ x: 100, y: 100, largeur: 320, hauteur: 180 }));
    await page.locator(".vv-boite").focus();
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("Shift+ArrowDown");
    assert.deepEqual(await page.evaluate(() => b.rect()), { x: 101, y: 110, largeur: 320, hauteur: 180 });
    await page.context().close();
  });
});

describe("forme d'onde", () => {
  // Alpha of the middle pixel column of each bar, and its painted height, read back.
  const lire = (page) => page.evaluate(() => {
    const c = document.querySelector(".ui-onde-canevas");
    const ctx = c.getContext("2d");
    const donnees = ctx.getImageData(0, 0, c.width, c.height).data;
    const r = c.width / c.clientWidth;
    const barres = Number(c.dataset.barres);
    const colonnes = [];
    for (let k = 0; k < barres; k += 1) {
      const x = Math.floor((4 * k + 1) * r);
      let haut = 0;
      let alpha = 0;
      let couleur = null;
      for (let y = 0; y < c.height; y += 1) {
        const i = (y * c.width + x) * 4;
        if (donnees[i + 3] > 0) {
          haut += 1;
          if (donnees[i + 3] > alpha) couleur = [donnees[i], donnees[i + 1], donnees[i + 2]];
          alpha = Math.max(alpha, donnees[i + 3]);
        }
      }
      colonnes.push({ haut: haut / r, alpha, couleur });
    }
    return { barres, largeur: c.width, hauteur: c.height, colonnes };
  });

  for (const echelle of [1, 2]) {
    test(`400 px à l'échelle ${echelle} : barres, plage, ligne sans pics, thème sombre`, async () => {
      const page = await ouvrirVierge({ echelle });
      await page.setViewportSize({ width: 460, height: 300 });
      await page.evaluate(() => {
        const pics = Array.from({ length: 400 }, (_, i) => (i < 200 ? 1 : 0.5));
        globalThis.o = onde.creerOnde({ pics, duree: 10, plage: { debut: 0, fin: 5 } });
        o.element.style.width = "432px";
        document.getElementById("app").append(o.element);
      });
      await page.waitForFunction(() => document.querySelector(".ui-onde-canevas").dataset.barres === "100");
      const v = await lire(page);
      assert.equal(v.largeur, 400 * echelle);
      assert.equal(v.hauteur, 96 * echelle);
      assert.equal(v.barres, 100);
      // Full peaks: 0.82 × 96 px; half peaks 0.41 × 96, and outside the range at 35 % alpha.
      assert.ok(Math.abs(v.colonnes[10].haut - 78.72) <= 1.5, String(v.colonnes[10].haut));
      assert.ok(Math.abs(v.colonnes[80].haut - 39.36) <= 1.5, String(v.colonnes[80].haut));
      assert.equal(v.colonnes[10].alpha, 255);
      assert.ok(Math.abs(v.colonnes[80].alpha - 0.35 * 255) <= 2, String(v.colonnes[80].alpha));
      assert.deepEqual(v.colonnes[10].couleur, [0xec, 0x61, 0x2c]);

      await page.evaluate(() => o.definirPics([], 10));
      const vide = await lire(page);
      assert.ok(vide.colonnes.every((c) => Math.abs(c.haut - 2) <= 1), JSON.stringify(vide.colonnes[0]));

      await page.evaluate(() => o.definirPics([1, 1], 10));
      await page.emulateMedia({ colorScheme: "dark" });
      await page.waitForFunction(() => {
        const c = document.querySelector(".ui-onde-canevas");
        const d = c.getContext("2d").getImageData(Math.floor(c.width / c.clientWidth), c.height / 2, 1, 1).data;
        return d[0] === 0xf0 && d[1] === 0x69;
      });
      await page.context().close();
    });
  }

  test("un son faible à l'échelle de son niveau, le silence en ligne, un niveau donné", async () => {
    const page = await ouvrirVierge();
    await page.setViewportSize({ width: 460, height: 300 });
    await page.evaluate(() => {
      // A quiet sound: peaks of 0.02 and 0.01 (−34 and −40 dB).
      const pics = Array.from({ length: 400 }, (_, i) => (i < 200 ? 0.02 : 0.01));
      globalThis.o = onde.creerOnde({ pics, duree: 10 });
      o.element.style.width = "400px";
      document.getElementById("app").append(o.element);
    });
    await page.waitForFunction(() => document.querySelector(".ui-onde-canevas").dataset.barres === "100");
    let v = await lire(page);
    assert.ok(Math.abs(v.colonnes[10].haut - 78.72) <= 1.5, String(v.colonnes[10].haut));
    assert.ok(Math.abs(v.colonnes[80].haut - 39.36) <= 1.5, String(v.colonnes[80].haut));
    // Silence is not enlarged into noise.
    await page.evaluate(() => o.definirPics(Array(400).fill(0.0001), 10));
    v = await lire(page);
    assert.ok(v.colonnes.every((c) => Math.abs(c.haut - 2) <= 1), JSON.stringify(v.colonnes[0]));
    // Against a level given (a louder source's), the same peaks stay small.
    await page.evaluate(() => o.definirPics(Array(400).fill(0.5), 10, 1));
    v = await lire(page);
    assert.ok(Math.abs(v.colonnes[10].haut - 39.36) <= 1.5, String(v.colonnes[10].haut));
    await page.context().close();
  });
});

describe("lecteur sur de vraies vidéos", () => {
  for (const nom of ["webm", "mp4"]) {
    test(`${nom} : prêt, lecture dans la plage, pas d'image, frise, cadre, destruction`, async () => {
      const page = await ouvrirVierge();
      await page.setViewportSize({ width: 460, height: 620 });
      await page.evaluate(async (chemin) => {
        let appelsVignette = 0;
        globalThis.l = lecteur.creerLecteur({
          source: __VIREOL__.urlFichier(chemin), ips: 25, plage: { debut: 1, fin: 2 },
          vignette: async (t) => {
            appelsVignette += 1;
            if (appelsVignette === 3) throw new Error("refus");
            return `data:image/svg+xml,<svg xmlns="http://www.w3.org/2000/svg" width="4" height="3" data-t="${t}"/>`;
          },
        });
        document.getElementById("app").append(l.element);
        l.element.style.width = "400px";
        l.cadre.style.flex = "none";
        l.cadre.style.height = "200px";
        await l.pret;
      }, medias[nom]);
      // The strip is whole once every picture left has loaded (the refused one goes).
      await page.waitForFunction(() => [...document.querySelectorAll(".ui-frise-image")].every((i) => i.complete && i.naturalWidth > 0));
      const r = await page.evaluate(() => ({
        duree: l.duree(), plage: l.plage(), images: document.querySelectorAll(".ui-frise-image").length,
        selection: document.querySelector(".ui-lecteur-selection").textContent,
        bornes: [...document.querySelectorAll(".ui-lecteur-borne")].map((e) => e.textContent),
        rect: l.rectangleImage(),
      }));
      assert.ok(Math.abs(r.duree - 3) < 0.1, String(r.duree));
      assert.deepEqual(r.plage, { debut: 1, fin: 2 });
      assert.equal(r.images, 7);
      assert.equal(r.selection, "0:01.00 sélectionnées");
      assert.deepEqual(r.bornes, ["Début 0:01.00", "Fin 0:02.00"]);
      // 320×240 in 400×200: 266.67 × 200, centred.
      assert.ok(Math.abs(r.rect.largeur - 266.667) < 0.01 && r.rect.hauteur === 200 && Math.abs(r.rect.x - 66.667) < 0.01);

      // Play at the range end starts again at its start, and stops at the end.
      // Recorded as it happens: the second of play lasts less than a loaded machine's look.
      await page.evaluate(() => {
        l.aller(2);
        globalThis.lecture = [];
        const noter = (quoi) => lecture.push({
          quoi, temps: l.temps(), bouton: l.element.querySelector("button[aria-label=Pause]") ? "Pause" : "Lire",
        });
        l.video.addEventListener("play", () => noter("lecture"), { once: true });
        l.video.addEventListener("pause", () => noter("arrêt"), { once: true });
      });
      await page.getByRole("button", { name: "Lire" }).click();
      await page.waitForFunction(() => lecture.length === 2, null, { timeout: 60000 });
      const [debut, fin] = await page.evaluate(() => lecture);
      assert.ok(debut.quoi === "lecture" && debut.temps >= 1 && debut.temps < 1.5 && debut.bouton === "Pause", JSON.stringify(debut));
      assert.deepEqual(fin, { quoi: "arrêt", temps: 2, bouton: "Lire" });
      await page.evaluate(() => l.definirPlage({ debut: 1, fin: 1.3 }));
      await page.evaluate(() => { l.aller(1); l.lire(); });
      await page.waitForFunction(() => l.video.paused && l.temps() === 1.3, null, { timeout: 60000 });
      assert.equal(await page.locator(".ui-lecteur-temps").textContent(), "0:01.30 / 0:03.00".replace("3.00", r.duree.toFixed(2).padStart(4, "0")));

      // Frame steps land on the 1/25 grid.
      await page.evaluate(() => l.aller(1.013));
      await page.getByRole("button", { name: "Image suivante" }).click();
      assert.ok(Math.abs((await page.evaluate(() => l.temps())) - 1.04) < 1e-3);
      await page.getByRole("button", { name: "Image précédente" }).click();
      await page.getByRole("button", { name: "Image précédente" }).click();
      assert.ok(Math.abs((await page.evaluate(() => l.temps())) - 0.96) < 1e-3);

      await page.evaluate(() => l.detruire());
      assert.equal(await page.evaluate(() => l.video.getAttribute("src")), null);
      assert.deepEqual(page.erreurs, []);
      await page.context().close();
    });
  }

  test("ouvrirVideo : fichier, mandataire, description, erreurs", async () => {
    const page = await ouvrirVierge({
      parNode: ["proxy_video", "infos"],
      node: async (commande, args) => {
        if (commande === "proxy_video") {
          if (args.fichier.endsWith("casse.mkv")) return { rejet: { type: "echec", message: "FFmpeg a échoué (code 1) : x" } };
          return { ok: medias.mp4 };
        }
        if (args.fichier.endsWith(".wmv")) return { rejet: "pas d'infos" };
        return { ok: { taille: 1, largeur: 320, hauteur: 240, duree: 3, ips: args.fichier.endsWith(".mov") ? 0 : 25 } };
      },
    });
    const ouvrir = (chemin) => page.evaluate(async (c) => {
      const boite = document.createElement("div");
      const r = await video.ouvrirVideo(c, boite);
      return { r, erreur: boite.textContent || null };
    }, chemin);
    const url = (chemin) => `${env.fichiers}${encodeURI(chemin)}`;
    // An MP4 plays its own file.
    assert.deepEqual(await ouvrir(medias.mp4), { r: { source: url(medias.mp4), m: { largeur: 320, hauteur: 240, duree: 3, ips: 25 } }, erreur: null });
    // A ProRes MOV the page cannot play goes to its proxy; ips 0 gives 30.
    assert.deepEqual(await ouvrir(medias.prores), { r: { source: url(medias.mp4), m: { largeur: 320, hauteur: 240, duree: 3, ips: 30 } }, erreur: null });
    // A WMV opens through its proxy; infos rejected: nothing known, 30 images a second.
    assert.deepEqual(await ouvrir("/ailleurs/film.wmv"), { r: { source: url(medias.mp4), m: { largeur: null, hauteur: null, duree: null, ips: 30 } }, erreur: null });
    assert.deepEqual(await ouvrir("/ailleurs/casse.mkv"), { r: null, erreur: "Impossible d'ouvrir la vidéo. FFmpeg a échoué (code 1) : x" });
    assert.deepEqual(await ouvrir(""), { r: null, erreur: "Impossible d'ouvrir la vidéo. Aucune vidéo reçue." });
    assert.deepEqual((await appels(page, "proxy_video")).map((a) => path.basename(a.args.fichier)), ["clip.mov", "film.wmv", "casse.mkv"]);
    await page.context().close();
  });
});

describe("commandes réelles", () => {
  test("frise de vraies images prises au temps demandé", async () => {
    let n = 0;
    const page = await ouvrirVierge({
      parNode: ["apercu_image"],
      node: async (_, { fichier, temps }) => {
        n += 1;
        const sortie = path.join(env.fixtures, `apercu-${n}.png`);
        const r = spawnSync("ffmpeg", ["-v", "error", "-y", "-ss", String(temps ?? 0), "-i", fichier, "-frames:v", "1", sortie]);
        return r.status === 0 ? { ok: sortie } : { rejet: "prise impossible" };
      },
    });
    await page.evaluate((chemin) => {
      globalThis.frise = video.creerFrise(chemin, 4);
      document.getElementById("app").append(frise.element);
      frise.remplir(3);
    }, medias.webm);
    // Four pictures taken by FFmpeg: slow on a loaded machine.
    await page.waitForFunction(() => [...frise.element.querySelectorAll("img")].every((i) => i.complete && i.naturalWidth > 0),
      undefined, { timeout: 120000 });
    const r = await page.evaluate(() => [...frise.element.querySelectorAll("img")].map((i) => [i.naturalWidth, i.alt, i.draggable]));
    assert.deepEqual(r, Array(4).fill([320, "", false]));
    assert.deepEqual((await appels(page, "apercu_image")).map((a) => a.args.temps), [0.375, 1.125, 1.875, 2.625]);
    await page.context().close();
  });

  test("la table des commandes du programme, à travers le banc", { skip: bancAbsent }, async () => {
    const banc = demarrerBanc();
    try {
      const page = await ouvrirVierge({ banc: true, node: (c, a) => banc.appeler(c, a) });
      const r = await page.evaluate(async (chemin) => ({
        description: await video.infosVideo(chemin),
        absent: await video.infosVideo("/nulle/part.mp4"),
      }), medias.mp4);
      assert.deepEqual(r.description, { largeur: 320, hauteur: 240, duree: r.description.duree, ips: 25 });
      assert.ok(Math.abs(r.description.duree - 3) < 0.1);
      assert.deepEqual(r.absent, { largeur: null, hauteur: null, duree: null, ips: 30 });
      await page.context().close();
    } finally {
      await banc.fermer();
    }
  });
});

describe("module audio", () => {
  test("durée, pics et bornes du cœur ; ses refus tels quels ; rien du fichier n'est lu dans la page", async () => {
    const refus = { type: "echec", message: "FFmpeg a échoué (code 1) : Invalid data found" };
    const page = await ouvrirVierge({
      parNode: ["infos", "pics_audio", "bornes_son"],
      node: async (commande, args) => {
        const cas = path.basename(args.fichier);
        if (cas === "refus.wav") return { rejet: refus };
        if (cas === "malforme.wav") return { ok: commande === "infos" ? { taille: 1, duree: null } : [0.5, "x"] };
        if (commande === "infos") return { ok: { taille: 1, duree: 1801, canaux: cas === "sans_canaux.wav" ? null : 2 } };
        if (commande === "bornes_son") return { ok: { debut: 0.5, fin: 1.5 } };
        return { ok: [args.canal ?? -1, 0.2] };
      },
    });
    const r = await page.evaluate(async () => {
      const decoder = BaseAudioContext.prototype.decodeAudioData;
      let decodages = 0;
      BaseAudioContext.prototype.decodeAudioData = function (...a) {
        decodages += 1;
        return decoder.apply(this, a);
      };
      const issue = (p) => p.then((v) => v, (e) => `refus : ${e?.message ?? e}`);
      const mesures = async (chemin) => [
        await issue(audio.dureeSon(chemin)), await issue(audio.chargerPics(chemin)), await issue(audio.chargerPics(chemin, 1)),
        await issue(audio.chargerBornes(chemin)), await issue(audio.ondeDuSon(chemin)),
      ];
      return {
        long: await mesures("/x/long.wav"),
        sansCanaux: await issue(audio.dureeSon("/x/sans_canaux.wav")),
        refus: await mesures("/x/refus.wav"),
        malforme: await mesures("/x/malforme.wav"),
        decodages,
      };
    });
    assert.deepEqual(r.long, [
      { duree: 1801, canaux: 2 }, [-1, 0.2], [1, 0.2], { debut: 0.5, fin: 1.5 }, { pics: [-1, 0.2], duree: 1801 },
    ]);
    assert.deepEqual(r.sansCanaux, { duree: 1801, canaux: null });
    assert.deepEqual(r.refus, Array(5).fill(`refus : ${refus.message}`));
    assert.deepEqual(r.malforme, [
      "refus : durée inconnue", "refus : mesure illisible", "refus : mesure illisible", "refus : mesure illisible",
      "refus : durée inconnue",
    ]);
    assert.equal(r.decodages, 0);
    assert.deepEqual(env.serveur.requetes.filter((c) => c.startsWith("/x/")), []);
    await page.context().close();
  });

  test("sonie ; noms ; légendes", async () => {
    const page = await ouvrirVierge({
      reponses: { sonie_audio: { ok: { integre: -20.5, plage: 3, crete: -1 } } },
    });
    const r = await page.evaluate(async (chemin) => ({
      sonie: await audio.chargerSonie(chemin),
      noms: [[], ["a"], ["a", "b"], ["/x/a.wav", "/x/b.wav", "/x/c.wav"]].map((n) => audio.resumerNoms(n, (c) => c.split("/").pop())),
      legende: audio.legendeIndisponible().textContent,
      illisible: [audio.legendeIllisible("/x/a.wav", { message: "raison" }), audio.legendeIllisible("/x/a.wav")]
        .map((e) => [e.textContent, e.getAttribute("role")]),
    }), medias.stereo);
    assert.deepEqual(r, {
      sonie: { integre: -20.5, plage: 3, crete: -1 },
      noms: ["", "a", "a et 1 autre", "a.wav et 2 autres"],
      legende: "Aperçu indisponible pour ce fichier. Le traitement reste possible.",
      illisible: [["Impossible de lire a.wav : raison", "alert"], ["Impossible de lire a.wav", "alert"]],
    });
    await page.context().close();
  });

  test("deux lectures l'une après l'autre", async () => {
    const page = await ouvrirVierge();
    const r = await page.evaluate(async () => {
      const etats = [];
      const l = audio.lecteurAudio("/nulle/part.wav", { surEtat: (x) => etats.push(x) });
      l.jouer({ tag: "premier" });
      const pendant = l.enCours();
      l.jouer({ tag: "second", debut: 0.5 });
      const ensuite = l.enCours();
      l.arreter();
      return { etats, pendant, ensuite, fin: l.enCours() };
    });
    assert.deepEqual([r.pendant, r.ensuite, r.fin], ["premier", "second", null]);
    assert.deepEqual(r.etats, ["premier", null, "second", null]);
    await page.context().close();
  });
});

describe("démonstration du kit", () => {
  for (const schema of ["light", "dark"]) {
    test(`onde et lecteur sur un WAV et un WebM (${schema})`, async () => {
      const page = await nouvellePage(env.navigateur, {
        schema,
        pont: {
          fichiers: env.fichiers,
          reponses: {
            etat_outil: { ok: { id: "_kit", fichiers: [medias.webm, medias.stereo], mica: false } },
            apercu_image: { rejet: "pas d'aperçu" },
          },
          // The sound's duration and peaks as the core measures them.
          parNode: ["infos", "pics_audio"],
        },
        node: mesurerSon,
      });
      await page.setViewportSize({ width: 420, height: 1300 });
      await page.goto(`${env.serveur.url}/outil.html`);
      await page.waitForSelector(".ui-onde[data-pret=oui]");
      await page.waitForFunction(() => document.querySelector(".ui-lecteur-selection").textContent !== "0:01.00 sélectionnées"
        && /\/ 0:0[23]/.test(document.querySelector(".ui-lecteur-temps").textContent));
      await page.getByRole("button", { name: "Appliquer" }).click();
      const options = (await appels(page, "executer_outil"))[0].args.options;
      assert.deepEqual(options.plageAudio.debut, 0);
      assert.ok(Math.abs(options.plageAudio.fin - 2) < 0.01);
      assert.ok(options.plageVideo.debut === 0 && Math.abs(options.plageVideo.fin - 3) < 0.1, JSON.stringify(options.plageVideo));
      const dossier = dossierCaptures();
      await mkdir(dossier, { recursive: true });
      await page.screenshot({ path: path.join(dossier, `kit-medias-${schema}.png`) });
      assert.deepEqual(page.erreurs, []);
      await page.context().close();
    });
  }
});
