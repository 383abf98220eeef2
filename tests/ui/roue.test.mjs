// Wheel page: petal geometry and the shared hit-test table, texts of the pill, what each
// sequence of states draws, the tick, and the looks of both schemes.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { describe, test } from "node:test";
import { appels, attendreImmobile, dossierCaptures, environnement, figerAnimations, nouvellePage, racine } from "./aide.mjs";

const env = environnement();

// Stand-in for the page's audio engine: records what the tick asks of it.
function fauxAudio() {
  globalThis.__audio = [];
  const journal = globalThis.__audio;
  const param = (nom) => ({
    value: 0,
    setValueAtTime: (v, t) => journal.push([nom, "valeur", v, t]),
    exponentialRampToValueAtTime: (v, t) => journal.push([nom, "rampe", v, t]),
  });
  const noeud = (nom, extra = {}) => ({
    connect: () => journal.push([nom, "connecte"]),
    disconnect: () => journal.push([nom, "deconnecte"]),
    ...extra,
  });
  globalThis.AudioContext = class {
    constructor(options) {
      journal.push(["contexte", "cree", options?.latencyHint]);
      this.state = "running";
      this.currentTime = 2;
      this.destination = noeud("sortie");
    }
    resume() { return Promise.resolve(); }
    createGain() {
      const n = journal.filter((e) => e[1] === "gain cree").length;
      journal.push([`gain${n}`, "gain cree"]);
      return noeud(`gain${n}`, { gain: param(`gain${n}`) });
    }
    createOscillator() {
      const osc = noeud("osc", { type: "", frequency: param("frequence") });
      osc.start = (t) => journal.push(["osc", "start", t]);
      osc.stop = (t) => journal.push(["osc", "stop", t]);
      return osc;
    }
  };
}

async function ouvrirRoue({ schema = "light", mouvement = "no-preference", avant = null } = {}) {
  const page = await nouvellePage(env.navigateur, { schema, mouvement, pont: { label: "roue" } });
  await page.addInitScript(fauxAudio);
  if (avant) await page.addInitScript(avant);
  await page.setViewportSize({ width: 300, height: 300 });
  await page.goto(`${env.serveur.url}/roue.html`);
  await page.waitForSelector("html[data-pret=oui]");
  return page;
}

async function ouvrirDemo(requete, options = {}) {
  const page = await nouvellePage(env.navigateur, options);
  await page.setViewportSize({ width: 300, height: 300 });
  await page.goto(`${env.serveur.url}/roue.html${requete}`);
  await page.waitForSelector("html[data-pret=oui]");
  return page;
}

const secteur = (id, libelle, nom, manque = null) => ({ id, libelle, nom, manque });
const CONVERSIONS = ["png", "webp", "pdf"].map((c) => secteur(c, c.toUpperCase(), `Convertir en ${c.toUpperCase()}`));
const OUTILS = [
  secteur("compress", "COMPRESSER", "Compresser"),
  secteur("cropImage", "ROGNER", "Rogner l'image"),
  secteur("createPDF", "CRÉER PDF", "Créer un PDF", "ImageMagick manquant"),
  secteur("redactImage", "MASQUER", "Masquer la photo"),
];

function etat(champs = {}) {
  return {
    ouverte: true, ouverture: 1, mode: "conversions", pret: true, clavier: false, secteurs: CONVERSIONS,
    survol: null, taille: 4012345, elements: 1, message: null, flou: false, ...champs,
  };
}

const emettre = (page, e) => page.evaluate((x) => __faux.emettre("roue://etat", x), e);

// What is on screen: the wheel, the card, the pill and the hovered petal.
const vue = (page) => page.evaluate(() => {
  const visible = (s) => !document.querySelector(s).hidden && document.querySelector(s).getClientRects().length > 0;
  return {
    roue: visible(".roue"),
    carte: visible(".vide") ? document.querySelector(".vide").textContent : null,
    centre: visible(".roue") && visible(".centre") ? document.querySelector(".centre").textContent : null,
    petit: document.querySelector(".centre").classList.contains("outil"),
    survol: [...document.querySelectorAll(".secteur")].findIndex((g) => g.classList.contains("survol")),
    eclot: [".roue", ".vide"].filter((s) => document.querySelector(s).classList.contains("eclot")),
    flou: document.documentElement.classList.contains("flou"),
  };
});

