// The audio windows from end to end: each view opened on a real file, its measurements and its
// run answered by the real command table (vireol-banc), the output read back with FFmpeg.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import path from "node:path";
import { after, describe, test } from "node:test";
import { bancAbsent, demarrerBanc, environnement, nouvellePage } from "./aide.mjs";

const env = environnement({ medias: true });

let banc = null;
after(() => banc?.fermer());

/** The view of `id` on `fichier`; every command but etat_outil goes to vireol-banc. */
async function ouvrir(id, fichier, taille = [400, 400]) {
  banc ??= demarrerBanc();
  const executions = [];
  const page = await nouvellePage(env.navigateur, {
    mouvement: "reduce",
    pont: {
      fichiers: env.fichiers,
      parNode: ["infos", "pics_audio", "bornes_son", "sonie_audio", "executer_outil"],
      reponses: { etat_outil: { ok: { id, fichiers: [fichier], mica: false } } },
    },
    node: async (commande, args) => {
      const r = await banc.appeler(commande, args);
      if (commande === "executer_outil") executions.push(r);
      return r;
    },
  });
  await page.setViewportSize({ width: taille[0], height: taille[1] });
  await page.goto(`${env.serveur.url}/outil.html`);
  // Measured by FFmpeg through the command table: slow on a loaded machine.
  await page.waitForSelector("[data-pret=oui]", { timeout: 120000 });
  /** Clicks the window's button; resolves to the one output written. */
  page.executer = async () => {
    await page.locator(".ui-bouton-principal").click();
    const limite = Date.now() + 60000;
    while (executions.length === 0 && Date.now() < limite) await new Promise((r) => setTimeout(r, 50));
    const [r] = executions;
    assert.ok(r && "ok" in r, JSON.stringify(r));
    const sorties = r.ok.sorties ?? r.ok;
    assert.equal(sorties.length, 1, JSON.stringify(sorties));
    return sorties[0];
  };
  return page;
}

const ffmpeg = (...args) => execFileSync("ffmpeg", ["-hide_banner", "-nostats", "-y", ...args], { stdio: ["ignore", "pipe", "pipe"] });
const duree = (f) => Number(execFileSync("ffprobe", ["-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", f]).toString());
const canaux = (f) => Number(execFileSync("ffprobe", ["-v", "error", "-select_streams", "a:0", "-show_entries", "stream=channels", "-of", "csv=p=0", f]).toString());

/** The samples of one channel as 32-bit floats at 48 kHz. */
function echantillons(f, canal = 0) {
  const brut = execFileSync("ffmpeg", ["-v", "error", "-i", f, "-af", `pan=mono|c0=c${canal}`, "-ar", "48000", "-f", "f32le", "-"], { maxBuffer: 1 << 28 });
  return new Float32Array(brut.buffer, brut.byteOffset, brut.length / 4);
}

/** RMS and zero crossings a second over [a, b) seconds. */
function mesure(e, a, b, taux = 48000) {
  const i0 = Math.round(a * taux);
  const i1 = Math.round(b * taux);
  let carre = 0;
  let passages = 0;
  for (let i = i0; i < i1; i += 1) {
    carre += e[i] * e[i];
    if (i > i0 && (e[i - 1] < 0) !== (e[i] < 0)) passages += 1;
  }
  return { rms: Math.sqrt(carre / (i1 - i0)), parSeconde: passages / ((i1 - i0) / taux) };
}

