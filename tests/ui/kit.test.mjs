// Page kit and reorderable list: action bar runs, number field, segment keys, list moves,
// and the kit's demonstration view in light and dark.
/* global kit, changements, champ, choix, depart, liste -- set on the page by the bodies below */
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { describe, test } from "node:test";
import {
  appels, attendreAppels, dernierAppel, dossierCaptures, environnement, nouvellePage,
} from "./aide.mjs";

const env = environnement();

const FICHIERS = ["/home/moi/rapport annuel.pdf", "/home/moi/photo.jpg", "/home/moi/voix.mp3"];

async function ouvrirKit(schema = "light") {
  const page = await nouvellePage(env.navigateur, {
    schema,
    pont: {
      reponses: {
        etat_outil: { ok: { id: "_kit", fichiers: FICHIERS, mica: false } },
        infos: { ok: { taille: 2_600_000 } },
        apercu_image: { rejet: { type: "io", message: "pas d'aperçu" } },
      },
    },
  });
  await page.setViewportSize({ width: 400, height: 720 });
  await page.goto(`${env.serveur.url}/outil.html`);
  await page.waitForSelector(".ui-action");
  return page;
}

// A blank page of the application in which a test builds controls with the kit.
async function ouvrirVierge() {
  const page = await nouvellePage(env.navigateur, { pont: { reponses: { etat_outil: { ok: null } } } });
  await page.goto(`${env.serveur.url}/outil.html`);
  await page.waitForFunction(() => document.getElementById("app").textContent !== "");
  await page.evaluate(async () => {
    globalThis.kit = await import("/commun/kit.js");
    globalThis.creerListe = (await import("/outil/liste.js")).creerListe;
    globalThis.changements = [];
    document.getElementById("app").replaceChildren();
  });
  return page;
}

describe("barre d'action", () => {
  test("un double clic lance une seule exécution ; l'échec est affiché et tout redevient actif", async () => {
    const page = await ouvrirKit();
    await page.getByText("Taille d'origine : 2,6 Mo").waitFor();
    const appliquer = page.getByRole("button", { name: "Appliquer" });
    await appliquer.dblclick();
    await attendreAppels(page, "executer_outil");
    assert.deepEqual((await appels(page, "executer_outil")).map((a) => a.args), [{
      id: "_kit",
      fichiers: FICHIERS,
      options: {
        prereglage: "equilibre", dimensions: "origine", viserTaille: false, largeur: 720, hauteur: 1280,
        vitesse: 1, exposition: 0, plageVideo: null, plageAudio: null, ordre: FICHIERS,
      },
    }]);
    const etat = () => page.evaluate(() => ({
      bouton: document.querySelector(".ui-bouton-principal").disabled,
      occupe: document.querySelector(".ui-bouton-principal").getAttribute("aria-busy"),
      controles: [".ui-segment-choix", "select", ".ui-case input", ".ui-nombre input", ".ui-curseur input",
        ".ui-curseur .ui-bouton-icone"].map((s) => [...document.querySelectorAll(s)].every((e) => e.disabled)),
      progression: document.querySelector(".ui-progression").hidden,
      valeur: document.querySelector(".ui-progression").getAttribute("aria-valuenow"),
      erreur: document.querySelector(".ui-erreur").hidden ? null : document.querySelector(".ui-erreur-texte").textContent,
    }));
    assert.deepEqual(await etat(), {
      bouton: true, occupe: "true", controles: [true, true, true, true, true, true], progression: false, valeur: null, erreur: null,
    });
    // Only the progress of this window's own job is drawn.
    await page.evaluate(() => __faux.emettre("vireol://progression", { tache: 7, fraction: 0.9, fichier: "/autre" }));
    await page.evaluate((f) => __faux.emettre("vireol://progression", { tache: 6, fraction: 0.5, fichier: f }), FICHIERS[0]);
    assert.equal((await etat()).valeur, "50");
    const i = await dernierAppel(page, "executer_outil");
    await page.evaluate((k) => __faux.rejeter(k, { type: "echec", message: "ffmpeg a échoué (code 1) : m" }), i);
    await page.waitForSelector(".ui-erreur:not([hidden])");
    assert.deepEqual(await etat(), {
      bouton: false, occupe: null, controles: [false, false, false, false, false, false], progression: true,
      valeur: "50", erreur: "ffmpeg a échoué (code 1) : m",
    });
    assert.deepEqual(await appels(page, "plugin:window|close"), []);

    // A second run that succeeds closes the window (the view has no `apres`).
    await appliquer.click();
    await attendreAppels(page, "executer_outil", 2);
    assert.equal((await etat()).erreur, null);
    await page.evaluate((k) => __faux.repondre(k, ["/home/moi/sortie.pdf"]), await dernierAppel(page, "executer_outil"));
    await attendreAppels(page, "plugin:window|close");
    assert.equal((await etat()).valeur, "100");
    await page.context().close();
  });

  test("avec apres, la fenêtre reste ouverte ; une exception dans options est affichée", async () => {
    const page = await ouvrirVierge();
    const resultat = await page.evaluate(async () => {
      const fermetures = [];
      const contexte = {
        surProgression() {},
        executer: async (options, fichiers) => ({ options, fichiers }),
        fermer: () => fermetures.push(1),
      };
      const recus = [];
      const bonne = kit.barreAction(contexte, {
        libelle: "Lancer", options: () => ({ a: 1 }), fichiers: () => ["/x"], apres: (s) => recus.push(s),
      });
      await bonne.lancer();
      const mauvaise = kit.barreAction(contexte, { libelle: "Lancer", options: () => { throw new Error("options cassées"); } });
      document.body.append(mauvaise.element);
      await mauvaise.lancer();
      return { recus, fermetures: fermetures.length, erreur: mauvaise.element.querySelector(".ui-erreur-texte").textContent };
    });
    assert.deepEqual(resultat, {
      recus: [{ options: { a: 1 }, fichiers: ["/x"] }], fermetures: 0, erreur: "options cassées",
    });
    await page.context().close();
  });
});

