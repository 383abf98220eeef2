// Audio tool windows: the bleep and channel graphs rendered offline, and trimAudio, redactAudio,
// audioChannels, normalizeAudio and audioToVideo under a real pointer and keys, with their options.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { describe, test } from "node:test";
import {
  appels, attendreAppels, bancAbsent, demarrerBanc, dossierCaptures, environnement, mesurerSon, nouvellePage,
} from "./aide.mjs";

const env = environnement({ medias: true });
const medias = new Proxy({}, { get: (_, nom) => env.medias[nom] });

// The peaks are the file's own, measured in Node as the core does, unless `reponses` gives them.
async function ouvrirVue(id, fichier, {
  reponses = {}, taille = [400, 400], schema = "light", node = mesurerSon,
  parNode = "pics_audio" in reponses ? [] : ["pics_audio"], avant, pret = true,
} = {}) {
  const page = await nouvellePage(env.navigateur, {
    schema,
    mouvement: "reduce",
    node,
    pont: {
      fichiers: env.fichiers,
      parNode,
      reponses: {
        etat_outil: { ok: { id, fichiers: [fichier], mica: false } },
        infos: { ok: { taille: 1, duree: 4 } },
        ...reponses,
      },
    },
  });
  await page.setViewportSize({ width: taille[0], height: taille[1] });
  if (avant) await page.addInitScript(avant);
  await page.goto(`${env.serveur.url}/outil.html`);
  if (pret) await page.waitForSelector("[data-pret=oui]");
  return page;
}

async function capture(page, nom) {
  const dossier = dossierCaptures();
  await mkdir(dossier, { recursive: true });
  await page.screenshot({ path: path.join(dossier, `${nom}.png`) });
}

// Drags a beep over the second quarter of redactAudio's beep track.
async function tracerBip(page) {
  const piste = await page.locator(".h-piste-bips").boundingBox();
  const y = piste.y + piste.height / 2;
  await page.mouse.move(piste.x + piste.width / 4, y);
  await page.mouse.down();
  await page.mouse.move(piste.x + piste.width / 2, y, { steps: 5 });
  await page.mouse.up();
}

const options = async (page) => {
  await page.locator(".ui-bouton-principal").click();
  await attendreAppels(page, "executer_outil");
  return (await appels(page, "executer_outil")).at(-1).args.options;
};

