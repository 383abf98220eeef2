// Video tool windows: trimVideo, splitVideo, cropVideo, joinVideos, changeVideoSpeed,
// videoSnapshots and redactVideo on real fixtures, under a real pointer and keys, with their
// options; three of them end to end through the headless shell.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdir, readdir, copyFile } from "node:fs/promises";
import path from "node:path";
import { describe, test } from "node:test";
import { appels, attendreAppels, demarrerBanc, dossierCaptures, environnement, nouvellePage, prendreImage } from "./aide.mjs";

const env = environnement({ medias: true });
const medias = new Proxy({}, { get: (_, nom) => env.medias[nom] });

// Frame grabs answered by a real ffmpeg grab at the asked time; infos of the fixtures.
function noeud({ grabEchoue = () => false } = {}) {
  return async (commande, args) => {
    if (commande === "apercu_image") {
      if (grabEchoue(args)) return { rejet: "prise impossible" };
      return prendreImage(env.fixtures, args.fichier, args.temps);
    }
    if (commande === "proxy_video") return { ok: medias.mp4 };
    if (commande === "infos") {
      if (args.fichier === medias.grande) return { ok: { taille: 1, largeur: 1440, hauteur: 1080, duree: 1, ips: 25 } };
      return { ok: { taille: 1, largeur: 320, hauteur: 240, duree: 3, ips: 25 } };
    }
    return { rejet: `inattendu : ${commande}` };
  };
}

async function ouvrirVue(id, fichiers, { taille = [400, 600], schema = "light", node = noeud(), banc = false, reponses = {} } = {}) {
  const page = await nouvellePage(env.navigateur, {
    schema,
    mouvement: "reduce",
    node,
    pont: {
      fichiers: env.fichiers,
      // With `banc`, the commands go to the headless shell; the window's request stays here.
      parNode: ["apercu_image", "proxy_video", "infos", ...(banc ? ["executer_outil"] : [])],
      reponses: {
        etat_outil: { ok: { id, fichiers, mica: false } },
        executer_outil: { rejet: "essai" },
        ...reponses,
      },
    },
  });
  await page.setViewportSize({ width: taille[0], height: taille[1] });
  await page.goto(`${env.serveur.url}/outil.html`);
  await page.waitForSelector("[data-pret=oui]");
  return page;
}

async function capture(page, nom) {
  const dossier = dossierCaptures();
  await mkdir(dossier, { recursive: true });
  await page.screenshot({ path: path.join(dossier, `${nom}.png`) });
}

// The run is refused by the fake bridge, so the window stays and its controls come back.
const options = async (page) => {
  const avant = (await appels(page, "executer_outil")).length;
  await page.locator(".ui-bouton-principal").click();
  await attendreAppels(page, "executer_outil", avant + 1);
  await page.waitForFunction(() => !document.querySelector(".ui-bouton-principal").hasAttribute("aria-busy"));
  return (await appels(page, "executer_outil")).at(-1).args;
};

const TAILLES = {
  trimVideo: [400, 682], splitVideo: [400, 650], cropVideo: [400, 663], joinVideos: [320, 298],
  changeVideoSpeed: [400, 670], videoSnapshots: [400, 676], redactVideo: [400, 936],
};

describe("fenêtres vidéo : ouverture", () => {
  for (const [id, taille] of Object.entries(TAILLES)) {
    test(`${id} s'ouvre sans erreur`, async () => {
      const fichiers = id === "joinVideos" ? [medias.mp4, medias.webm] : [medias.mp4];
      const page = await ouvrirVue(id, fichiers, { taille });
      await capture(page, `video-${id}`);
      assert.deepEqual(page.erreurs.map(String), []);
      await page.context().close();
    });
  }
});