describe("fenêtres audio de bout en bout", { skip: bancAbsent }, () => {
  test("couper le son : les silences retirés écrivent « voix Coupé.wav » de 2,5 s", async () => {
    const page = await ouvrir("trimAudio", env.medias.silence, [400, 336]);
    await page.getByText("Retirer les silences au début et à la fin").click();
    await page.waitForFunction(() => document.querySelector(".h-selection").textContent !== "0:04.00 sélectionnées", null, { timeout: 60000 });
    const sortie = await page.executer();
    assert.equal(path.basename(sortie), "voix Coupé.wav");
    assert.equal(path.dirname(sortie), path.dirname(env.medias.silence));
    assert.ok(Math.abs(duree(sortie) - 2.5) < 0.05, String(duree(sortie)));
    // The tone starts at once.
    assert.ok(mesure(echantillons(sortie), 0.01, 0.2).rms > 0.3);
    assert.deepEqual(page.erreurs, []);
    await page.context().close();
  });

  test("biper le son : la tonalité de 1000 Hz dans la plage tracée seulement", async () => {
    const page = await ouvrir("redactAudio", env.medias.silence);
    const piste = await page.locator(".h-piste-bips").boundingBox();
    const x = (t) => piste.x + (t / 4) * piste.width;
    const y = piste.y + piste.height / 2;
    await page.mouse.move(x(2), y);
    await page.mouse.down();
    await page.mouse.move(x(3), y, { steps: 5 });
    await page.mouse.up();
    const [plage] = await page.evaluate(() => [...document.querySelectorAll(".h-bip")].map((b) => b.getAttribute("aria-label")));
    const [, debut, fin] = /^Bip de 0:0(\d\.\d\d) à 0:0(\d\.\d\d)$/.exec(plage).map(Number);
    const sortie = await page.executer();
    assert.equal(path.dirname(sortie), path.dirname(env.medias.silence));
    assert.ok(Math.abs(duree(sortie) - 4) < 0.05);
    const e = echantillons(sortie);
    // Before the range: the file's silence, then its 440 Hz; inside: the tone; after: 440 Hz.
    assert.ok(mesure(e, 0.1, 1.4).rms < 0.001);
    const avant = mesure(e, 1.6, debut - 0.05);
    const dedans = mesure(e, debut + 0.05, fin - 0.05);
    const apres = mesure(e, fin + 0.05, 3.9);
    assert.ok(Math.abs(avant.parSeconde - 880) < 20 && Math.abs(apres.parSeconde - 880) < 20, JSON.stringify({ avant, apres }));
    assert.ok(Math.abs(dedans.parSeconde - 2000) < 30, JSON.stringify(dedans));
    assert.ok(dedans.rms > 0.2, JSON.stringify(dedans));
    await page.context().close();
  });

  test("canaux audio : une source stéréo rendue mono, gauche à 50 %", async () => {
    const page = await ouvrir("audioChannels", env.medias.stereo);
    assert.equal(await page.getByRole("radio", { name: "Mono" }).getAttribute("aria-checked"), "true");
    await page.getByLabel("Volume gauche").fill("50");
    const sortie = await page.executer();
    assert.equal(path.basename(sortie), "stereo Mono.wav");
    assert.equal(canaux(sortie), 1);
    // (0.8 sin 440 × 0.5 + 0.2 sin 660) ÷ 2: RMS √(0.2² + 0.1²) / √2.
    const m = mesure(echantillons(sortie), 0.1, 1.9);
    assert.ok(Math.abs(m.rms - Math.sqrt(0.05) / Math.SQRT2) < 0.01, JSON.stringify(m));
    await page.context().close();
  });

  test("normaliser le volume : un sinus faible mené près de −16 LUFS", async () => {
    const faible = path.join(env.fixtures, "faible.wav");
    ffmpeg("-f", "lavfi", "-i", "aevalsrc=0.02*sin(2*PI*440*t):s=48000:d=6", faible);
    const page = await ouvrir("normalizeAudio", faible, [400, 611]);
    await page.waitForFunction(() => document.querySelector(".h-niveaux dd").textContent !== "Mesure…", null, { timeout: 60000 });
    const [avant] = await page.evaluate(() => [...document.querySelectorAll(".h-niveaux dd")].map((d) => d.textContent));
    assert.match(avant, /^\u221237,\d LUFS/);
    const sortie = await page.executer();
    const r = spawnSync("ffmpeg", ["-hide_banner", "-nostats", "-i", sortie, "-af", "ebur128", "-f", "null", "-"], { encoding: "utf8" }).stderr;
    const integre = Number(/I:\s+(-?[\d.]+) LUFS\s+Threshold[\s\S]*$/.exec(r.slice(r.lastIndexOf("Summary")))[1]);
    assert.ok(Math.abs(integre + 16) < 1, `${integre} LUFS`);
    await page.context().close();
  });
});
