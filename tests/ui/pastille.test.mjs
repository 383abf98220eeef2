// Badge page: what sequences of badge events show (progress by job, outcomes, entry animation,
// the order of ends), the preview's samples, and both schemes.
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { describe, test } from "node:test";
import { attendreImmobile, dossierCaptures, environnement, nouvellePage } from "./aide.mjs";

const env = environnement();
const C = 2 * Math.PI * 9;

async function ouvrir({ schema = "light", mouvement = "no-preference", requete = "", pont = true } = {}) {
  const page = await nouvellePage(env.navigateur, { schema, mouvement, pont: pont ? { label: "pastille" } : undefined });
  await page.setViewportSize({ width: 260, height: 56 });
  await page.goto(`${env.serveur.url}/pastille.html${requete}`);
  await page.waitForSelector("html[data-pret=oui]");
  // Counts the entry animations started (the class `entre` put back on the pill).
  await page.evaluate(() => {
    globalThis.__entrees = 0;
    const a = (valeur) => (valeur ?? "").split(" ").includes("entre");
    new MutationObserver((changes) => {
      // Each record gives the value before it; the value after it is the next one's before.
      const apres = [...changes.slice(1).map((c) => c.oldValue), document.querySelector(".pastille").className];
      changes.forEach((c, i) => { if (!a(c.oldValue) && a(apres[i])) globalThis.__entrees += 1; });
    }).observe(document.querySelector(".pastille"), { attributes: true, attributeFilter: ["class"], attributeOldValue: true });
  });
  return page;
}

const vue = (page) => page.evaluate((c) => {
  const p = document.querySelector(".pastille");
  if (p.hidden) return null;
  const visible = (s) => getComputedStyle(p.querySelector(s)).display !== "none";
  return {
    etat: ["fini", "echec", "indetermine"].filter((k) => p.classList.contains(k)),
    titre: p.querySelector(".titre").textContent,
    detail: p.querySelector(".detail").textContent,
    infobulle: p.title,
    anneau: visible(".anneau") ? Math.round((1 - parseFloat(p.querySelector(".avance").style.strokeDashoffset) / c) * 1000) / 1000 : null,
    icone: ["ok", "ko"].filter((k) => visible(`.${k}`)),
    entrees: globalThis.__entrees,
  };
}, C);

const debut = (id, nom, fichiers, tache = id * 10) => ["pastille://debut", { id, nom, fichiers, tache }];
const progression = (tache, fraction, fichier = "/x") => ["vireol://progression", { tache, fraction, fichier }];
const fin = (id, champs = {}) => ["pastille://fin", { id, sorties: [], erreur: null, resume: null, ...champs }];