describe("tables dans la page", () => {
  test("découpe : coupes égales, bouton d'ajout, plafond des clips", async () => {
    const page = await ouvrirVue("splitVideo", [medias.mp4], { taille: TAILLES.splitVideo });
    const r = await page.evaluate(async () => {
      const { peutCouper, clipsMax, coupesEgales, texteCoupes } = await import("/splitVideo/vue.js");
      const f = 1 / 25;
      return {
        egales: coupesEgales(3, 75).length,
        cinquieme: coupesEgales(3, 75)[4],
        max: [clipsMax(3, 25), clipsMax(0.05, 25), clipsMax(100, 25)],
        peut: [0, f, 3 - f, 3 - f / 2, 1.5, 1.5 + f / 2 - 1e-4, 1.5 + f / 2 + 1e-4].map((t) => peutCouper(t, [1.5], 3, 25)),
        textes: [0, 1, 2].map(texteCoupes),
      };
    });
    assert.equal(r.egales, 74);
    assert.ok(Math.abs(r.cinquieme - (3 * 5) / 75) < 1e-12);
    assert.deepEqual(r.max, [75, 2, 100]);
    assert.deepEqual(r.peut, [false, true, true, false, false, false, true]);
    assert.deepEqual(r.textes, ["Aucun point de coupe", "1 point de coupe", "2 points de coupe"]);
    await page.context().close();
  });

  test("masquage : plage d'une zone, déplacements, visibilité, fin de vidéo", async () => {
    const page = await ouvrirVue("redactVideo", [medias.mp4], { taille: TAILLES.redactVideo });
    const r = await page.evaluate(async () => {
      const { bornerPlage, deplacerPlage, dansPlage } = await import("/redactVideo/vue.js");
      return {
        plages: [
          [1.01, 2.01, 3], [2.88, 2.5, 3], [-1, 10, 3], [1, 1, 3], [0, 2.97, 2.97], [0, 2.965, 2.97], [0, 10, 2.987],
        ].map(([a, b, t]) => bornerPlage(a, b, t, 25)),
        deplacees: [
          deplacerPlage({ debut: 1, fin: 2 }, 5, 3, 25), deplacerPlage({ debut: 1, fin: 2 }, -5, 3, 25),
          deplacerPlage({ debut: 1, fin: 2 }, 0.04, 3, 25), deplacerPlage({ debut: 1, fin: 2 }, -0.4, 3, 25),
          deplacerPlage({ debut: 0, fin: 2.5 }, 1, 2.987, 25),
        ],
        visibles: [0.999999, 0.9999989, 2.000001, 2.0000011, 1.5].map((t) => dansPlage({ debut: 1, fin: 2 }, t)),
      };
    });
    assert.deepEqual(r.plages, [
      { debut: 1, fin: 2 }, { debut: 2.88, fin: 2.92 }, { debut: 0, fin: 3 }, { debut: 1, fin: 1.04 },
      { debut: 0, fin: 2.97 }, { debut: 0, fin: 2.96 }, { debut: 0, fin: 2.987 },
    ]);
    const proche = (a, b) => Math.abs(a.debut - b.debut) < 1e-9 && Math.abs(a.fin - b.fin) < 1e-9;
    assert.ok(proche(r.deplacees[0], { debut: 2, fin: 3 }), JSON.stringify(r.deplacees[0]));
    assert.ok(proche(r.deplacees[1], { debut: 0, fin: 1 }));
    assert.ok(proche(r.deplacees[2], { debut: 1.04, fin: 2.04 }));
    assert.ok(proche(r.deplacees[3], { debut: 0.6, fin: 1.6 }));
    // Moved past the end of a video whose length is off the grid: the end is T exactly.
    assert.equal(r.deplacees[4].fin, 2.987);
    assert.deepEqual(r.visibles, [true, false, true, false, true]);
    await page.context().close();
  });
});