describe("graphes rendus hors ligne", () => {
  test("bips : le son hors des plages, la tonalité à 1000 Hz dedans ; départ au milieu d'une plage", async () => {
    const page = await ouvrirVue("redactAudio", medias.silence);
    const r = await page.evaluate(async () => {
      const { grapheBips } = await import("/redactAudio/vue.js");
      const taux = 48000;
      const rendre = async (debut) => {
        const ctx = new OfflineAudioContext(2, taux * (1 - debut), taux);
        const tampon = ctx.createBuffer(2, taux, taux);
        for (let c = 0; c < 2; c += 1) {
          const d = tampon.getChannelData(c);
          for (let i = 0; i < taux; i += 1) d[i] = 0.25 * Math.sin((2 * Math.PI * 220 * i) / taux);
        }
        const source = ctx.createBufferSource();
        source.buffer = tampon;
        grapheBips(ctx, source, debut, { plages: [{ debut: 0.2, fin: 0.4 }, { debut: 0.6, fin: 0.7 }] }).connect(ctx.destination);
        source.start(0, debut);
        const sortie = await ctx.startRendering();
        return { sortie, entree: tampon };
      };
      // Measures of the file's span [a, b) in a render that started at `debut`.
      const mesure = ({ sortie, entree }, debut, a, b, c = 0) => {
        const o = sortie.getChannelData(c);
        const e = entree.getChannelData(c);
        const i0 = Math.round((a - debut) * taux) + 48;
        const i1 = Math.round((b - debut) * taux) - 48;
        let ecart = 0;
        let carre = 0;
        let passages = 0;
        for (let i = i0; i < i1; i += 1) {
          ecart = Math.max(ecart, Math.abs(o[i] - e[i + Math.round(debut * taux)]));
          carre += o[i] * o[i];
          if (i > i0 && (o[i - 1] < 0) !== (o[i] < 0)) passages += 1;
        }
        return { ecart, rms: Math.sqrt(carre / (i1 - i0)), parSeconde: passages / ((i1 - i0) / taux) };
      };
      const depuis0 = await rendre(0);
      const depuis03 = await rendre(0.3);
      const depuis05 = await rendre(0.5);
      return {
        avant: mesure(depuis0, 0, 0, 0.2), dedans: mesure(depuis0, 0, 0.2, 0.4), dedansDroite: mesure(depuis0, 0, 0.2, 0.4, 1),
        entre: mesure(depuis0, 0, 0.4, 0.6), second: mesure(depuis0, 0, 0.6, 0.7), apres: mesure(depuis0, 0, 0.7, 1),
        enCours: mesure(depuis03, 0.3, 0.3, 0.4), suite: mesure(depuis03, 0.3, 0.4, 0.6),
        passe: mesure(depuis05, 0.5, 0.5, 0.6), dernier: mesure(depuis05, 0.5, 0.6, 0.7),
      };
    });
    for (const k of ["avant", "entre", "apres", "suite", "passe"]) assert.ok(r[k].ecart < 1e-5, `${k}: ${JSON.stringify(r[k])}`);
    for (const k of ["dedans", "dedansDroite", "second", "enCours", "dernier"]) {
      assert.ok(Math.abs(r[k].rms - 0.3536) < 0.005, `${k}: ${JSON.stringify(r[k])}`);
      assert.ok(Math.abs(r[k].parSeconde - 2000) < 60, `${k}: ${JSON.stringify(r[k])}`);
    }
    await page.context().close();
  });

  test("canaux : chaque gain seul, sortie mono et stéréo, source mono, gain changé en cours", async () => {
    const page = await ouvrirVue("audioChannels", medias.stereo);
    const r = await page.evaluate(async () => {
      const { grapheCanaux } = await import("/audioChannels/vue.js");
      const taux = 8000;
      const rendre = async (valeurs, parametres, changement) => {
        const ctx = new OfflineAudioContext(2, taux, taux);
        const tampon = ctx.createBuffer(valeurs.length, taux, taux);
        valeurs.forEach((v, c) => tampon.getChannelData(c).fill(v));
        const source = ctx.createBufferSource();
        source.buffer = tampon;
        const noeud = grapheCanaux(ctx, source, 0, { canaux: valeurs.length, ...parametres });
        noeud.connect(ctx.destination);
        source.start(0);
        if (changement) {
          ctx.suspend(0.5).then(() => {
            noeud.gauche.gain.value = changement;
            ctx.resume();
          });
        }
        const s = await ctx.startRendering();
        const lire = (c, t) => Math.round(s.getChannelData(c)[Math.floor(t * taux)] * 1e4) / 1e4;
        return [lire(0, 0.25), lire(1, 0.25), lire(0, 0.75), lire(1, 0.75)];
      };
      const base = { sortie: "stereo", gauche: 0.5, droite: 1 };
      return {
        gauche: await rendre([0.6, 0.2], { ...base, ecoute: "canal-0" }),
        droite: await rendre([0.6, 0.2], { ...base, ecoute: "canal-1" }),
        mono: await rendre([0.6, 0.2], { ...base, sortie: "mono", ecoute: "sortie" }),
        stereo: await rendre([0.6, 0.2], { ...base, ecoute: "sortie" }),
        sourceMono: await rendre([0.6], { ...base, ecoute: "sortie" }),
        change: await rendre([0.6, 0.2], { ...base, ecoute: "sortie" }, 2),
      };
    });
    assert.deepEqual(r, {
      gauche: [0.3, 0.3, 0.3, 0.3],
      droite: [0.2, 0.2, 0.2, 0.2],
      mono: [0.25, 0.25, 0.25, 0.25],
      stereo: [0.3, 0.2, 0.3, 0.2],
      sourceMono: [0.3, 0.6, 0.3, 0.6],
      change: [0.3, 0.2, 1.2, 0.2],
    });
    await page.context().close();
  });
});

// The waveform's picture and the times written share one scale: the columns where the tone of
// `ton` (0.5 s to 3.5 s of 4 s) starts and ends, found in the canvas's pixels, give those times
// within a bar of the picture (4 pixels) and a pixel.
async function transitions(page) {
  return page.evaluate(() => {
    const c = document.querySelector(".ui-onde-canevas");
    const r = c.getBoundingClientRect();
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    const hautes = [];
    for (let x = 0; x < c.width; x += 1) {
      let n = 0;
      for (let y = 0; y < c.height; y += 1) if (d[(y * c.width + x) * 4 + 3] > 127) n += 1;
      if (n > c.height / 4) hautes.push(x);
    }
    const echelle = c.width / r.width;
    return {
      gauche: r.left, droite: r.right, y: r.top + r.height / 2,
      debut: r.left + hautes[0] / echelle, fin: r.left + (hautes.at(-1) + 1) / echelle,
      tolerance: (5 / r.width) * 4,
    };
  });
}