describe("géométrie", () => {
  test("la table commune du test de secteur, directement et par le survol de l'aperçu", async () => {
    const table = JSON.parse(await readFile(path.join(racine, "tests/donnees/secteurs_roue.json"), "utf8"));
    const page = await ouvrirDemo("");
    const obtenus = await page.evaluate(async (cas) => {
      const { secteurSous } = await import("/roue/geometrie.js");
      return cas.map((c) => secteurSous(c.n, c.x, c.y, { echelle: c.echelle ?? 1 }));
    }, table);
    assert.deepEqual(obtenus, table.map((c) => c.secteur));

    // The preview hovers with the same rule around the window's centre.
    for (const [n, demo] of [[3, "trois"], [6, "conversions"]]) {
      const apercu = await ouvrirDemo(`?demo=${demo}`);
      const cas = table.filter((c) => c.n === n && (c.echelle ?? 1) === 1);
      assert.ok(cas.length >= 3);
      for (const c of cas) {
        await apercu.mouse.move(c.x, c.y);
        assert.equal((await vue(apercu)).survol, c.secteur ?? -1, JSON.stringify(c));
      }
      await apercu.context().close();
    }
    await page.context().close();
  });

  test("pétales de 1 à 8 secteurs : dans l'anneau, symétriques, trois décimales, grand arc pour un seul", async () => {
    const page = await ouvrirDemo("");
    const mesures = await page.evaluate(async () => {
      const { cheminPetale, angleCentre } = await import("/roue/geometrie.js");
      const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
      document.body.append(svg);
      const resultats = [];
      for (let n = 1; n <= 8; n += 1) {
        for (let i = 0; i < n; i += 1) {
          const d = cheminPetale(i, n);
          const p = document.createElementNS("http://www.w3.org/2000/svg", "path");
          p.setAttribute("d", d);
          svg.append(p);
          const longueur = p.getTotalLength();
          let min = Infinity;
          let max = 0;
          const c = angleCentre(i, n);
          // Each sampled point, mirrored about the centre angle, lies on the outline too.
          let ecartMiroir = 0;
          const echantillons = [];
          for (let k = 0; k <= 400; k += 1) {
            const q = p.getPointAtLength((longueur * k) / 400);
            echantillons.push(q);
          }
          for (const q of echantillons) {
            const r = Math.hypot(q.x, q.y);
            min = Math.min(min, r);
            max = Math.max(max, r);
            const a = Math.atan2(-q.y, q.x);
            const miroir = { x: r * Math.cos(2 * c - a), y: -r * Math.sin(2 * c - a) };
            const proche = Math.min(...echantillons.map((s) => Math.hypot(s.x - miroir.x, s.y - miroir.y)));
            ecartMiroir = Math.max(ecartMiroir, proche);
          }
          const arcs = [...d.matchAll(/A([\d.]+) [\d.]+ 0 (\d) (\d)/g)].map((m) => [Number(m[1]), m[2], m[3]]);
          const nombres = d.replace(/A[\d.]+ [\d.]+ 0 \d \d /g, " ").match(/-?\d+(\.\d+)?/g);
          resultats.push({ n, i, min, max, ecartMiroir, arcs, decimales: nombres.every((x) => /^-?\d+\.\d{3}$/.test(x)) });
        }
      }
      return resultats;
    });
    for (const m of mesures) {
      const cas = `n=${m.n} i=${m.i}`;
      // The browser samples arcs through cubic curves (radial error up to 0.027 % of the radius).
      assert.ok(m.min >= 48.64 - 0.02 && m.max <= 119.52 + 0.04, `${cas}: ${m.min}–${m.max}`);
      assert.ok(m.min < 48.7 && m.max > 119.4, `${cas} fills the ring: ${m.min}–${m.max}`);
      assert.ok(m.ecartMiroir < 0.9, `${cas} symmetric: ${m.ecartMiroir}`);
      const drapeau = m.n === 1 ? "1" : "0";
      assert.deepEqual(m.arcs, [[119.52, drapeau, "1"], [48.64, drapeau, "0"]], cas);
      assert.ok(m.decimales, cas);
    }
    await page.context().close();
  });
});

