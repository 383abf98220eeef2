// The blur of the redaction windows is painted by the page itself: with the web view's
// backdrop blur switched off (as the application's web view renders it), a "Flou" mask over a
// fine checkerboard laid on a gradient is far less sharp on screen than the same region without
// it, while the gradient still shows through (a flat fill would hide it); every mask shows an
// outline.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { describe, test } from "node:test";
import { environnement, nouvellePage } from "./aide.mjs";

const env = environnement({ medias: true });
const SANS_FLOU_DE_FOND = "* { backdrop-filter: none !important; -webkit-backdrop-filter: none !important; }";

async function ouvrir(id, fichier) {
  const page = await nouvellePage(env.navigateur, {
    mouvement: "reduce",
    pont: {
      fichiers: env.fichiers,
      reponses: {
        etat_outil: { ok: { id, fichiers: [fichier], mica: false } },
        infos: { ok: { taille: 1, duree: 3, largeur: 320, hauteur: 240, ips: 25 } },
        apercu_image: { rejet: "pas d'image" },
      },
    },
  });
  await page.setViewportSize({ width: 400, height: id === "redactVideo" ? 936 : 741 });
  await page.goto(`${env.serveur.url}/outil.html`);
  await page.addStyleTag({ content: SANS_FLOU_DE_FOND });
  return page;
}

// Of a screenshot of `zone`, in grey: `nettete`, the mean absolute difference between
// neighbouring pixels, and `pente`, the mean of its right third less that of its left third.
async function nettete(page, zone) {
  const png = await page.screenshot({ clip: zone });
  return page.evaluate(async (b64) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const c = new OffscreenCanvas(img.width, img.height);
    const ctx = c.getContext("2d");
    ctx.drawImage(img, 0, 0);
    const { data, width, height } = ctx.getImageData(0, 0, img.width, img.height);
    const gris = (i) => (data[i] + data[i + 1] + data[i + 2]) / 3;
    let somme = 0;
    let n = 0;
    const tiers = [0, 0];
    const t = Math.floor(width / 3);
    for (let y = 0; y < height; y += 1) {
      for (let x = 0; x < width; x += 1) {
        const i = (y * width + x) * 4;
        if (x + 1 < width) {
          somme += Math.abs(gris(i) - gris(i + 4));
          n += 1;
        }
        if (x < t) tiers[0] += gris(i);
        else if (x >= width - t) tiers[1] += gris(i);
      }
    }
    return { nettete: somme / n, pente: (tiers[1] - tiers[0]) / (t * height) };
  }, png.toString("base64"));
}

// The inside of an element's box, a few pixels in from its border and outline.
async function interieur(locator) {
  const b = await locator.boundingBox();
  return { x: b.x + 6, y: b.y + 6, width: b.width - 12, height: b.height - 12 };
}

async function contour(locator) {
  return locator.evaluate((e) => getComputedStyle(e).boxShadow);
}

function verifier(avant, apres) {
  const texte = JSON.stringify({ avant, apres });
  assert.ok(avant.nettete > 20 && avant.pente > 10, texte);
  assert.ok(apres.nettete < avant.nettete / 4, texte);
  assert.ok(apres.pente > avant.pente / 3, texte);
}

async function choisirFlou(page) {
  await page.getByRole("radio", { name: "Flou" }).click();
}

describe("aperçu du flou dessiné par la page", () => {
  test("masquer la photo : la zone floue est nettement moins nette, chaque masque a un contour", async () => {
    const damier = path.join(env.fixtures, "damier.png");
    execFileSync("convert", ["-size", "400x300", "xc:", "-fx", "0.6*i/w+0.4*((floor(i/4)+floor(j/4))%2)", damier]);
    const page = await ouvrir("redactImage", damier);
    await page.waitForSelector(".img-scene[data-pret]");
    const plateau = await page.locator(".img-plateau").boundingBox();
    const zone = { x: plateau.x + 40, y: plateau.y + 40, width: 120, height: 80 };
    const avant = await nettete(page, { x: zone.x + 6, y: zone.y + 6, width: zone.width - 12, height: zone.height - 12 });

    await page.mouse.move(zone.x, zone.y);
    await page.mouse.down();
    await page.mouse.move(zone.x + zone.width, zone.y + zone.height, { steps: 5 });
    await page.mouse.up();
    await choisirFlou(page);
    const masque = page.locator(".img-cadre.masque");
    await page.locator(".img-cadre.masque.flou canvas").waitFor();
    const apres = await nettete(page, await interieur(masque));
    verifier(avant, apres);
    assert.notEqual(await contour(masque), "none");
    await page.context().close();
  });

  test("masquer la vidéo : la zone floue est nettement moins nette, chaque zone a un contour", async () => {
    const damier = path.join(env.fixtures, "damier.webm");
    execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
      "color=white:s=320x240:d=2,geq=lum='153*X/W+if(mod(floor(X/4)+floor(Y/4),2),102,0)':cb=128:cr=128",
      "-c:v", "libvpx", "-b:v", "2M", "-deadline", "realtime", damier]);
    const page = await ouvrir("redactVideo", damier);
    await page.waitForSelector("[data-pret=oui]");
    await page.locator(".vm-ajout").click();
    const boite = page.locator(".vm-zone");
    await boite.waitFor();
    const zone = await interieur(boite);
    // The same region of the frame without the box.
    await boite.evaluate((e) => { e.style.visibility = "hidden"; });
    const avant = await nettete(page, zone);
    await boite.evaluate((e) => { e.style.visibility = ""; });
    await choisirFlou(page);
    await page.waitForFunction(() => {
      const t = document.querySelector(".vm-zone.flou canvas");
      return t && t.width > 1;
    });
    const apres = await nettete(page, zone);
    verifier(avant, apres);
    assert.notEqual(await contour(boite), "none");
    await page.context().close();
  });
});