// [name, events, what is shown at the end]
const SCRIPTS = [
  ["deux tâches : la dernière nommée, fraction pondérée par les fichiers",
    [debut(1, "Conversion en MP3", ["/m/a.wav"]), progression(10, 0.5), debut(2, "Compresser", ["/m/b1.png", "/m/b2.png", "/m/b3.png"]), progression(20, 0.2)],
    { etat: [], titre: "Compresser", detail: "28 %  2 tâches en cours", infobulle: "Compresser\n2 tâches en cours", anneau: 0.275, icone: [], entrees: 1 }],
  ["une tâche qui n'a rien dit compte zéro",
    [debut(1, "A", ["/m/a.wav"]), debut(2, "B", ["/m/b.wav"]), progression(20, 0.8)],
    { etat: [], titre: "B", detail: "40 %  2 tâches en cours", infobulle: "B\n2 tâches en cours", anneau: 0.4, icone: [], entrees: 1 }],
  ["la progression d'une autre tâche ne change rien, même sur le même fichier",
    [debut(1, "Conversion en FLAC", ["/m/a.wav", "/m/b.wav", "/m/c.wav"]), progression(99, 0.6, "/m/a.wav"), progression(null, 0.6, "/m/a.wav")],
    { etat: ["indetermine"], titre: "Conversion en FLAC", detail: "3 fichiers", infobulle: "Conversion en FLAC\n3 fichiers", anneau: 0.25, icone: [], entrees: 1 }],
  ["une tâche sur trois fichiers à 0,6 montre 60 % ; au-delà de 1, 100 %",
    [debut(1, "Outil", ["/m/a.wav", "/m/b.wav", "/m/c.wav"]), progression(10, 0.6, "/m/a.wav")],
    { etat: [], titre: "Outil", detail: "60 %  3 fichiers", infobulle: "Outil\n3 fichiers", anneau: 0.6, icone: [], entrees: 1 }],
  ["fraction bornée",
    [debut(1, "Outil", ["C:\\m\\a.wav"]), progression(10, 1.7)],
    { etat: [], titre: "Outil", detail: "100 %  a.wav", infobulle: "Outil\na.wav", anneau: 1, icone: [], entrees: 1 }],
  ["résumé",
    [debut(1, "Déplacer", ["/m/a.wav"], null), fin(1, { resume: "Rien n'a été déplacé" })],
    { etat: ["fini"], titre: "Déplacer", detail: "Rien n'a été déplacé", infobulle: "Déplacer\nRien n'a été déplacé", anneau: null, icone: ["ok"], entrees: 1 }],
  ["sans sortie ni résumé : Terminé",
    [debut(1, "Copier", ["/m/a.wav"]), progression(10, 0.3), fin(1)],
    { etat: ["fini"], titre: "Copier", detail: "Terminé", infobulle: "Copier\nTerminé", anneau: null, icone: ["ok"], entrees: 1 }],
  ["plusieurs sorties",
    [debut(1, "Découper le PDF", ["/m/a.pdf"]), fin(1, { sorties: ["/m/a 1.pdf", "/m/a 2.pdf"] })],
    { etat: ["fini"], titre: "Découper le PDF", detail: "2 fichiers créés", infobulle: "Découper le PDF\n2 fichiers créés", anneau: null, icone: ["ok"], entrees: 1 }],
  ["une erreur : icône, texte, pas de pourcentage",
    [debut(1, "Conversion en MP3", ["/m/a.wav"]), progression(10, 0.5), fin(1, { erreur: "FFmpeg a échoué (code 1) : x" })],
    { etat: ["echec"], titre: "Conversion en MP3", detail: "FFmpeg a échoué (code 1) : x", infobulle: "Conversion en MP3\nFFmpeg a échoué (code 1) : x", anneau: null, icone: ["ko"], entrees: 1 }],
  ["un second début pendant l'affichage ne rejoue pas l'entrée",
    [debut(1, "A", ["/m/a.wav"]), debut(2, "B", ["/m/b.wav"]), fin(1), fin(2), debut(3, "C", ["/m/c.wav"])],
    { etat: ["indetermine"], titre: "C", detail: "c.wav", infobulle: "C\nc.wav", anneau: 0.25, icone: [], entrees: 1 }],
  ["A commence, puis B ; B finit, puis A : l'issue de A reste visible",
    [debut(1, "A", ["/m/a.wav"]), debut(2, "B", ["/m/b.wav"]), fin(2, { sorties: ["/m/b.mp3"] }), fin(1, { erreur: "A a échoué" })],
    { etat: ["echec"], titre: "A", detail: "A a échoué", infobulle: "A\nA a échoué", anneau: null, icone: ["ko"], entrees: 1 }],
  ["une fin inconnue est ignorée",
    [debut(1, "A", ["/m/a.wav"]), fin(7, { erreur: "x" })],
    { etat: ["indetermine"], titre: "A", detail: "a.wav", infobulle: "A\na.wav", anneau: 0.25, icone: [], entrees: 1 }],
];

describe("scénarios de la pastille", () => {
  test("table des scénarios", async () => {
    for (const [nom, evenements, attendu] of SCRIPTS) {
      const page = await ouvrir();
      assert.equal(await vue(page), null);
      for (const [evenement, charge] of evenements) {
        await page.evaluate(([e, c]) => __faux.emettre(e, c), [evenement, charge]);
      }
      assert.deepEqual(await vue(page), attendu, nom);
      await page.context().close();
    }
  });

  test("hors de l'application : les échantillons", async () => {
    const cas = [
      ["", { etat: [], titre: "Conversion en MP3", detail: "42 %  Entretien.wav" }],
      ["?demo=plusieurs", { etat: [], titre: "Conversion en FLAC", detail: "21 %  2 tâches en cours" }],
      ["?demo=indetermine", { etat: ["indetermine"], titre: "Conversion en MP3", detail: "Entretien.wav" }],
      ["?demo=fini", { etat: ["fini"], titre: "Conversion en MP3", detail: "Entretien.mp3" }],
      ["?demo=echec", { etat: ["echec"], titre: "Conversion en MP3", detail: "FFmpeg a échoué (code 1) : Invalid data found when processing input" }],
    ];
    for (const [requete, attendu] of cas) {
      const page = await ouvrir({ requete, pont: false });
      const v = await vue(page);
      assert.deepEqual({ etat: v.etat, titre: v.titre, detail: v.detail }, attendu, requete);
      assert.ok(await page.evaluate(() => document.querySelector(".pastille").classList.contains("entre")));
      await page.context().close();
    }
  });
});