test("textes : taille de la sélection et pilule centrale", async () => {
  const page = await ouvrirDemo("");
  const resultats = await page.evaluate(async () => {
    const { texteTaille, pilule } = await import("/roue/textes.js");
    const base = { mode: "conversions", secteurs: [], survol: null, elements: 1 };
    const tailles = [[4012345, 1], [2100, 1], [182000, 1], [999, 1], [null, 1], [null, 3]].map(
      ([taille, elements]) => texteTaille({ ...base, taille, elements }));
    const s = [
      { id: "png", libelle: "PNG", nom: "Convertir en PNG", manque: null },
      { id: "pdf", libelle: "PDF", nom: "Convertir en PDF", manque: "LibreOffice manquant" },
    ];
    const pilules = [
      pilule({ ...base, taille: 10, secteurs: s, survol: 0 }),
      pilule({ ...base, taille: 10, secteurs: s, survol: 1 }),
      pilule({ ...base, mode: "outils", taille: 10, secteurs: [{ id: "compress", libelle: "COMPRESSER", nom: "Compresser", manque: null }], survol: 0 }),
      pilule({ ...base, taille: 2100, secteurs: s, survol: 5 }),
    ];
    return { tailles, pilules };
  });
  assert.deepEqual(resultats.tailles, ["4 Mo", "2,1 Ko", "182 Ko", "999 o", "Dossier", "3 éléments"]);
  assert.deepEqual(resultats.pilules, [
    { texte: "PNG", outil: false },
    { texte: "LibreOffice manquant", outil: true },
    { texte: "Compresser", outil: true },
    { texte: "2,1 Ko", outil: false },
  ]);
  await page.context().close();
});