describe("une échelle par fenêtre", () => {
  test("biper : la plage tracée sur les bords du son, les repères, l'étiquette et la tête sur l'onde", async () => {
    const page = await ouvrirVue("redactAudio", medias.ton);
    const o = await transitions(page);
    const bords = (s) => page.evaluate((sel) => [...document.querySelectorAll(sel)].map((e) => {
      const r = e.getBoundingClientRect();
      return [r.left, r.right];
    }), s);
    // The beep track, the waveform's zone and the labels under it span the canvas's columns.
    for (const s of [".h-piste-bips", ".ui-piste-zone"]) {
      const [[g, d]] = await bords(s);
      assert.ok(Math.abs(g - o.gauche) < 1 && Math.abs(d - o.droite) < 1, `${s} : ${g}–${d} / ${o.gauche}–${o.droite}`);
    }
    const [[g0], [, d1]] = await bords(".h-zone-onde .h-entete span");
    assert.ok(Math.abs(g0 - o.gauche) < 1 && Math.abs(d1 - o.droite) < 1, `${g0}–${d1}`);

    const piste = await page.locator(".h-piste-bips").boundingBox();
    const y = piste.y + piste.height / 2;
    await page.mouse.move(o.debut, y);
    await page.mouse.down();
    await page.mouse.move(o.fin, y, { steps: 6 });
    await page.mouse.up();
    const [p] = (await options(page)).plages;
    assert.ok(Math.abs(p.debut - 0.5) <= o.tolerance && Math.abs(p.fin - 3.5) <= o.tolerance,
      `${JSON.stringify(p)} ± ${o.tolerance}`);
    await page.context().close();
  });

  test("couper : les bords tirés par leurs poignées sur les bords du son", async () => {
    const page = await ouvrirVue("trimAudio", medias.ton, { taille: [400, 336] });
    await page.waitForSelector(".ui-onde[data-pret=oui]");
    const o = await transitions(page);
    // Each handle is held off its centre, its bound brought onto the tone's edge.
    for (const [cote, cible] of [["debut", o.debut], ["fin", o.fin]]) {
      const poignee = await page.locator(`.ui-piste-poignee.${cote}`).boundingBox();
      const bord = cote === "debut" ? poignee.x + poignee.width : poignee.x;
      const prise = poignee.x + poignee.width * 0.3;
      await page.mouse.move(prise, o.y);
      await page.mouse.down();
      await page.mouse.move(prise + (cible - bord), o.y, { steps: 6 });
      await page.mouse.up();
    }
    const p = await options(page);
    assert.ok(Math.abs(p.debut - 0.5) <= o.tolerance && Math.abs(p.fin - 3.5) <= o.tolerance,
      `${JSON.stringify(p)} ± ${o.tolerance}`);
    await page.context().close();
  });
});