describe("fermeture par un clic", () => {
  test("un échec reste jusqu'au clic, qui le ferme ; une tâche en cours ne se ferme pas", async () => {
    const page = await ouvrir();
    const emettre = (...evenements) => page.evaluate((l) => { for (const e of l) __faux.emettre(...e); }, evenements);
    const fermetures = () => page.evaluate(() => __faux.liste("fermer_pastille").map((a) => a.args));
    await emettre(debut(3, "Conversion en MP3", ["/m/a.wav"]));
    await page.locator(".pastille").click();
    assert.notEqual(await vue(page), null);
    assert.deepEqual(await fermetures(), []);
    await emettre(fin(3, { erreur: "FFmpeg a échoué (code 1) : Invalid data found when processing input" }));
    assert.deepEqual((await vue(page)).etat, ["echec"]);
    await page.locator(".pastille").click();
    assert.equal(await vue(page), null);
    assert.deepEqual(await fermetures(), [{ id: 3 }]);
    // A later badge shows again, and its own end is dismissed by its own id.
    await emettre(debut(4, "Copier", []), fin(4, { sorties: ["/m/a.mp3"] }));
    await page.locator(".pastille").click();
    assert.deepEqual(await fermetures(), [{ id: 3 }, { id: 4 }]);
    assert.deepEqual(page.erreurs, []);
    await page.context().close();
  });
});

describe("textes longs", () => {
  test("un échec se dit en entier, sur autant de lignes qu'il faut ; la fenêtre grandit puis revient", async () => {
    const page = await ouvrir();
    const lire = () => page.evaluate(() => {
      const d = document.querySelector(".detail");
      const hauteurLigne = parseFloat(getComputedStyle(d).lineHeight);
      return {
        lignes: Math.round(d.getBoundingClientRect().height / hauteurLigne),
        coupe: d.scrollHeight > d.clientHeight + 1,
        tailles: __faux.liste("plugin:window|set_size").map((a) => [a.args.largeur, a.args.hauteur]),
      };
    });
    // The refusal of a tool's files lists every format it takes, the last one included.
    const refus = "Aucun fichier ne convient à Compresser : notes.txt n'est pas pris ; il prend JPG, PNG, "
      + "WEBP, HEIC, TIFF, MP3, M4A, WAV, FLAC, MP4, MOV, MKV, PDF";
    const erreurs = [
      ["Aucun fichier ne se convertit dans ce format.", 2],
      ["ffprobe a échoué (code 1) : fichier_introuvable.wav: No such file or directory", 3],
      [refus, 6],
    ];
    for (const [i, [erreur, lignes]] of erreurs.entries()) {
      await page.evaluate(([d, f]) => { __faux.emettre(...d); __faux.emettre(...f); },
        [debut(i + 1, "Conversion en MP3", ["/m/a.wav"]), fin(i + 1, { erreur })]);
      const v = await lire();
      assert.equal(v.lignes, lignes, erreur);
      assert.equal(v.coupe, false, erreur);
      const [largeur, hauteur] = v.tailles.at(-1);
      assert.equal(largeur, 260);
      // The pill (title, lines, padding) fits in the window with its 6 pixels above and below.
      const pilule = await page.evaluate(() => document.querySelector(".pastille").offsetHeight);
      assert.equal(hauteur, pilule + 12, erreur);
    }
    await page.evaluate((d) => __faux.emettre(...d), debut(9, "Conversion en MP3", ["/m/a.wav"]));
    assert.deepEqual((await lire()).tailles.at(-1), [260, 56]);
    await page.context().close();
  });
});