describe("contrôles", () => {
  test("champNombre : texte saisi et valeur retenue", async () => {
    const page = await ouvrirVierge();
    await page.evaluate(() => {
      globalThis.champ = kit.champNombre({
        valeur: 5, min: 0, max: 2000, decimales: 1, libelle: "Nombre", onChange: (v) => changements.push(v),
      });
      document.body.append(champ.element);
    });
    const entree = page.getByLabel("Nombre");
    assert.equal(await entree.inputValue(), "5,0");
    const cas = [
      // [typed text, keys, shown after, value, invalid while typed]
      ["1 234,56", "Enter", "1234,6", 1234.6, false],
      ["abc", "Tab", "1234,6", 1234.6, true],
      ["\u202f-3", "Enter", "0,0", 0, false],
      ["12,5", "Shift+ArrowUp", "22,5", 22.5, false],
      ["1995", "Shift+ArrowUp", "2000,0", 2000, false],
      ["7,25", "ArrowDown", "6,3", 6.3, false],
    ];
    for (const [texte, touche, affiche, valeur, invalide] of cas) {
      await entree.fill(texte);
      assert.equal(await entree.getAttribute("aria-invalid"), invalide ? "true" : null, texte);
      await entree.press(touche);
      assert.equal(await entree.inputValue(), affiche, texte);
      assert.equal(await entree.getAttribute("aria-invalid"), null, texte);
      assert.equal(await page.evaluate(() => champ.valeur()), valeur, texte);
    }
    assert.deepEqual(await page.evaluate(() => changements), [1234.6, 0, 22.5, 2000, 6.3]);
    await page.context().close();
  });

  test("segment : les flèches bouclent et appellent onChange une fois", async () => {
    const page = await ouvrirVierge();
    await page.evaluate(() => {
      globalThis.choix = kit.segment({
        libelle: "Mode",
        options: [{ valeur: "a", libelle: "A" }, { valeur: "b", libelle: "B" }, { valeur: "c", libelle: "C" }],
        valeur: "c",
        onChange: (v) => changements.push(v),
      });
      document.body.append(choix.element);
    });
    const etat = () => page.evaluate(() => ({
      coches: [...document.querySelectorAll(".ui-segment-choix")].map((b) => `${b.getAttribute("aria-checked")}/${b.tabIndex}`),
      focus: document.activeElement.textContent,
      valeur: choix.valeur(),
      changements,
    }));
    await page.getByRole("radio", { name: "C" }).focus();
    await page.keyboard.press("ArrowRight");
    assert.deepEqual(await etat(), { coches: ["true/0", "false/-1", "false/-1"], focus: "A", valeur: "a", changements: ["a"] });
    await page.keyboard.press("ArrowUp");
    assert.deepEqual(await etat(), { coches: ["false/-1", "false/-1", "true/0"], focus: "C", valeur: "c", changements: ["a", "c"] });
    await page.getByRole("radio", { name: "C" }).click(); // same value: no onChange
    await page.evaluate(() => choix.definir("b"));
    assert.deepEqual((await etat()).changements, ["a", "c"]);
    assert.equal((await etat()).valeur, "b");
    await page.context().close();
  });

  test("curseur : bouton de remise, crans et Échap empêché par la vue", async () => {
    const page = await ouvrirVierge();
    const resultat = await page.evaluate(() => {
      const fermetures = [];
      const { corps } = kit.cadre(document.getElementById("app"), { titre: "Essai", fermer: () => fermetures.push(1) });
      const expo = kit.curseur({
        libelle: "Exposition", min: -2, max: 2, pas: 0.01, valeur: 1, defaut: 0, disposition: "ligne",
        format: (v) => `${v.toFixed(2).replace(".", ",")} EV`, onChange: (v) => changements.push(v),
      });
      const vitesse = kit.curseur({
        libelle: "Vitesse", min: 0, max: 2, valeur: 0, crans: [0, 1, 2].map((v) => ({ valeur: v, libelle: `${v}×` })),
      });
      corps.append(expo.element, vitesse.element);
      expo.element.querySelector(".ui-bouton-icone").click();
      vitesse.element.querySelectorAll(".ui-cran")[2].click();
      vitesse.definir(1);
      const garde = (e) => { if (e.key === "Escape") e.preventDefault(); };
      corps.addEventListener("keydown", garde);
      corps.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
      const apresGarde = fermetures.length;
      corps.removeEventListener("keydown", garde);
      corps.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
      return {
        nom: expo.element.querySelector(".ui-bouton-icone").getAttribute("aria-label"),
        sortie: expo.element.querySelector("output").textContent,
        remplir: expo.element.querySelector("input").style.getPropertyValue("--remplir"),
        actif: [...vitesse.element.querySelectorAll(".ui-cran")].map((c) => c.classList.contains("actif")),
        changements,
        fermetures: [apresGarde, fermetures.length],
        titre: document.title,
      };
    });
    assert.deepEqual(resultat, {
      nom: "Remettre exposition à 0,00 EV", sortie: "0,00 EV", remplir: "50%", actif: [false, true, false],
      changements: [0], fermetures: [0, 1], titre: "Essai",
    });
    await page.context().close();
  });
});