describe("couper le son", () => {
  test("champs, silences et options sur un fichier de 4 s", async () => {
    // The span of sound is the core's (the page decodes nothing of the file).
    const page = await ouvrirVue("trimAudio", medias.silence, {
      taille: [400, 336], reponses: { bornes_son: { ok: { debut: 1.5, fin: 4 } } },
    });
    const debut = page.locator(".h-champ-temps").nth(0);
    const fin = page.locator(".h-champ-temps").nth(1);
    assert.equal(await page.locator(".h-selection").textContent(), "0:04.00 sélectionnées");
    await fin.fill("1:05");
    await fin.press("Enter");
    await fin.blur();
    assert.equal(await fin.inputValue(), "0:04.00");
    await fin.fill("2");
    await fin.press("Enter");
    await debut.fill("3");
    await debut.press("Enter");
    await debut.blur();
    assert.deepEqual([await debut.inputValue(), await fin.inputValue()], ["0:01.95", "0:02.00"]);
    assert.equal(await page.locator(".h-selection").textContent(), "0:00.05 sélectionnées");
    await debut.fill("1:x");
    assert.equal(await debut.getAttribute("aria-invalid"), "true");
    await debut.press("Enter");
    assert.equal(await debut.inputValue(), "0:01.95");
    assert.equal(await debut.getAttribute("aria-invalid"), null);

    // Silences: the whole file narrows to the sound, starting near 1.5 s; unticking restores.
    await debut.fill("0");
    await debut.press("Enter");
    await fin.fill("4");
    await fin.press("Enter");
    await page.getByText("Retirer les silences au début et à la fin").click();
    await page.waitForFunction(() => document.querySelector(".h-selection").textContent !== "0:04.00 sélectionnées");
    const coche = await options(page);
    assert.ok(Math.abs(coche.debut - 1.5) < 0.01 && Math.abs(coche.fin - 4) < 0.01 && coche.silences === true, JSON.stringify(coche));
    await page.evaluate(() => document.querySelector(".ui-erreur").hidden || null);
    await page.evaluate(() => __faux.rejeter(__faux.appels.findLastIndex((a) => a.commande === "executer_outil"), "non"));
    await page.getByText("Retirer les silences au début et à la fin").click();
    const decoche = await options(page);
    assert.ok(decoche.debut === 0 && Math.abs(decoche.fin - 4) < 0.001 && decoche.silences === false, JSON.stringify(decoche));
    await capture(page, "trimAudio-clair");
    assert.deepEqual(page.erreurs, []);
    await page.context().close();
  });

  test("un fichier que la page ne lit pas : la durée d'infos, sans écoute ; illisible, la raison et pas de lancement", async () => {
    const page = await ouvrirVue("trimAudio", medias.wma, {
      taille: [400, 336], reponses: { infos: { ok: { taille: 1, duree: 2 } }, bornes_son: { ok: { debut: 0.5, fin: 1.5 } } },
    });
    assert.equal(await page.getByText("Aperçu indisponible pour ce fichier. Le traitement reste possible.").count(), 1);
    assert.equal(await page.getByRole("button", { name: "Écouter la plage" }).isDisabled(), true);
    const fin = page.locator(".h-champ-temps").nth(1);
    await fin.fill("1");
    await fin.press("Enter");
    assert.deepEqual(await options(page), { debut: 0, fin: 1, silences: false });
    await page.evaluate(() => __faux.rejeter(__faux.appels.findLastIndex((a) => a.commande === "executer_outil"), "non"));
    await page.getByText("Retirer les silences au début et à la fin").click();
    await page.waitForFunction(() => document.querySelector(".h-selection").textContent === "0:00.50 sélectionnées");
    await page.context().close();

    // Read by neither the page nor the core: the reason, naming the file, and nothing to run.
    const sans = await ouvrirVue("trimAudio", medias.wma, {
      taille: [400, 336], reponses: { infos: { rejet: { type: "echec", message: "FFprobe a échoué (code 1) : Invalid data" } } },
    });
    assert.equal(await sans.getByRole("alert").textContent(), "Impossible de lire son.wma : FFprobe a échoué (code 1) : Invalid data");
    assert.equal(await sans.locator(".h-champ-temps").nth(0).isDisabled(), true);
    assert.equal(await sans.locator(".ui-bouton-principal").isDisabled(), true);
    await sans.context().close();
  });
});

describe("la mémoire d'une fenêtre ne suit pas la longueur du son", () => {
  const fenetres = [
    ["trimAudio", "Écouter la plage"],
    ["normalizeAudio", "Lire"],
    ["redactAudio", "Original"],
    ["audioChannels", "Écouter la sortie"],
  ];
  // Counts the page's decodes and its downloads of a fixture (a media element's streaming is neither).
  const compterDecodages = () => {
    window.__decodages = 0;
    window.__telechargements = 0;
    const decoder = BaseAudioContext.prototype.decodeAudioData;
    BaseAudioContext.prototype.decodeAudioData = function (...a) {
      window.__decodages += 1;
      return decoder.apply(this, a);
    };
    const telecharger = window.fetch;
    window.fetch = (adresse, ...a) => {
      if (String(adresse?.url ?? adresse).includes("/fixtures/")) window.__telechargements += 1;
      return telecharger(adresse, ...a);
    };
  };

  test("ondes du cœur, écoute lue en flux : rien du fichier n'est décodé dans la page", async () => {
    for (const [id, ecouter] of fenetres) {
      const page = await ouvrirVue(id, medias.silence, {
        reponses: { infos: { ok: { taille: 1, duree: 4, canaux: 1 } }, pics_audio: { ok: Array(400).fill(0.5) } },
        avant: compterDecodages,
      });
      const bouton = page.getByRole("button", { name: ecouter, exact: true });
      await page.waitForFunction((nom) => [...document.querySelectorAll("button")]
        .some((b) => b.textContent.trim() === nom || b.getAttribute("aria-label") === nom ? !b.disabled : false), ecouter);
      await bouton.click();
      await bouton.click();
      assert.equal(await page.evaluate(() => window.__decodages), 0, id);
      assert.deepEqual(page.erreurs, [], id);
      await page.context().close();
    }
  });

  test("une mesure que le cœur refuse : son refus, nommant le fichier, rien à lancer, et la page ne décode rien", async () => {
    const cas = [
      [{ infos: { rejet: { type: "echec", message: "FFprobe a échoué (code 1) : Invalid data" } } },
        "Impossible de lire voix.wav : FFprobe a échoué (code 1) : Invalid data"],
      [{ pics_audio: { rejet: { type: "echec", message: "FFmpeg a échoué (code 1) : Invalid data found" } } },
        "Impossible de lire voix.wav : FFmpeg a échoué (code 1) : Invalid data found"],
      [{ infos: { ok: { taille: 1, duree: null, canaux: 1 } }, pics_audio: { ok: Array(400).fill(0.5) } },
        "Impossible de lire voix.wav : durée inconnue"],
    ];
    // Every window and case is read before the verdict, so that one failure shows them all.
    const lancables = [];
    // The visualiser has no player: it takes part here only.
    for (const id of [...fenetres.map(([f]) => f), "audioToVideo"]) {
      for (const [reponses, attendu] of cas) {
        const page = await ouvrirVue(id, medias.silence, {
          reponses: { infos: { ok: { taille: 1, duree: 4, canaux: 1 } }, ...reponses }, avant: compterDecodages,
        });
        // Read once the window is ready, without waiting: the refusal is there by then.
        assert.deepEqual(await page.evaluate(() => [window.__decodages, window.__telechargements]), [0, 0], id);
        assert.deepEqual(await page.getByRole("alert").allTextContents(), [attendu], id);
        // A job on a file the core refused cannot be started, even once a beep is drawn.
        if (id === "redactAudio") {
          await tracerBip(page);
        }
        if (!await page.locator(".ui-bouton-principal").isDisabled()) lancables.push(`${id} : ${attendu}`);
        assert.deepEqual(page.erreurs, [], id);
        await page.context().close();
      }
    }
    assert.deepEqual(lancables, []);
  });
});

