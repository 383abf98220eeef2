// Kit style sheet: tokens in both schemes, reduced motion, hover colours for fine pointers only.
import assert from "node:assert/strict";
import { test } from "node:test";
import { environnement, nouvellePage } from "./aide.mjs";

const env = environnement();

// [token, light, dark]; a missing dark value is the light one.
const JETONS = [
  ["--fond", "#f7f7f7", "#202020"], ["--fond-controle", "#e4e4e4", "#2e2e2e"],
  ["--fond-controle-survol", "#dadada", "#373737"], ["--fond-controle-appui", "#d0d0d0", "#292929"],
  ["--fond-choisi", "#c4c4c4", "#4b4b4b"], ["--fond-ligne", "#ececec", "#2a2a2a"],
  ["--fond-champ", "#fdfdfd", "#2b2b2b"], ["--bord-champ", "#d2d2d2", "#464646"], ["--filet", "#dedede", "#333"],
  ["--texte", "#2a2a2a", "#f1f1f1"], ["--texte-secondaire", "#666", "#ababab"],
  ["--texte-desactive", "#a3a3a3", "#6c6c6c"], ["--accent", "#ec612c", "#f0693a"],
  ["--accent-voile", "#ec612c1f", "#f0693a29"], ["--sur-accent", "#fff", "#fff"], ["--erreur", "#c42b1c", "#ff99a4"],
  ["--media", "#0b0b0b", "#050505"], ["--remplissage-curseur", "#a8a8a8", "#8a8a8a"],
  ["--piste-curseur", "#dcdcdc", "#3d3d3d"], ["--pouce", "#fdfdfd", "#e6e6e6"], ["--focus", "#1b1b1b", "#f5f5f5"],
  ["--ombre-pouce", "0 1px 2px #00000038, 0 0 0 .5px #00000024", "0 1px 2px #00000080, 0 0 0 .5px #0006"],
  ["--ombre-levee", "0 6px 16px #00000024, 0 0 0 .5px #00000014", "0 8px 20px #00000073, 0 0 0 .5px #ffffff0f"],
  ["--police", '"Segoe UI Variable Text", "Segoe UI", system-ui, sans-serif'],
  ["--police-temps", '"Cascadia Mono", Consolas, ui-monospace, monospace'],
  ["--taille-texte", "13px"], ["--taille-legende", "12px"], ["--taille-titre", "15px"],
  ["--hauteur-controle", "24px"], ["--rayon-controle", "4px"], ["--rayon-media", "8px"],
  ["--sortie", "cubic-bezier(.23, 1, .32, 1)"], ["--duree-courte", ".15s"],
];

async function ouvrir(options) {
  const page = await nouvellePage(env.navigateur, { pont: { reponses: { etat_outil: { ok: null } } }, ...options });
  await page.goto(`${env.serveur.url}/outil.html`);
  await page.waitForFunction(() => document.getElementById("app").textContent !== "");
  return page;
}

for (const schema of ["light", "dark"]) {
  test(`jetons du thème ${schema}`, async () => {
    const page = await ouvrir({ schema });
    const valeurs = await page.evaluate((noms) => {
      const style = getComputedStyle(document.documentElement);
      return noms.map((n) => style.getPropertyValue(n).trim());
    }, JETONS.map(([n]) => n));
    const attendues = JETONS.map(([, clair, sombre]) => (schema === "dark" ? sombre ?? clair : clair));
    assert.deepEqual(valeurs, attendues);
    await page.context().close();
  });
}

test("barre indéterminée : glisse, ou reste immobile et atténuée si l'on réduit les animations", async () => {
  const mesurer = async (mouvement) => {
    const page = await ouvrir({ mouvement });
    const style = await page.evaluate(() => {
      const piste = document.createElement("div");
      piste.className = "ui-progression indeterminee";
      piste.innerHTML = '<div class="ui-progression-barre"></div>';
      document.body.append(piste);
      const s = getComputedStyle(piste.firstChild);
      return { animation: s.animationName, opacite: s.opacity };
    });
    await page.context().close();
    return style;
  };
  assert.deepEqual(await mesurer("no-preference"), { animation: "ui-glissement", opacite: "1" });
  assert.deepEqual(await mesurer("reduce"), { animation: "none", opacite: "0.6" });
});

test("les couleurs de survol ne valent que pour un pointeur fin", async () => {
  const page = await ouvrir({});
  const hors = await page.evaluate(() => {
    const fautifs = [];
    const parcourir = (regles, media) => {
      for (const r of regles) {
        if (r instanceof CSSMediaRule) parcourir(r.cssRules, r.conditionText);
        else if (r instanceof CSSStyleRule && r.selectorText.includes(":hover")
          && media !== "(hover: hover) and (pointer: fine)") fautifs.push(r.selectorText);
      }
    };
    const feuille = [...document.styleSheets].find((f) => f.href?.endsWith("/commun/kit.css"));
    parcourir(feuille.cssRules, null);
    return { fautifs, total: feuille.cssRules.length };
  });
  assert.deepEqual(hors.fautifs, []);
  assert.ok(hors.total > 50);
  await page.context().close();
});