describe("suites d'états", () => {
  test("en attente rien n'est montré ; l'éclosion une fois par ouverture, sur la carte quand la roue est vide", async () => {
    const page = await ouvrirRoue();
    await emettre(page, etat({ pret: false, secteurs: [] }));
    assert.deepEqual(await vue(page), { roue: false, carte: null, centre: null, petit: false, survol: -1, eclot: [], flou: false });

    await emettre(page, etat({ flou: true }));
    assert.deepEqual(await vue(page), { roue: true, carte: null, centre: "4 Mo", petit: false, survol: -1, eclot: [".roue"], flou: true });
    await page.evaluate(() => document.querySelector(".roue").classList.remove("eclot"));
    await emettre(page, etat({ survol: 0 }));
    assert.deepEqual(await vue(page), { roue: true, carte: null, centre: "PNG", petit: false, survol: 0, eclot: [], flou: false });

    // Closed: everything hidden; the next opening replays the animation.
    await emettre(page, etat({ ouverte: false }));
    assert.equal((await vue(page)).roue, false);
    await emettre(page, etat({ ouverture: 2, mode: "outils", secteurs: [], message: "Aucun outil pour ce format." }));
    assert.deepEqual(await vue(page), { roue: false, carte: "Aucun outil pour ce format.", centre: null, petit: false, survol: -1, eclot: [".vide"], flou: false });
    await page.context().close();
  });

  test("la roue mise en page au chargement ne laisse rien : la première ouverture comme sans elle", async () => {
    // The page's later timers counted once run: the home wheel is laid out a quarter of a second
    // after load, then put away.
    const page = await ouvrirRoue({
      avant: () => {
        const lancer = window.setTimeout;
        window.minuteriesFaites = 0;
        window.setTimeout = (rappel, delai, ...args) =>
          lancer(delai >= 100 ? () => { rappel(...args); window.minuteriesFaites++; } : rappel, delai, ...args);
      },
    });
    await page.waitForFunction(() => window.minuteriesFaites > 0);
    const reste = () => page.evaluate(() => ({
      secteurs: document.querySelectorAll(".secteur").length,
      roue: [document.querySelector(".roue").hidden, document.querySelector(".roue").className,
        document.querySelector(".roue").getAttribute("aria-label")],
      centre: [document.querySelector(".centre").textContent, document.querySelector(".centre").className,
        document.querySelector(".centre").getAttribute("style")],
      carte: [document.querySelector(".vide").hidden, document.querySelector(".vide").textContent],
    }));
    assert.deepEqual(await reste(), {
      secteurs: 0, roue: [true, "roue", null], centre: ["", "centre", null], carte: [true, ""],
    });
    // The first opening plays its animation and draws its own sectors, in their type.
    await emettre(page, etat());
    assert.deepEqual(await vue(page), { roue: true, carte: null, centre: "4 Mo", petit: false, survol: -1, eclot: [".roue"], flou: false });
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll(".libelle")].map((t) => t.textContent)), ["PNG", "WEBP", "PDF"]);
    assert.equal(await page.evaluate(() => document.querySelector(".roue").classList.contains("outil")), false);
    await page.context().close();
  });

  test("le fond flouté couvre la fenêtre sous le verre ; sans flou ou sans compositeur, le disque neutre", async () => {
    const page = await ouvrirRoue();
    const lire = () => page.evaluate(() => {
      const fond = document.querySelector(".fond");
      const pixels = fond.width === 2 ? [...fond.getContext("2d").getImageData(0, 0, 2, 2).data] : [];
      const r = fond.getBoundingClientRect();
      return { montre: getComputedStyle(fond).display !== "none", taille: [fond.width, fond.height], boite: [r.width, r.height], pixels };
    });
    // Red, green, blue, white; a picture of the wrong length is left aside.
    await page.evaluate(() => __faux.emettre("roue://fond", { largeur: 2, hauteur: 2, rvb: btoa("\xff\0\0\0\xff\0\0\0\xff\xff\xff\xff") }));
    await page.evaluate(() => __faux.emettre("roue://fond", { largeur: 3, hauteur: 2, rvb: btoa("\0\0\0") }));
    await emettre(page, etat({ flou: true }));
    const rgba = [255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255];
    assert.deepEqual(await lire(), { montre: true, taille: [2, 2], boite: [300, 300], pixels: rgba });
    // The page paints the whole window, never clipped: the program cuts the window itself.
    const clip = () => page.evaluate(() => getComputedStyle(document.body).clipPath);
    assert.equal(await clip(), "none");
    await page.evaluate(() => document.documentElement.classList.add("opaque"));
    assert.equal((await lire()).montre, false);
    assert.equal(await clip(), "none");
    await page.evaluate(() => document.documentElement.classList.remove("opaque"));
    await emettre(page, etat({ flou: false }));
    assert.equal((await lire()).montre, false);
    await page.context().close();
  });

  test("les pétales restent les mêmes nœuds quand seul le survol change ; la roue d'outils", async () => {
    const page = await ouvrirRoue();
    await emettre(page, etat({ mode: "outils", secteurs: OUTILS, taille: null, elements: 3 }));
    await page.evaluate(() => { globalThis.__petales = [...document.querySelectorAll(".secteur")]; });
    assert.equal((await vue(page)).centre, "3 éléments");
    for (const [survol, centre] of [[1, "Rogner l'image"], [2, "ImageMagick manquant"], [null, "3 éléments"]]) {
      await emettre(page, etat({ mode: "outils", secteurs: OUTILS, taille: null, elements: 3, survol }));
      const v = await vue(page);
      assert.equal(v.centre, centre);
      assert.equal(v.petit, survol !== null);
      assert.ok(await page.evaluate(() => [...document.querySelectorAll(".secteur")].every((g, i) => g === __petales[i])));
    }
    const dessin = await page.evaluate(() => ({
      nom: document.querySelector(".roue").getAttribute("aria-label"),
      secteurs: [...document.querySelectorAll(".secteur")].map((g) => [
        g.getAttribute("aria-label"), g.dataset.id, g.classList.contains("grise"), g.querySelectorAll("svg.icone").length,
        g.querySelector("text").textContent]),
    }));
    assert.deepEqual(dessin, {
      nom: "Choisir un outil",
      secteurs: [
        ["Compresser", "compress", false, 1, "COMPRESSER"],
        ["Rogner l'image", "cropImage", false, 1, "ROGNER"],
        ["Créer un PDF, ImageMagick manquant", "createPDF", true, 1, "CRÉER PDF"],
        ["Masquer la photo", "redactImage", false, 1, "MASQUER"],
      ],
    });
    // A change of markings rebuilds them; conversions carry no icon.
    await emettre(page, etat());
    assert.ok(await page.evaluate(() => document.querySelector(".secteur") !== __petales[0]));
    assert.equal(await page.evaluate(() => document.querySelectorAll("svg.icone").length), 0);
    assert.equal(await page.evaluate(() => document.querySelector(".roue").getAttribute("aria-label")), "Choisir un format");
    await page.context().close();
  });

  test("chaque libellé tient dans son pétale, un mot long en plus petit, les autres à leur taille", async () => {
    const page = await ouvrirRoue();
    const outilsPdf = [
      secteur("compress", "COMPRESSER", "Compresser"),
      secteur("removeMetadata", "MÉTADONNÉES", "Métadonnées"),
      secteur("organizePDF", "ORGANISER", "Organiser le PDF"),
      secteur("splitPDF", "DIVISER", "Diviser le PDF"),
    ];
    const cas = [
      ["outils", outilsPdf],
      ["outils", outilsPdf.slice(0, 2)],
      ["outils", [...outilsPdf, ...OUTILS]],
      ["conversions", ["docx", "pages", "pptx", "xlsx", "jpg", "png", "epub", "txt"].map((c) => secteur(c, c.toUpperCase(), c))],
      ["conversions", CONVERSIONS],
    ];
    for (const [mode, secteurs] of cas) {
      await emettre(page, etat({ mode, secteurs }));
      const libelles = await page.evaluate(() => [...document.querySelectorAll(".secteur")].map((g) => {
        const b = g.querySelector("text").getBBox();
        const petale = g.querySelector(".petale");
        const y = b.y + b.height / 2;
        const dedans = [b.x, b.x + b.width].every((x) => [y - b.height / 4, y + b.height / 4].every((yy) => petale.isPointInFill(new DOMPoint(x, yy))));
        return { texte: g.querySelector("text").textContent, dedans, taille: parseFloat(getComputedStyle(g.querySelector("text")).fontSize) };
      }));
      for (const l of libelles) assert.ok(l.dedans, `${l.texte} déborde de son pétale (${secteurs.length} secteurs)`);
      if (secteurs === outilsPdf) {
        const taille = Object.fromEntries(libelles.map((l) => [l.texte, l.taille]));
        assert.ok(taille["MÉTADONNÉES"] < 8.5 && taille["MÉTADONNÉES"] >= 6, JSON.stringify(taille));
        assert.equal(taille.DIVISER, 8.5);
      }
      if (secteurs === CONVERSIONS) assert.ok(libelles.every((l) => l.taille === 14), JSON.stringify(libelles));
    }
    await page.context().close();
  });

  test("la pilule ne coupe un mot qu'entre deux mots ; un mot trop long y tient en plus petit", async () => {
    const page = await ouvrirRoue();
    const noms = ["Compresser", "Supprimer les métadonnées", "Métadonnées", "Redimensionner", "Aucune conversion pour ce format"];
    for (const nom of noms) {
      await emettre(page, etat({ mode: "outils", secteurs: [secteur("compress", "COMPRESSER", nom)], survol: 0 }));
      const lu = await page.evaluate(() => {
        const c = document.querySelector(".centre");
        const texte = c.firstChild;
        const mots = [];
        for (const m of texte.data.matchAll(/\S+/g)) {
          const r = document.createRange();
          r.setStart(texte, m.index);
          r.setEnd(texte, m.index + m[0].length);
          // One line box per word: no word broken across lines.
          mots.push(new Set([...r.getClientRects()].map((x) => Math.round(x.top))).size);
        }
        return { texte: texte.data, mots, deborde: c.scrollWidth > c.clientWidth, taille: parseFloat(getComputedStyle(c).fontSize) };
      });
      assert.equal(lu.texte, nom);
      assert.ok(lu.mots.every((n) => n === 1), `${nom} : ${lu.mots}`);
      assert.equal(lu.deborde, false, nom);
      assert.ok(lu.taille >= 6, nom);
    }
    // The type goes back to its size for a short name.
    await emettre(page, etat({ mode: "outils", secteurs: [secteur("compress", "COMPRESSER", "Rogner")], survol: 0 }));
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector(".centre")).fontSize), "8.5px");
    await page.context().close();
  });

  test("la taille de la carte est annoncée une fois par taille et par ouverture", async () => {
    const page = await ouvrirRoue();
    const vide = (champs) => etat({ mode: "outils", secteurs: [], message: "Aucun outil pour ce format.", flou: true, ...champs });
    await emettre(page, vide());
    await emettre(page, vide());
    await emettre(page, vide({ message: "Aucun outil pour ce format. Maj pour convertir, Ctrl pour les actions." }));
    await emettre(page, vide({ ouverture: 2, message: "Aucun outil pour ce format. Maj pour convertir, Ctrl pour les actions." }));
    const tailles = (await appels(page, "taille_carte_roue")).map((a) => a.args);
    assert.equal(tailles.length, 3);
    assert.equal(tailles[0].largeur, 245);
    assert.ok(tailles[1].hauteur > tailles[0].hauteur);
    assert.deepEqual(tailles[2], tailles[1]);
    await page.context().close();
  });

  test("le tic : à chaque changement de survol, secteurs grisés compris, jamais sans le son", async () => {
    const page = await ouvrirRoue();
    const tics = () => page.evaluate(() => __audio.filter((e) => e[0] === "osc" && e[1] === "start").length / 2);
    const grise = [...CONVERSIONS.slice(0, 2), secteur("pdf", "PDF", "Convertir en PDF", "LibreOffice manquant")];
    // The context is made once the opening's frames are drawn, never while its state is drawn
    // (a new context does not play at once): no tick for a first state that hovers.
    const pendant = await page.evaluate((x) => {
      __faux.emettre("roue://etat", x);
      return __audio.length;
    }, etat({ secteurs: grise, survol: 0 }));
    assert.equal(pendant, 0);
    await page.waitForFunction(() => __audio.some((e) => e[0] === "contexte"));
    for (const survol of [null, 0, 0, 1, 2, null, 2]) await emettre(page, etat({ secteurs: grise, survol }));
    assert.equal(await tics(), 4);
    const journal = await page.evaluate(() => __audio);
    assert.deepEqual(journal.filter((e) => e[0] === "contexte"), [["contexte", "cree", "interactive"]]);
    // One tick: the envelope and both glides at the context's time.
    const premier = journal.slice(journal.findIndex((e) => e[1] === "gain cree"));
    const rampes = premier.filter((e) => ["valeur", "rampe"].includes(e[1])).slice(0, 9);
    const arrondi = (v) => Math.round(v * 1e6) / 1e6;
    assert.deepEqual(rampes.map(([n, k, v, t]) => [n, k, arrondi(v), arrondi(t)]), [
      ["gain0", "valeur", 0.0001, 2], ["gain0", "rampe", 0.09, 2.004], ["gain0", "rampe", 0.0001, 2.06],
      ["frequence", "valeur", 1760, 2], ["frequence", "rampe", 1619.2, 2.06], ["gain1", "valeur", 1, 2],
      ["frequence", "valeur", 2640, 2], ["frequence", "rampe", 2428.8, 2.06], ["gain2", "valeur", 0.35, 2],
    ]);
    assert.deepEqual(premier.filter((e) => e[0] === "osc" && e[1] !== "connecte").slice(0, 4),
      [["osc", "start", 2], ["osc", "stop", 2.07], ["osc", "start", 2], ["osc", "stop", 2.07]]);

    await page.evaluate(() => __faux.emettre("vireol://reglages", { son: false, theme: "x" }));
    for (const survol of [0, 1]) await emettre(page, etat({ secteurs: grise, survol }));
    assert.equal(await tics(), 4);
    await page.evaluate(() => __faux.emettre("vireol://reglages", { raccourci: "x" }));
    await emettre(page, etat({ secteurs: grise, survol: 2 }));
    assert.equal(await tics(), 4);
    await page.evaluate(() => __faux.emettre("vireol://reglages", { son: true }));
    await emettre(page, etat({ secteurs: grise, survol: 0 }));
    assert.equal(await tics(), 5);
    await page.context().close();
  });
});