describe("la longueur lue par le cœur, de bout en bout par le banc", () => {
  test("un MP3 sans en-tête Xing : « Appliquer » sans rien toucher demande toute la longueur décodée", { skip: bancAbsent }, async () => {
    const dossier = path.join(env.fixtures, "longueur");
    await mkdir(dossier, { recursive: true });
    const mp3 = path.join(dossier, "sans_xing.mp3");
    spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i",
      "aevalsrc='if(lt(t,0.6),0.5*random(0),0.3*sin(2*PI*440*t))':s=44100:d=6.03",
      "-c:a", "libmp3lame", "-q:a", "2", "-write_xing", "0", mp3]);
    const temps = spawnSync("ffmpeg", ["-v", "error", "-nostats", "-progress", "pipe:1", "-i", mp3, "-f", "null", "-"],
      { encoding: "utf8" }).stdout.match(/out_time_us=(\d+)/g).at(-1);
    const decodee = Number(temps.split("=")[1]) / 1e6;
    assert.ok(decodee > 6, `décodée : ${decodee}`);
    const banc = demarrerBanc();
    try {
      const page = await ouvrirVue("trimAudio", mp3, {
        taille: [400, 336], node: (c, a) => banc.appeler(c, a), parNode: ["infos", "pics_audio"],
      });
      const o = await options(page);
      assert.equal(o.debut, 0);
      assert.ok(Math.abs(o.fin - decodee) < 0.05, `fin ${o.fin} pour ${decodee} s décodées`);
      await page.context().close();
    } finally {
      await banc.fermer();
    }
  });

  test("un WAV que le cœur ne lit pas : son refus, nommant le fichier, sans lancement", { skip: bancAbsent }, async () => {
    const faux = path.join(env.fixtures, "longueur", "faux.wav");
    await mkdir(path.dirname(faux), { recursive: true });
    await writeFile(faux, "RIFF ce n'est pas du son");
    const banc = demarrerBanc();
    try {
      const page = await ouvrirVue("trimAudio", faux, {
        taille: [400, 336], node: (c, a) => banc.appeler(c, a), parNode: ["infos", "pics_audio"],
      });
      assert.match(await page.getByRole("alert").textContent(), /^Impossible de lire faux\.wav : \S/);
      assert.equal(await page.locator(".ui-bouton-principal").isDisabled(), true);
      await page.context().close();
    } finally {
      await banc.fermer();
    }
  });
});