describe("fenêtres sous un vrai pointeur", () => {
  test("couper : champs, Échap, grille des options", async () => {
    const page = await ouvrirVue("trimVideo", [medias.mp4], { taille: TAILLES.trimVideo });
    const fin = page.getByLabel("Code temporel de fin");
    const debut = page.getByLabel("Code temporel de début");
    assert.equal(await fin.inputValue(), "0:03.00");
    await fin.fill("1:05");
    await fin.press("Enter");
    assert.equal(await fin.inputValue(), "0:03.00");
    await fin.fill("2");
    await fin.press("Enter");
    assert.equal(await fin.inputValue(), "0:02.00");
    await debut.fill("2:");
    assert.equal(await debut.getAttribute("aria-invalid"), "true");
    await debut.press("Escape");
    assert.equal(await debut.inputValue(), "0:00.00");
    assert.equal(await page.locator(".ui-fenetre").count(), 1);
    // A start past the end: one frame.
    await debut.fill("2.5");
    await debut.press("Enter");
    assert.equal(await debut.inputValue(), "0:01.96");
    await fin.fill("2,513");
    await fin.press("Tab");
    assert.equal(await fin.inputValue(), "0:02.52");
    const o = await options(page);
    assert.deepEqual(o.options, { debut: 1.96, fin: 2.52 });
    await page.context().close();
  });

  test("découper : Définir, repères, ajout, pas", async () => {
    const page = await ouvrirVue("splitVideo", [medias.mp4], { taille: TAILLES.splitVideo });
    const ajout = page.getByRole("button", { name: "Ajouter une coupe" });
    assert.equal(await ajout.isDisabled(), true);
    assert.equal(await page.locator(".ui-bouton-principal").isDisabled(), true);
    const champ = page.getByLabel("Nombre de clips égaux");
    await champ.fill("100");
    await champ.press("Enter");
    await page.getByRole("button", { name: "Définir" }).click();
    assert.equal(await champ.inputValue(), "75");
    assert.equal(await page.locator(".vv-compte").textContent(), "74 points de coupe");
    await page.getByRole("button", { name: "Un clip de plus" }).click();
    assert.equal(await champ.inputValue(), "75");
    assert.equal((await options(page)).options.parts, 75);
    // Three equal clips, then the markers at t ÷ D of the width.
    await champ.fill("3");
    await champ.press("Enter");
    await page.getByRole("button", { name: "Un clip de moins" }).click();
    await page.getByRole("button", { name: "Un clip de moins" }).click();
    assert.equal(await champ.inputValue(), "2");
    await page.getByRole("button", { name: "Un clip de plus" }).click();
    await page.getByRole("button", { name: "Définir" }).click();
    const zone = await page.locator(".vd-contenu").boundingBox();
    const reperes = await page.locator(".vd-repere").evaluateAll((l) => l.map((e) => {
      const r = e.getBoundingClientRect();
      return r.left + r.width / 2;
    }));
    assert.equal(reperes.length, 2);
    assert.ok(Math.abs(reperes[0] - (zone.x + zone.width / 3)) < 1, String(reperes));
    // Adding at the current frame: refused within half a frame of a cut.
    await page.evaluate(() => { document.querySelector("video").currentTime = 1.01; });
    await page.waitForFunction(() => document.querySelector("video").currentTime === 1.01);
    await page.getByRole("button", { name: "Image suivante" }).click();
    await page.getByRole("button", { name: "Image précédente" }).click();
    assert.equal(await ajout.isDisabled(), true);
    await page.getByRole("button", { name: "Image suivante" }).click();
    await ajout.click();
    assert.equal(await page.locator(".vv-compte").textContent(), "3 points de coupe");
    const o = (await options(page)).options;
    assert.equal(o.parts, null);
    assert.deepEqual(o.points.map((t) => Math.round(t * 1000) / 1000), [1, 1.04, 2]);
    await page.getByRole("button", { name: /Retirer la coupe à 0:01.04/ }).click();
    assert.equal(await page.evaluate(() => document.activeElement.textContent), "Ajouter une coupe");
    assert.equal(await page.locator(".vv-compte").textContent(), "2 points de coupe");
    await page.context().close();
  });

  test("rogner : 16:9, largeur, bord, réinitialiser", async () => {
    const page = await ouvrirVue("cropVideo", [medias.grande], { taille: TAILLES.cropVideo });
    await page.getByRole("radio", { name: "16:9" }).click();
    let o = (await options(page)).options;
    assert.deepEqual(o, { x: 0, y: 135, largeur: 1440, hauteur: 810 });
    const largeur = page.getByLabel("Largeur");
    await largeur.fill("400");
    await largeur.press("Enter");
    o = (await options(page)).options;
    assert.deepEqual(o, { x: 520, y: 428, largeur: 400, hauteur: 225 });
    assert.equal(await page.getByLabel("Hauteur").inputValue(), "225");
    // The hole lies on the box.
    const boite = await page.locator(".vv-boite").boundingBox();
    const trou = await page.locator(".vr-trou").boundingBox();
    for (const k of ["x", "y", "width", "height"]) assert.ok(Math.abs(boite[k] - trou[k]) < 1, k);
    // The east handle dragged past the border stops there, the ratio kept.
    const est = await page.locator(".vv-e").boundingBox();
    await page.mouse.move(est.x + est.width / 2, est.y + est.height / 2);
    await page.mouse.down();
    await page.mouse.move(est.x + 400, est.y + est.height / 2, { steps: 6 });
    await page.mouse.up();
    o = (await options(page)).options;
    assert.equal(o.x + o.largeur, 1440);
    assert.ok(Math.abs(o.largeur / o.hauteur - 16 / 9) < 0.01, JSON.stringify(o));
    await page.getByRole("button", { name: "Réinitialiser" }).click();
    assert.equal(await page.getByRole("radio", { name: "Libre" }).getAttribute("aria-checked"), "true");
    assert.deepEqual((await options(page)).options, { x: 0, y: 0, largeur: 1440, hauteur: 1080 });
    await page.context().close();
  });

  test("assembler : un fichier, Alt+Flèche bas, vignette en échec", async () => {
    const seul = await ouvrirVue("joinVideos", [medias.mp4], { taille: TAILLES.joinVideos });
    assert.equal(await seul.locator(".ui-bouton-principal").isDisabled(), true);
    await seul.context().close();
    const page = await ouvrirVue("joinVideos", [medias.mp4, medias.webm, medias.grande], {
      taille: TAILLES.joinVideos,
      node: noeud({ grabEchoue: (a) => a.fichier === medias.grande }),
    });
    await page.waitForFunction(() => document.querySelectorAll(".ui-liste-vignette img").length === 2
      && [...document.querySelectorAll(".ui-liste-vignette img")].every((i) => i.complete && i.naturalWidth > 0));
    await page.locator(".ui-liste-ligne").first().focus();
    await page.keyboard.press("Alt+ArrowDown");
    const o = await options(page);
    assert.deepEqual(o.options, {});
    assert.deepEqual(o.fichiers, [medias.webm, medias.mp4, medias.grande]);
    await page.context().close();
  });

  test("vitesse : six positions, textes, options", async () => {
    const page = await ouvrirVue("changeVideoSpeed", [medias.mp4], { taille: TAILLES.changeVideoSpeed });
    const curseur = page.getByLabel("Vitesse de lecture");
    const vus = [];
    await curseur.focus();
    await page.keyboard.press("Home");
    for (let i = 0; i < 6; i += 1) {
      vus.push(await page.evaluate(() => [document.querySelector("video").playbackRate,
        document.querySelector(".ui-curseur-valeur").textContent, document.querySelector("video").preservesPitch]));
      await page.keyboard.press("ArrowRight");
    }
    assert.deepEqual(vus.map((v) => v[0]), [0.25, 0.5, 1, 1.5, 2, 4]);
    assert.deepEqual(vus.map((v) => v[1]), ["0,25×", "0,5×", "1×", "1,5×", "2×", "4×"]);
    assert.ok(vus.every((v) => v[2] === true));
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowLeft");
    assert.deepEqual((await options(page)).options, { vitesse: 1.5 });
    await page.context().close();
  });

  test("images : départ à 0, ajout sur la grille, doublon, libellés, tuiles", async () => {
    const page = await ouvrirVue("videoSnapshots", [medias.mp4], { taille: TAILLES.videoSnapshots });
    const ajout = page.getByRole("button", { name: "Ajouter l'image" });
    const principal = page.locator(".ui-bouton-principal");
    assert.equal(await principal.textContent(), "Enregistrer 1 image");
    assert.equal(await ajout.isDisabled(), true);
    await page.evaluate(() => { document.querySelector("video").currentTime = 1.013; });
    await page.waitForFunction(() => !document.querySelector(".vv-entete .ui-bouton").disabled);
    await ajout.click();
    assert.equal(await ajout.isDisabled(), true);
    await page.evaluate(() => { document.querySelector("video").currentTime = 2.41; });
    await page.waitForFunction(() => !document.querySelector(".vv-entete .ui-bouton").disabled);
    await ajout.click();
    assert.equal(await page.locator(".vv-compte").textContent(), "3 images choisies");
    assert.equal(await principal.textContent(), "Enregistrer 3 images");
    await page.getByRole("button", { name: "Aller à 0:01.00" }).click();
    await page.waitForFunction(() => Math.abs(document.querySelector("video").currentTime - 1) < 1e-6);
    assert.deepEqual((await options(page)).options, { temps: [0, 1, 2.4] });
    await page.getByRole("button", { name: "Retirer l'image à 0:01.00" }).click();
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Aller à 0:02.40");
    await page.getByRole("button", { name: "Retirer l'image à 0:02.40" }).click();
    await page.getByRole("button", { name: "Retirer l'image à 0:00.00" }).click();
    assert.equal(await page.evaluate(() => document.activeElement.textContent), "Ajouter l'image");
    assert.equal(await page.locator(".vv-compte").textContent(), "Aucune image choisie");
    assert.equal(await principal.isDisabled(), true);
    await page.context().close();
  });

  test("masquer : zones par la piste d'ajout et sur l'image, bords, touches, style, options", async () => {
    const page = await ouvrirVue("redactVideo", [medias.mp4], { taille: TAILLES.redactVideo });
    const ajout = page.getByRole("button", { name: /Ajouter une zone/ });
    await ajout.click();
    await ajout.click();
    assert.deepEqual(await page.locator(".vm-nom").allTextContents(), ["Zone 1", "Zone 2"]);
    let o = (await options(page)).options;
    assert.deepEqual(o.zones[0], { x: 107, y: 90, largeur: 107, hauteur: 60, debut: 0, fin: 3 });
    await page.getByRole("group", { name: "Zone 1, plage de temps" }).focus();
    await page.keyboard.press("Delete");
    await ajout.focus();
    await page.keyboard.press("Enter");
    assert.deepEqual(await page.locator(".vm-nom").allTextContents(), ["Zone 2", "Zone 3"]);
    await page.getByRole("button", { name: "Supprimer la zone 3" }).click();
    await page.getByRole("button", { name: "Supprimer la zone 2" }).click();
    assert.equal(await page.locator(".ui-bouton-principal").isDisabled(), true);

    // On the picture: a short drag makes nothing, a longer one a zone over [0, T].
    // The picture's place on screen (read again once a zone's row has made the frame smaller).
    const geometrie = () => page.evaluate(() => {
      const c = document.querySelector(".ui-lecteur-cadre");
      const v = document.querySelector("video");
      const r = c.getBoundingClientRect();
      const e = Math.min(c.clientWidth / v.videoWidth, c.clientHeight / v.videoHeight);
      return { x: r.left + (c.clientWidth - v.videoWidth * e) / 2, y: r.top + (c.clientHeight - v.videoHeight * e) / 2, e };
    });
    let g = await geometrie();
    const ecran = (x, y) => [g.x + x * g.e, g.y + y * g.e];
    await page.mouse.move(...ecran(100, 50));
    await page.mouse.down();
    await page.mouse.move(ecran(100, 50)[0] + 4, ecran(100, 50)[1] + 3, { steps: 2 });
    await page.mouse.up();
    assert.equal(await page.locator(".vm-zone").count(), 0);
    await page.mouse.move(...ecran(100, 50));
    await page.mouse.down();
    await page.mouse.move(...ecran(120, 70), { steps: 4 });
    await page.waitForFunction(() => document.querySelectorAll(".vm-zone").length === 1);
    g = await geometrie();
    await page.mouse.move(...ecran(250, 150), { steps: 4 });
    await page.mouse.up();
    assert.equal(await page.locator(".vm-zone").count(), 1);
    // The range [1, 2] set with the keys and the edges.
    const barre = page.getByRole("group", { name: "Zone 4, plage de temps" });
    await barre.focus();
    o = (await options(page)).options;
    assert.deepEqual(o.zones, [{ x: 100, y: 50, largeur: 150, hauteur: 100, debut: 0, fin: 3 }]);
    const piste = await page.locator(".vm-ligne:not(.vm-ligne-ajout):not(.vm-ligne-frise) .vm-piste").boundingBox();
    const bordFin = await page.locator(".vm-bord.fin").boundingBox();
    await page.mouse.move(bordFin.x + 5, bordFin.y + 5);
    await page.mouse.down();
    await page.mouse.move(piste.x + piste.width / 3, bordFin.y + 5, { steps: 5 });
    await page.mouse.up();
    await page.mouse.move(piste.x + piste.width / 3 - 6, bordFin.y + 5);
    await page.mouse.down();
    await page.mouse.move(piste.x - 50, bordFin.y + 5, { steps: 5 });
    await page.mouse.up();
    o = (await options(page)).options;
    assert.deepEqual([o.zones[0].debut, o.zones[0].fin], [0, 0.04]);
    await barre.focus();
    for (let i = 0; i < 25; i += 1) await page.keyboard.press("ArrowRight");
    await page.keyboard.press("Shift+ArrowRight");
    o = (await options(page)).options;
    assert.ok(Math.abs(o.zones[0].debut - 1.4) < 1e-9 && Math.abs(o.zones[0].fin - 1.44) < 1e-9, JSON.stringify(o.zones[0]));
    // Outside its range the selected box stays, dimmed; another time hides an unselected one.
    await page.evaluate(() => { document.querySelector("video").currentTime = 2.5; });
    await page.waitForFunction(() => document.querySelector(".vm-zone").classList.contains("hors-temps"));
    // "Flou" disables the colour and still sends it.
    await page.getByRole("radio", { name: "Flou" }).click();
    assert.equal(await page.getByLabel("Couleur").isDisabled(), true);
    o = (await options(page)).options;
    assert.equal(o.style, "flou");
    assert.equal(o.couleur, "#000000");
    // An add-track drag of more than two frames gives that span.
    await page.getByRole("radio", { name: "Plein" }).click();
    const a = await page.locator(".vm-ajout").boundingBox();
    await page.mouse.move(a.x + a.width / 3, a.y + a.height / 2);
    await page.mouse.down();
    await page.mouse.move(a.x + (2 * a.width) / 3, a.y + a.height / 2, { steps: 6 });
    await page.mouse.up();
    o = (await options(page)).options;
    assert.ok(Math.abs(o.zones[1].debut - 1) < 0.05 && Math.abs(o.zones[1].fin - 2) < 0.05, JSON.stringify(o.zones[1]));
    await page.context().close();
  });
});