describe("liste réordonnable", () => {
  async function ouvrirListe(mouvement) {
    const page = await nouvellePage(env.navigateur, { pont: { reponses: { etat_outil: { ok: null } } }, mouvement });
    await page.goto(`${env.serveur.url}/outil.html`);
    await page.waitForFunction(() => document.getElementById("app").textContent !== "");
    await page.evaluate(async () => {
      const { creerListe } = await import("/outil/liste.js");
      globalThis.changements = [];
      globalThis.depart = ["a", "b", "c"];
      globalThis.liste = creerListe({
        titre: "Fichiers", elements: depart, libelle: (x) => `${x}.pdf`, onChange: (o) => changements.push(o),
      });
      document.getElementById("app").replaceChildren(liste.element);
    });
    return page;
  }
  const etat = (page) => page.evaluate(() => ({
    ordre: liste.ordre(),
    numeros: [...document.querySelectorAll(".ui-liste-ligne")].map((l) => l.querySelector(".ui-liste-numero").textContent
      + l.querySelector(".ui-liste-nom").textContent),
    changements,
    depart,
  }));

  test("clavier et boutons", async () => {
    const page = await ouvrirListe("reduce");
    const ligne = (n) => page.locator(".ui-liste-ligne", { hasText: n });
    await ligne("a.pdf").focus();
    await page.keyboard.press("Alt+ArrowUp"); // first row: nothing
    assert.deepEqual((await etat(page)).changements, []);
    await ligne("b.pdf").focus();
    await page.keyboard.press("Alt+ArrowUp");
    assert.deepEqual(await etat(page), {
      ordre: ["b", "a", "c"], numeros: ["1b.pdf", "2a.pdf", "3c.pdf"], changements: [["b", "a", "c"]], depart: ["a", "b", "c"],
    });
    assert.equal(await page.evaluate(() => document.activeElement.textContent.includes("b.pdf")), true);
    await page.getByRole("button", { name: "Descendre b.pdf" }).click();
    await page.getByRole("button", { name: "Descendre b.pdf" }).click();
    assert.equal(await page.getByRole("button", { name: "Descendre b.pdf" }).isDisabled(), true);
    assert.equal(await page.getByRole("button", { name: "Monter a.pdf" }).isDisabled(), true);
    assert.deepEqual((await etat(page)).changements, [["b", "a", "c"], ["a", "b", "c"], ["a", "c", "b"]]);
    await page.context().close();
  });

  for (const mouvement of ["reduce", "no-preference"]) {
    test(`glisser au pointeur (${mouvement})`, async () => {
      const page = await ouvrirListe(mouvement);
      const boite = async (n) => page.locator(".ui-liste-ligne", { hasText: n }).boundingBox();
      const glisser = async (de, versY) => {
        const b = await boite(de);
        await page.mouse.move(b.x + 60, b.y + b.height / 2);
        await page.mouse.down();
        for (let k = 1; k <= 6; k += 1) await page.mouse.move(b.x + 60, b.y + b.height / 2 + ((versY - b.y - b.height / 2) * k) / 6);
        await page.mouse.up();
      };
      // Down past the middle of c, then a drag that comes back to where it started.
      const c = await boite("c.pdf");
      await glisser("a.pdf", c.y + c.height - 4);
      const a = await boite("a.pdf");
      await glisser("b.pdf", (await boite("b.pdf")).y + 10);
      const etatFinal = await etat(page);
      assert.deepEqual(etatFinal.ordre, ["b", "c", "a"]);
      assert.deepEqual(etatFinal.numeros, ["1b.pdf", "2c.pdf", "3a.pdf"]);
      assert.deepEqual(etatFinal.changements, [["b", "c", "a"]]);
      assert.ok(a.y > c.y - 1);
      assert.equal(await page.locator(".deplacee").count(), 0);
      await page.context().close();
    });
  }
});

test("captures du kit en clair et en sombre", async () => {
  await mkdir(dossierCaptures(), { recursive: true });
  for (const schema of ["light", "dark"]) {
    const page = await ouvrirKit(schema);
    await page.getByText("Taille d'origine : 2,6 Mo").waitFor();
    // A sound whose duration the core does not give: its refusal in the waveform's place.
    await page.getByRole("alert").filter({ hasText: "Impossible de lire voix.mp3 : durée inconnue" }).waitFor({ timeout: 10_000 });
    assert.equal(await page.title(), "Kit d'interface");
    assert.deepEqual(page.erreurs, []);
    await page.screenshot({ path: path.join(dossierCaptures(), `kit-${schema}.png`) });
    await page.context().close();
  }
});