describe("biper le son", () => {
  test("un bip tracé pendant la lecture du son, puis le refus du cœur : rien à lancer", async () => {
    // The peaks are left unanswered: the duration is known, the beep track already takes a beep.
    const page = await ouvrirVue("redactAudio", medias.silence, { reponses: { pics_audio: undefined }, pret: false });
    await page.waitForFunction(() => __faux.liste("pics_audio").length > 0);
    await tracerBip(page);
    assert.equal(await page.locator(".h-compte").textContent(), "1");
    await page.evaluate(() => __faux.rejeter(__faux.appels.findIndex((a) => a.commande === "pics_audio"),
      { type: "echec", message: "FFmpeg a échoué (code 1) : Invalid data found" }));
    await page.waitForSelector("[data-pret=oui]");
    assert.equal(await page.getByRole("alert").textContent(),
      "Impossible de lire voix.wav : FFmpeg a échoué (code 1) : Invalid data found");
    assert.equal(await page.locator(".ui-bouton-principal").isDisabled(), true);
    assert.deepEqual(page.erreurs, []);
    await page.context().close();
  });

  test("tracer, déplacer, étirer, touches, suppression, options", async () => {
    const page = await ouvrirVue("redactAudio", medias.silence);
    const piste = await page.locator(".h-piste-bips").boundingBox();
    const x = (t) => piste.x + (t / 4) * piste.width;
    const y = piste.y + piste.height / 2;
    const compte = () => page.locator(".h-compte").textContent();
    const bips = () => page.evaluate(() => [...document.querySelectorAll(".h-bip")].map((b) => b.getAttribute("aria-label")));
    assert.equal(await page.locator(".ui-bouton-principal").isDisabled(), true);

    // A range drawn by dragging.
    await page.mouse.move(x(1), y);
    await page.mouse.down();
    await page.mouse.move(x(2), y, { steps: 5 });
    await page.mouse.up();
    assert.equal(await compte(), "1");
    assert.deepEqual(await bips(), ["Bip de 0:01.00 à 0:02.00"]);
    assert.equal(await page.locator(".ui-bouton-principal").isDisabled(), false);
    // Its body moved by 0.5 s.
    await page.mouse.move(x(1.5), y);
    await page.mouse.down();
    await page.mouse.move(x(2), y, { steps: 5 });
    await page.mouse.up();
    assert.deepEqual(await bips(), ["Bip de 0:01.50 à 0:02.50"]);
    // Its end grip held 0.05 s after its start.
    const bord = await page.locator(".h-bord.fin").boundingBox();
    await page.mouse.move(bord.x + bord.width / 2, y);
    await page.mouse.down();
    await page.mouse.move(x(0.5), y, { steps: 5 });
    await page.mouse.up();
    assert.deepEqual(await bips(), ["Bip de 0:01.50 à 0:01.55"]);
    // A 0.02-s drag becomes a 0.05-s range; ranges stay in start order.
    await page.mouse.move(x(0.5), y);
    await page.mouse.down();
    await page.mouse.move(x(0.52), y, { steps: 3 });
    await page.mouse.up();
    assert.equal(await compte(), "2");
    const texte = await bips();
    assert.match(texte[0], /^Bip de 0:00\.5\d à 0:00\.5\d$/);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), texte[0]);
    // Keys on the focused range: ArrowRight 0.01 s, Shift 0.1 s.
    const avant = await page.evaluate(() => document.activeElement.getAttribute("aria-label"));
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("Shift+ArrowRight");
    const apres = await page.evaluate(() => document.activeElement.getAttribute("aria-label"));
    const debutDe = (t) => Number(/0:0(\d\.\d\d)/.exec(t)[1]);
    assert.ok(Math.abs(debutDe(apres) - debutDe(avant) - 0.11) < 0.006, `${avant} → ${apres}`);
    const envoye = await options(page);
    assert.equal(envoye.frequence, 1000);
    assert.equal(envoye.plages.length, 2);
    assert.ok(envoye.plages[0].debut < envoye.plages[1].debut);
    assert.ok(Math.abs(envoye.plages[0].fin - envoye.plages[0].debut - 0.05) < 0.002, JSON.stringify(envoye.plages));
    assert.ok(Math.abs(envoye.plages[1].debut - 1.5) < 1e-3 && Math.abs(envoye.plages[1].fin - 1.55) < 1e-3, JSON.stringify(envoye.plages));
    await page.evaluate(() => __faux.rejeter(__faux.appels.findLastIndex((a) => a.commande === "executer_outil"), "non"));
    // Delete: the focus goes to the range now at its place, then to the track.
    await page.locator(".h-bip").first().focus();
    await page.keyboard.press("Delete");
    assert.equal(await compte(), "1");
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Bip de 0:01.50 à 0:01.55");
    await page.keyboard.press("Backspace");
    assert.equal(await compte(), "0");
    assert.equal(await page.evaluate(() => document.activeElement.classList.contains("h-piste-bips")), true);
    assert.equal(await page.locator(".ui-bouton-principal").isDisabled(), true);
    await capture(page, "redactAudio-clair");
    assert.deepEqual(page.erreurs, []);
    await page.context().close();
  });

  test("un fichier que la page ne lit pas : la piste des bips sur la durée d'infos", async () => {
    const page = await ouvrirVue("redactAudio", medias.wma, { reponses: { infos: { ok: { taille: 1, duree: 2 } } } });
    // The core's waveform stays; only the previews are off.
    assert.equal(await page.locator(".h-zone-onde .ui-onde").count(), 1);
    assert.equal(await page.getByRole("button", { name: "Avec bips" }).isDisabled(), true);
    const piste = await page.locator(".h-piste-bips").boundingBox();
    await page.mouse.move(piste.x + piste.width / 4, piste.y + 10);
    await page.mouse.down();
    await page.mouse.move(piste.x + piste.width / 2, piste.y + 10, { steps: 4 });
    await page.mouse.up();
    assert.deepEqual((await options(page)).plages, [{ debut: 0.5, fin: 1 }]);
    await page.context().close();
  });
});