describe("ouverture par le mandataire, échec", () => {
  test("un WMV s'ouvre par son mandataire ; une vidéo illisible ne laisse que la boîte d'erreur", async () => {
    const page = await ouvrirVue("cropVideo", ["/ailleurs/film.wmv"], { taille: TAILLES.cropVideo });
    await page.waitForSelector(".vv-boite");
    assert.deepEqual((await appels(page, "proxy_video")).map((a) => a.args.fichier), ["/ailleurs/film.wmv"]);
    await page.context().close();
    const casse = await ouvrirVue("redactVideo", ["/ailleurs/casse.mkv"], {
      taille: TAILLES.redactVideo,
      node: async (commande) => (commande === "proxy_video" ? { rejet: "FFmpeg a échoué (code 1) : x" } : { ok: {} }),
    });
    assert.equal(await casse.locator(".ui-corps").innerText(), "Impossible d'ouvrir la vidéo. FFmpeg a échoué (code 1) : x");
    assert.equal(await casse.locator(".ui-pied").innerText(), "");
    await casse.context().close();
  });
});

describe("préparation d'une copie lisible", () => {
  test("la barre suit la progression de l'encodage dès le premier rapport, pour ce fichier seul", async () => {
    const page = await nouvellePage(env.navigateur, {
      mouvement: "reduce",
      pont: {
        fichiers: env.fichiers,
        reponses: {
          etat_outil: { ok: { id: "trimVideo", fichiers: ["/ailleurs/film.mkv"], mica: false } },
          infos: { ok: { taille: 1, largeur: 320, hauteur: 240, duree: 3, ips: 25 } },
          apercu_image: { rejet: "pas de prise" },
        },
      },
    });
    await page.setViewportSize({ width: 400, height: 682 });
    await page.goto(`${env.serveur.url}/outil.html`);
    await attendreAppels(page, "proxy_video");
    const barre = () => page.evaluate(() => {
      const p = document.querySelector(".ui-chargement .ui-progression");
      return { texte: document.querySelector(".ui-chargement-texte").textContent, indeterminee: p.classList.contains("indeterminee"), valeur: p.getAttribute("aria-valuenow") };
    });
    assert.deepEqual(await barre(), { texte: "Préparation d'une copie lisible de la vidéo…", indeterminee: true, valeur: null });
    const emettre = (charge) => page.evaluate((c) => __faux.emettre("vireol://preparation", c), charge);
    await emettre({ fichier: "/ailleurs/film.mkv", fraction: 0.42 });
    assert.deepEqual(await barre(), { texte: "Préparation d'une copie lisible de la vidéo…", indeterminee: false, valeur: "42" });
    await emettre({ fichier: "/ailleurs/autre.mkv", fraction: 0.9 });
    assert.equal((await barre()).valeur, "42");
    await page.evaluate((chemin) => __faux.repondre(__faux.appels.findIndex((a) => a.commande === "proxy_video"), chemin), medias.mp4);
    await page.waitForSelector("[data-pret=oui]");
    assert.equal(await page.locator(".ui-chargement").count(), 0);
    assert.equal(await page.evaluate(() => __faux.abonnes("vireol://preparation")), 0);
    await page.context().close();
  });
});