describe("apparence", () => {
  test("variables des deux thèmes et du flou", async () => {
    const lire = (page) => page.evaluate(() => ["--verre", "--texte", "--accent", "--carte", "--grise"].map(
      (n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim()));
    const cas = [
      ["light", "", ["#d0d6d9e6", "#000", "#ff5200", "#ffffff", "#00000052"]],
      ["light", "&flou", ["#dee3e585", "#000", "#ff5200", "#ffffffb3", "#00000052"]],
      ["dark", "", ["#282b2edb", "#f4f5f5", "#ff5200", "#2c2f32", "#ffffff52"]],
      ["dark", "&flou", ["#24272a8c", "#f4f5f5", "#ff5200", "#2c2f32b8", "#ffffff52"]],
    ];
    for (const [schema, flou, attendu] of cas) {
      const page = await ouvrirDemo(`?demo=outils${flou}`, { schema });
      assert.deepEqual(await lire(page), attendu, `${schema}${flou}`);
      await page.context().close();
    }
  });

  test("l'éclosion devient un fondu quand on réduit les animations", async () => {
    for (const [mouvement, attendu] of [["no-preference", ["eclore", "0.2s"]], ["reduce", ["apparaitre", "0.12s"]]]) {
      const page = await ouvrirDemo("?demo=outils", { mouvement });
      const anim = await page.evaluate(() => {
        const s = getComputedStyle(document.querySelector(".roue"));
        return [s.animationName, s.animationDuration];
      });
      assert.deepEqual(anim, attendu);
      await page.context().close();
    }
  });

  // The window comes on screen with the first frame of its opening, which a loaded machine may
  // keep there for tenths of a second: that frame already shows the wheel (or the card), never
  // an empty disc. The page's clock is stopped, so the bloom stays at its first frame.
  test("la première image d'une éclosion montre déjà la roue ou la carte", async () => {
    const carte = etat({ ouverture: 2, mode: "outils", secteurs: [], message: "Aucun outil pour ce format." });
    for (const [mouvement, opacite, echelle] of [["no-preference", 0.6, 0.75], ["reduce", 0.5, 1]]) {
      const page = await ouvrirRoue({ mouvement });
      await figerAnimations(page);
      for (const [e, selecteur] of [[etat(), ".roue"], [carte, ".vide"]]) {
        const premiere = await page.evaluate(([x, s]) => {
          __faux.emettre("roue://etat", x);
          const style = getComputedStyle(document.querySelector(s));
          return { opacite: Number(style.opacity), echelle: style.transform === "none" ? 1 : new DOMMatrix(style.transform).a };
        }, [e, selecteur]);
        assert.ok(premiere.opacite >= opacite && premiere.echelle >= echelle, `${mouvement} ${selecteur} : ${JSON.stringify(premiere)}`);
      }
      await page.context().close();
    }
  });

  test("captures de l'aperçu", async () => {
    const dossier = dossierCaptures();
    const { mkdir } = await import("node:fs/promises");
    await mkdir(dossier, { recursive: true });
    for (const [schema, requete, nom] of [
      ["light", "?demo=outils&survol=2", "roue-outils-clair"], ["dark", "?demo=conversions&survol=1", "roue-conversions-sombre"],
      ["light", "?demo=grise&survol=0&flou", "roue-grise-flou"], ["dark", "?demo=vide", "roue-vide-sombre"],
      ["light", "?demo=accueil", "roue-accueil-clair"],
    ]) {
      const page = await ouvrirDemo(requete, { schema, mouvement: "reduce" });
      await attendreImmobile(page);
      await page.screenshot({ path: path.join(dossier, `${nom}.png`), omitBackground: true });
      assert.deepEqual(page.erreurs, []);
      await page.context().close();
    }
  });
});