describe("fichiers laissés de côté", () => {
  test("une ligne à part, jamais coupée, pendant la tâche et à sa fin ; la fenêtre suit", async () => {
    const page = await ouvrir();
    const lire = () => page.evaluate(() => {
      const p = document.querySelector(".pastille");
      const l = p.querySelector(".laisses");
      const t = p.querySelector(".titre");
      return {
        titre: t.textContent,
        titreCoupe: t.scrollWidth > t.clientWidth,
        laisses: getComputedStyle(l).display === "none" ? null : l.textContent,
        lignes: Math.round(l.getBoundingClientRect().height / parseFloat(getComputedStyle(l).lineHeight)),
        coupe: l.scrollHeight > l.clientHeight + 1 || l.scrollWidth > l.clientWidth + 1,
        infobulle: p.title,
        hauteur: __faux.liste("plugin:window|set_size").at(-1)?.args.hauteur ?? 56,
        pilule: p.offsetHeight,
      };
    });
    const emettre = (...e) => page.evaluate((l) => { for (const x of l) __faux.emettre(...x); }, e);
    const avec = (id, nom, fichiers, laisses) => ["pastille://debut", { id, nom, fichiers, tache: id * 10, laisses }];

    await emettre(avec(1, "Conversion en OGG", ["/m/son.wav", "/m/dirA/son.wav"], 1));
    let v = await lire();
    assert.deepEqual([v.titre, v.titreCoupe, v.laisses, v.coupe], ["Conversion en OGG", false, "1 fichier laissé de côté", false]);
    assert.equal(v.infobulle, "Conversion en OGG\n2 fichiers\n1 fichier laissé de côté");
    assert.equal(v.hauteur, v.pilule + 12);
    await emettre(fin(1, { sorties: ["/m/son.ogg", "/m/dirA/son.ogg"] }));
    v = await lire();
    assert.deepEqual([v.laisses, v.coupe], ["1 fichier laissé de côté", false]);
    assert.equal(v.infobulle, "Conversion en OGG\n2 fichiers créés\n1 fichier laissé de côté");

    // A tool that failed on a long message, with many files left aside: every line whole,
    // the window as tall as the pill.
    await emettre(avec(2, "Découper le PDF", ["/m/a.pdf"], 12345678901),
      fin(2, { erreur: "ffprobe a échoué (code 1) : fichier_introuvable.wav: No such file or directory" }));
    v = await lire();
    assert.deepEqual([v.laisses, v.coupe], ["12345678901 fichiers laissés de côté", false]);
    assert.ok(v.lignes >= 2, `${v.lignes} ligne(s)`);
    assert.equal(v.hauteur, v.pilule + 12);
    assert.ok(v.hauteur <= 120, `${v.hauteur}`);

    // Without any left aside, no line.
    await emettre(avec(3, "Conversion en MP3", ["/m/a.wav"], 0));
    v = await lire();
    assert.equal(v.laisses, null);
    assert.equal(v.infobulle, "Conversion en MP3\na.wav");
    assert.deepEqual(page.erreurs, []);
    await page.context().close();
  });
});

describe("apparence", () => {
  test("thème sombre, couleur d'erreur, animations réduites", async () => {
    for (const [schema, mouvement, attendu] of [
      ["light", "no-preference", { fond: "#f9faf9", erreur: "rgb(196, 43, 28)", entree: "entrer", tour: "tourner" }],
      ["dark", "reduce", { fond: "#2c2f32", erreur: "rgb(255, 153, 164)", entree: "none", tour: "tourner" }],
    ]) {
      const page = await ouvrir({ schema, mouvement, requete: "?demo=echec", pont: false });
      const lu = await page.evaluate(() => ({
        fond: getComputedStyle(document.documentElement).getPropertyValue("--fond").trim(),
        erreur: getComputedStyle(document.querySelector(".detail")).color,
        entree: getComputedStyle(document.querySelector(".pastille")).animationName,
      }));
      const indetermine = await ouvrir({ schema, mouvement, requete: "?demo=indetermine", pont: false });
      lu.tour = await indetermine.evaluate(() => getComputedStyle(document.querySelector(".avance")).animationName);
      assert.deepEqual(lu, attendu, schema);
      await page.context().close();
      await indetermine.context().close();
    }
  });

  test("captures", async () => {
    const dossier = dossierCaptures();
    await mkdir(dossier, { recursive: true });
    for (const [schema, demo] of [["light", "encours"], ["dark", "plusieurs"], ["light", "fini"], ["dark", "echec"]]) {
      const page = await ouvrir({ schema, mouvement: "reduce", requete: `?demo=${demo}`, pont: false });
      await attendreImmobile(page);
      await page.screenshot({ path: path.join(dossier, `pastille-${demo}-${schema}.png`), omitBackground: true });
      assert.deepEqual(page.erreurs, []);
      await page.context().close();
    }
  });
});