describe("de bout en bout par le banc", () => {
  test("rogner 400 × 225, masquer la bande par défaut, découper en trois", async () => {
    const dossier = path.join(env.fixtures, "banc");
    await mkdir(dossier, { recursive: true });
    const grande = path.join(dossier, "grande.mp4");
    const clip = path.join(dossier, "clip.mp4");
    await copyFile(medias.grande, grande);
    spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "color=c=white:s=320x240:r=25:d=3",
      "-c:v", "libx264", "-pix_fmt", "yuv420p", clip]);
    const banc = demarrerBanc();
    const sonde = (f) => spawnSync("ffprobe", ["-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", f],
      { encoding: "utf8" }).stdout.trim();
    const pixel = (f, x, y) => [...spawnSync("ffmpeg", ["-v", "error", "-ss", "1", "-i", f, "-frames:v", "1", "-vf",
      `crop=2:2:${x}:${y}`, "-f", "rawvideo", "-pix_fmt", "gray", "-"]).stdout].slice(0, 1)[0];
    try {
      const rogner = await ouvrirVue("cropVideo", [grande], { taille: TAILLES.cropVideo, banc: true, node: (c, a) => banc.appeler(c, a) });
      await rogner.getByRole("radio", { name: "16:9" }).click();
      await rogner.getByLabel("Largeur").fill("400");
      await rogner.getByLabel("Largeur").press("Enter");
      await rogner.locator(".ui-bouton-principal").click();
      await attendreAppels(rogner, "executer_outil");
      await rogner.waitForFunction(() => document.querySelector(".ui-progression")?.getAttribute("aria-valuenow") === "100");
      assert.equal(sonde(path.join(dossier, "grande Rogné.mp4")), "400,224");
      await rogner.context().close();

      const masquer = await ouvrirVue("redactVideo", [clip], { taille: TAILLES.redactVideo, banc: true, node: (c, a) => banc.appeler(c, a) });
      await masquer.getByRole("button", { name: /Ajouter une zone/ }).click();
      await masquer.locator(".ui-bouton-principal").click();
      await masquer.waitForFunction(() => document.querySelector(".ui-progression")?.getAttribute("aria-valuenow") === "100");
      const masque = path.join(dossier, "clip Masqué.mp4");
      assert.ok(pixel(masque, 160, 120) < 20, "the band is black");
      assert.ok(pixel(masque, 20, 20) > 235, "the rest stays white");
      await masquer.context().close();

      const decouper = await ouvrirVue("splitVideo", [clip], { taille: TAILLES.splitVideo, banc: true, node: (c, a) => banc.appeler(c, a) });
      await decouper.getByLabel("Nombre de clips égaux").fill("3");
      await decouper.getByLabel("Nombre de clips égaux").press("Enter");
      await decouper.getByRole("button", { name: "Définir" }).click();
      await decouper.locator(".ui-bouton-principal").click();
      await decouper.waitForFunction(() => document.querySelector(".ui-progression")?.getAttribute("aria-valuenow") === "100");
      assert.deepEqual((await readdir(path.join(dossier, "clip Clips"))).sort(), ["clip 1.mp4", "clip 2.mp4", "clip 3.mp4"]);
      await decouper.context().close();
    } finally {
      await banc.fermer();
    }
  });
});