describe("canaux audio", () => {
  const hauteurs = (page) => page.evaluate(() => [...document.querySelectorAll(".h-canal .ui-onde-canevas")].map((c) => {
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    const x = Math.floor(c.width / c.clientWidth);
    let n = 0;
    for (let y = 0; y < c.height; y += 1) if (d[(y * c.width + x) * 4 + 3] > 127) n += 1;
    return n / c.height;
  }));

  test("choix de sortie selon la source, ondes suivant pics × volumes, options", async () => {
    // The channels as the core counts them; the peaks given.
    const mesures = { reponses: { pics_audio: { ok: Array(400).fill(1) } }, parNode: ["infos"] };
    const mono = await ouvrirVue("audioChannels", medias.silence, mesures);
    assert.equal(await mono.getByRole("radio", { name: "Stéréo" }).getAttribute("aria-checked"), "true");
    await mono.context().close();

    const page = await ouvrirVue("audioChannels", medias.stereo, mesures);
    assert.equal(await page.getByRole("radio", { name: "Mono" }).getAttribute("aria-checked"), "true");
    // Bars are value × 0.82 of the height.
    const proches = async (attendues) => {
      const h = await hauteurs(page);
      assert.ok(h.every((v, i) => Math.abs(v - attendues[i] * 0.82) < 0.04), `${h} ≠ ${attendues}`);
    };
    await proches([1, 1]);
    // Left at 50 %: mono shows (1 × 0.5 + 1 × 1) ÷ 2 on both sides.
    await page.getByLabel("Volume gauche").fill("50");
    await proches([0.75, 0.75]);
    await page.getByRole("radio", { name: "Stéréo" }).click();
    await proches([0.5, 1]);
    assert.deepEqual(await options(page), { sortie: "stereo", gauche: 0.5, droite: 1 });
    assert.deepEqual((await appels(page, "pics_audio")).map((a) => a.args.canal), [0, 1]);
    await capture(page, "audioChannels-clair");
    await page.context().close();
  });
});

describe("normaliser le volume", () => {
  const niveaux = (page) => page.evaluate(() => [...document.querySelectorAll(".h-niveaux dd")].map((d) => d.textContent));
  const valeurs = (page) => page.evaluate(() => [...document.querySelectorAll(".ui-curseur-valeur")].map((d) => d.textContent));

  test("valeurs des curseurs, avant et après", async () => {
    const page = await ouvrirVue("normalizeAudio", medias.silence, {
      taille: [400, 611], reponses: { sonie_audio: { ok: { integre: -23.04, plage: 4, crete: -0.04 } } },
    });
    assert.deepEqual(await valeurs(page), ["\u221216 LUFS", "11 LU", "\u22121,5 dBTP"]);
    await page.waitForFunction(() => document.querySelector(".h-niveaux dd").textContent !== "Mesure…");
    assert.deepEqual(await niveaux(page), ["\u221223,0 LUFS, crête 0,0 dBTP", "\u221216 LUFS, crête \u22121,5 dBTP au plus"]);
    await page.getByLabel("Limite de crête réelle").fill("0");
    await page.getByLabel("Sonie visée").fill("-5");
    assert.deepEqual(await valeurs(page), ["\u22125 LUFS", "11 LU", "0,0 dBTP"]);
    assert.equal((await niveaux(page))[1], "\u22125 LUFS, crête 0,0 dBTP au plus");
    assert.deepEqual(await options(page), { sonie: -5, plage: 11, crete: 0 });
    await capture(page, "normalizeAudio-clair");
    await page.context().close();

    for (const [reponse, attendu] of [[{ ok: { integre: null, plage: null, crete: null } }, "Silence"], [{ rejet: "x" }, "Non mesuré"]]) {
      const autre = await ouvrirVue("normalizeAudio", medias.silence, { taille: [400, 611], reponses: { sonie_audio: reponse } });
      await autre.waitForFunction(() => document.querySelector(".h-niveaux dd").textContent !== "Mesure…");
      assert.equal((await niveaux(autre))[0], attendu);
      await autre.context().close();
    }
  });
});

describe("visualiseur audio", () => {
  test("boîte d'aperçu, barres, dialogue, dépôt, options", async () => {
    const page = await ouvrirVue("audioToVideo", medias.silence, { taille: [400, 631] });
    const calculs = await page.evaluate(async () => {
      const { boiteApercu, geometrieBarres, imageDeposee } = await import("/audioToVideo/vue.js");
      return {
        boites: [[376, 300, 16 / 9], [376, 300, 9 / 16], [376, 300, 1], [100, 1000, 16 / 9], [333, 187, 16 / 9]]
          .map(([l, h, r]) => boiteApercu(l, h, r)),
        barres: [110, 376, 800].map(geometrieBarres),
        depot: [imageDeposee(["/a/notes.txt", "/a/Photo.PNG", "/a/b.jpg"]), imageDeposee(["/a/dossier", "/a/x.txt"])],
      };
    });
    assert.deepEqual(calculs.boites, [
      { largeur: 376, hauteur: 211 }, { largeur: 168, hauteur: 300 }, { largeur: 300, hauteur: 300 },
      { largeur: 100, hauteur: 56 }, { largeur: 332, hauteur: 187 },
    ]);
    assert.deepEqual(calculs.barres, [
      { marge: 6, barre: 2, pas: 4.8, nombre: 20 },
      { marge: 21, barre: 3, pas: 7.199999999999999, nombre: 46 },
      { marge: 44, barre: 7, pas: 16.8, nombre: 42 },
    ]);
    assert.deepEqual(calculs.depot, ["/a/Photo.PNG", null]);

    // The preview box in the window: the largest 16:9 box of the scene, in whole pixels.
    const boite = await page.evaluate(() => {
      const s = document.querySelector(".h-scene");
      const a = document.querySelector(".h-apercu");
      return { scene: [s.clientWidth, s.clientHeight], apercu: [a.offsetWidth, a.offsetHeight], barres: Number(document.querySelector(".h-barres").dataset.barres) };
    });
    assert.equal(boite.apercu[0], Math.min(boite.scene[0], Math.floor(boite.scene[1] * 16 / 9)));
    assert.ok(boite.barres > 10);

    // The dialog, its arguments, the chosen picture shown.
    await page.getByRole("radio", { name: "Image fixe" }).click();
    await page.getByRole("button", { name: "Choisir l'image de fond" }).click();
    await attendreAppels(page, "plugin:dialog|open");
    assert.deepEqual((await appels(page, "plugin:dialog|open"))[0].args, {
      title: "Image de fond", multiple: false, directory: false, defaultPath: null,
      filters: [{ name: "Images", extensions: ["jpg", "jpeg", "png", "webp", "bmp", "gif", "tif", "tiff", "avif", "heic"] }],
    });
    const fond = path.join(env.fixtures, "fond.png");
    await page.evaluate((f) => __faux.repondre(__faux.appels.findIndex((a) => a.commande === "plugin:dialog|open"), f), fond);
    await page.getByRole("button", { name: "Image de fond : fond.png" }).waitFor();
    assert.equal(await page.locator(".h-apercu").getAttribute("aria-label"), "Aperçu : fond.png sur fond noir");
    assert.deepEqual(await options(page), { style: "image", forme: "paysage", image: fond });
    await page.evaluate(() => __faux.rejeter(__faux.appels.findLastIndex((a) => a.commande === "executer_outil"), "non"));

    // A drop: the .txt is ignored, the .PNG taken; back to the bars with "Onde animée".
    await page.getByRole("radio", { name: "Onde animée" }).click();
    await page.evaluate(() => __faux.emettre("coquille://depot", { type: "drop", chemins: ["/a/notes.txt", "/a/Photo.PNG"] }));
    assert.equal(await page.getByRole("radio", { name: "Image fixe" }).getAttribute("aria-checked"), "true");
    await page.getByRole("radio", { name: "Carré · 1:1" }).click();
    assert.deepEqual(await options(page), { style: "image", forme: "carre", image: "/a/Photo.PNG" });
    await page.context().close();
  });
});

describe("captures en sombre", () => {
  test("les quatre fenêtres", async () => {
    for (const [id, fichier, taille] of [
      ["trimAudio", "silence", [400, 336]], ["redactAudio", "silence", [400, 400]],
      ["audioChannels", "stereo", [400, 400]], ["normalizeAudio", "silence", [400, 611]],
      ["audioToVideo", "silence", [400, 631]],
    ]) {
      const page = await ouvrirVue(id, medias[fichier], { taille, schema: "dark", reponses: { sonie_audio: { ok: { integre: -20, plage: 3, crete: -2 } } } });
      await capture(page, `${id}-sombre`);
      assert.deepEqual(page.erreurs, []);
      await page.context().close();
    }
  });
});