// A phone's portrait film: stored 320 × 240 on its side, shown 240 × 320, a red band across the
// shown picture from y = 140 to 180. Both windows work on the picture as shown.
describe("vidéo tournée d'un quart de tour, par le banc", () => {
  test("rogner en 16:9 et masquer la zone par défaut là où elles se voient", async () => {
    const dossier = path.join(env.fixtures, "portrait");
    await mkdir(dossier, { recursive: true });
    const couche = path.join(dossier, "couche.mp4");
    const portrait = path.join(dossier, "portrait.mp4");
    spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "color=c=white:s=320x240:r=25:d=2",
      "-vf", "drawbox=x=140:y=0:w=40:h=240:color=red:t=fill", "-c:v", "libx264", "-pix_fmt", "yuv444p", "-qp", "0", couche]);
    spawnSync("ffmpeg", ["-v", "error", "-y", "-i", couche, "-c", "copy", "-metadata:s:v:0", "rotate=90", portrait]);
    const sonde = (f) => spawnSync("ffprobe", ["-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", f],
      { encoding: "utf8" }).stdout.trim();
    // Red, green and blue of a pixel of the shown picture.
    const pixel = (f, x, y) => [...spawnSync("ffmpeg", ["-v", "error", "-ss", "1", "-i", f, "-frames:v", "1", "-vf",
      `format=rgb24,crop=1:1:${x}:${y}`, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"]).stdout];
    const rouge = ([r, g, b]) => r > 200 && g < 60 && b < 60;
    const blanc = ([r, g, b]) => r > 200 && g > 200 && b > 200;
    assert.ok(rouge(pixel(portrait, 120, 160)) && blanc(pixel(portrait, 120, 100)), "the fixture shows its band");
    const banc = demarrerBanc();
    try {
      const rogner = await ouvrirVue("cropVideo", [portrait], { taille: TAILLES.cropVideo, banc: true, node: (c, a) => banc.appeler(c, a) });
      // The frame covers the whole shown picture, as tall as it shows.
      assert.deepEqual([await rogner.getByLabel("Largeur").inputValue(), await rogner.getByLabel("Hauteur").inputValue()], ["240", "320"]);
      const video = await rogner.evaluate(() => {
        const v = document.querySelector("video");
        return [v.videoWidth, v.videoHeight];
      });
      assert.deepEqual(video, [240, 320]);
      await rogner.getByRole("radio", { name: "16:9" }).click();
      await rogner.locator(".ui-bouton-principal").click();
      await rogner.waitForFunction(() => document.querySelector(".ui-progression")?.getAttribute("aria-valuenow") === "100");
      const rogne = path.join(dossier, "portrait Rogné.mp4");
      // The largest centred 16:9 box: 240 × 135 from y = 92.5, its sides made even.
      assert.equal(sonde(rogne), "240,134");
      assert.ok(rouge(pixel(rogne, 120, 67)), "the band is in the middle of the crop");
      assert.ok(blanc(pixel(rogne, 120, 10)) && blanc(pixel(rogne, 120, 125)), "white above and below it");
      await rogner.context().close();

      // The default zone, a third of the width by a quarter of the height in the middle, covers the band.
      const masquer = await ouvrirVue("redactVideo", [portrait], { taille: TAILLES.redactVideo, banc: true, node: (c, a) => banc.appeler(c, a) });
      await masquer.getByRole("button", { name: /Ajouter une zone/ }).click();
      await masquer.locator(".ui-bouton-principal").click();
      await masquer.waitForFunction(() => document.querySelector(".ui-progression")?.getAttribute("aria-valuenow") === "100");
      const masque = path.join(dossier, "portrait Masqué.mp4");
      assert.equal(sonde(masque), "240,320");
      for (const [x, y] of [[85, 125], [120, 160], [155, 195]]) {
        const [r, g, b] = pixel(masque, x, y);
        assert.ok(r < 40 && g < 40 && b < 40, `masked at ${x},${y}: ${[r, g, b]}`);
      }
      assert.ok(rouge(pixel(masque, 20, 160)) && blanc(pixel(masque, 120, 20)) && blanc(pixel(masque, 120, 300)), "the rest as it was");
      await masquer.context().close();
    } finally {
      await banc.fermer();
    }
  });
});

describe("captures", () => {
  for (const schema of ["light", "dark"]) {
    test(`fenêtres en thème ${schema === "light" ? "clair" : "sombre"}, masquage à trois zones`, async () => {
      for (const [id, taille] of Object.entries(TAILLES)) {
        const fichiers = id === "joinVideos" ? [medias.mp4, medias.webm, medias.grande] : [id === "cropVideo" ? medias.grande : medias.mp4];
        const page = await ouvrirVue(id, fichiers, { taille, schema });
        if (id === "redactVideo") {
          const ajout = page.getByRole("button", { name: /Ajouter une zone/ });
          await ajout.click();
          const a = await page.locator(".vm-ajout").boundingBox();
          await page.mouse.move(a.x + a.width * 0.2, a.y + 5);
          await page.mouse.down();
          await page.mouse.move(a.x + a.width * 0.6, a.y + 5, { steps: 4 });
          await page.mouse.up();
          await ajout.click();
          assert.equal(await page.locator(".vm-zone").count(), 3);
        }
        if (id === "cropVideo") await page.getByRole("radio", { name: "4:3" }).click();
        if (id === "splitVideo") await page.getByRole("button", { name: "Définir" }).click();
        await capture(page, `video-${id}-${schema}`);
        assert.deepEqual(page.erreurs.map(String), []);
        await page.context().close();
      }
    });
  }
});
