// The settings page with a fake bridge: rows, saving and swapping, key capture, search, reset,
// feedback timers and the update row.
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { describe, test } from "node:test";
import { appels, attendreAppels, dernierAppel, dossierCaptures, environnement, nouvellePage } from "./aide.mjs";

const env = environnement();

const DEFAUT = {
  touche_roue: "alt",
  touches_directes: false,
  touche_conversions: "maj",
  touche_outils: "alt",
  touche_actions: "ctrl",
  raccourci_clavier: "Ctrl+Alt+W",
  son: true,
  demarrage: false,
  terminal: "wt",
  compression: "equilibre",
  epub_pdf: "texte",
};

// Opens the page; `actuels` changes the settings in force, `maj` answers maj_etat ({ok} or
// {rejet}; none leaves it pending), `horloge` installs fake timers first.
async function ouvrir({ actuels = {}, maj, lecture, horloge = false, schema } = {}) {
  const reponses = { lire_reglages: lecture ?? { ok: { actuels: { ...DEFAUT, ...actuels }, defaut: DEFAUT } } };
  if (maj) reponses.maj_etat = maj;
  const page = await nouvellePage(env.navigateur, { pont: { label: "reglages", reponses }, schema });
  if (horloge) await page.clock.install({ time: new Date("2026-12-13T10:00:00") });
  await page.goto(`${env.serveur.url}/reglages.html`);
  if (!lecture) await page.waitForSelector(".ligne");
  // From here the fake time moves only when the test says so.
  if (horloge) await page.clock.pauseAt(new Date("2026-12-13T10:01:00"));
  return page;
}

// Answers the last ecrire_reglages call with the record it sent (or rejects with `rejet`).
async function repondreEcriture(page, rejet) {
  await attendreAppels(page, "ecrire_reglages", (await appels(page, "ecrire_reglages")).length || 1);
  const i = await dernierAppel(page, "ecrire_reglages");
  await page.evaluate(([k, r]) => {
    if (r !== undefined) __faux.rejeter(k, r);
    else __faux.repondre(k, __faux.appels[k].args.reglages);
  }, [i, rejet]);
}

const ecritures = async (page) => (await appels(page, "ecrire_reglages")).map((a) => a.args.reglages);
const texteLigne = (page, cle) => page.locator(`.ligne[data-cle="${cle}"]`).textContent();

describe("chargement", () => {
  test("les lignes, les sections et le fil des mises à jour absent sans maj_etat", async () => {
    const page = await ouvrir({ maj: { rejet: { type: "non_pris_en_charge", message: "non pris en charge : maj_etat" } } });
    assert.equal(await page.locator("h1").textContent(), "Réglages");
    assert.deepEqual(await page.locator(".entete-section h2").allTextContents(),
      ["Roues", "Mode clavier", "Conversions", "Outils", "Actions", "Démarrage"]);
    // The direct keys are hidden while their switch is off.
    assert.deepEqual(await page.locator(".ligne").evaluateAll((ls) => ls.map((l) => l.dataset.cle)),
      ["touche_roue", "touches_directes", "son", "raccourci_clavier", "epub_pdf", "compression", "terminal", "demarrage"]);
    assert.equal(await page.locator("#ctl-touche_roue").textContent(), "Alt");
    assert.equal(await page.locator("#ctl-raccourci_clavier").textContent(), "Ctrl + Alt + W");
    assert.match(await texteLigne(page, "demarrage"), /Lancer à l'ouverture de session/);
    assert.deepEqual(await page.locator("#ctl-terminal option").allTextContents(), ["Terminal du bureau", "XTerm"]);
    assert.equal(await page.locator(".modifies").count(), 0);
    assert.equal(await page.locator(".reinit:not(.cache)").count(), 0);
    assert.equal(await page.getByText("Mises à jour").count(), 0);
    assert.deepEqual(page.erreurs, []);
  });

  for (const [nom, rejet, texte] of [
    ["objet", { type: "io", message: "disque plein" }, "Réglages illisibles : disque plein"],
    ["texte", "panne", "Réglages illisibles : panne"],
  ]) {
    test(`échec de lire_reglages (${nom})`, async () => {
      const page = await ouvrir({ lecture: { rejet } });
      await page.waitForFunction(() => document.getElementById("app").textContent.length > 0);
      assert.equal(await page.locator("#app").textContent(), texte);
      assert.equal(await page.locator("input").count(), 0);
    });
  }

  test("Espace comme touche de la roue : un avertissement", async () => {
    const page = await ouvrir({ actuels: { touche_roue: "espace" } });
    assert.equal(await page.locator("#ctl-touche_roue").textContent(), "Espace");
    assert.match(await texteLigne(page, "touche_roue"), /préférez Alt/);
    assert.equal(await page.locator("#reinit-touche_roue").getAttribute("title"),
      "Revenir à la valeur par défaut (Alt)");
  });
});

describe("enregistrement", () => {
  test("échange des touches directes, les deux lignes confirmées", async () => {
    // The statuses last 1.6 s of the page's time: it stands still here.
    const page = await ouvrir({ actuels: { touches_directes: true }, horloge: true });
    await page.selectOption("#ctl-touche_conversions", "alt");
    await repondreEcriture(page);
    assert.deepEqual(await ecritures(page),
      [{ ...DEFAUT, touches_directes: true, touche_conversions: "alt", touche_outils: "maj" }]);
    await page.waitForSelector("#statut-touche_outils");
    assert.match(await page.locator("#statut-touche_conversions").textContent(), /Enregistré/);
    assert.match(await page.locator("#statut-touche_outils").textContent(), /Enregistré/);
    assert.equal(await page.locator("#ctl-touche_outils").inputValue(), "maj");
    assert.equal(await page.locator(".modifies").textContent(), "3 modifiés");
  });

  test("les lignes masquées comptent dans les modifiés", async () => {
    const page = await ouvrir({ actuels: { touche_conversions: "ctrl", touche_actions: "maj" } });
    assert.equal(await page.locator("#ctl-touche_conversions").count(), 0);
    assert.equal(await page.locator(".modifies").textContent(), "2 modifiés");
  });

  test("refus : l'ancienne valeur reste, l'erreur s'affiche 5 s", async () => {
    const page = await ouvrir({ horloge: true });
    await page.click("#ctl-son");
    await repondreEcriture(page, { type: "io", message: "chaque roue demande une touche différente" });
    await page.waitForSelector("#statut-son.erreur");
    assert.equal(await page.locator("#statut-son").textContent(), "chaque roue demande une touche différente");
    assert.equal(await page.locator("#ctl-son").getAttribute("aria-checked"), "true");
    assert.ok(await page.locator(`.ligne[data-cle="son"] .aide`).isHidden());
    await page.clock.runFor(4900);
    assert.equal(await page.locator("#statut-son").count(), 1);
    await page.clock.runFor(400);
    assert.equal(await page.locator("#statut-son").count(), 0);
    assert.ok(await page.locator(`.ligne[data-cle="son"] .aide`).isVisible());
  });

  test("confirmation 1,6 s, relancée par un nouveau retour", async () => {
    const page = await ouvrir({ horloge: true });
    await page.click("#ctl-son");
    await repondreEcriture(page);
    await page.waitForSelector("#statut-son");
    assert.equal(await page.locator("#ctl-son").getAttribute("aria-checked"), "false");
    assert.equal(await page.locator(".etat-bascule").first().textContent(), "Désactivé");
    await page.clock.runFor(1000);
    await page.click("#ctl-son");
    await repondreEcriture(page);
    await page.clock.runFor(1000);
    assert.equal(await page.locator("#statut-son").count(), 1);
    await page.clock.runFor(900);
    assert.equal(await page.locator("#statut-son").count(), 0);
  });

  test("réinitialisation : point, bouton et valeur par défaut", async () => {
    const page = await ouvrir({ actuels: { demarrage: true, compression: "fort" } });
    const ligne = page.locator('.ligne[data-cle="demarrage"]');
    assert.ok(await ligne.locator(".point").isVisible());
    const reinit = page.locator("#reinit-demarrage");
    assert.equal(await reinit.getAttribute("title"), "Revenir à la valeur par défaut (désactivé)");
    assert.equal(await page.locator("#reinit-compression").getAttribute("aria-label"),
      "Revenir à la valeur par défaut (Équilibré)");
    assert.equal(await page.locator("#reinit-son").getAttribute("tabindex"), "-1");
    await reinit.click();
    await repondreEcriture(page);
    assert.deepEqual((await ecritures(page))[0], { ...DEFAUT, compression: "fort" });
    await page.waitForFunction(() => document.querySelector("#reinit-demarrage").classList.contains("cache"));
    assert.ok(await ligne.locator(".point").isHidden());
  });

  test("segment : clic et flèches avec bouclage", async () => {
    const page = await ouvrir();
    await page.click("#ctl-epub_pdf-pages");
    await repondreEcriture(page);
    await page.waitForSelector('#ctl-epub_pdf-pages[aria-checked="true"]');
    await page.focus("#ctl-epub_pdf-pages");
    await page.keyboard.press("ArrowRight");
    await repondreEcriture(page);
    await page.waitForSelector('#ctl-epub_pdf-texte[aria-checked="true"]');
    assert.equal(await page.evaluate(() => document.activeElement.id), "ctl-epub_pdf-texte");
    assert.deepEqual((await ecritures(page)).map((r) => r.epub_pdf), ["pages", "texte"]);
  });
});

describe("capture des touches", () => {
  const cas = [
    { touche: "w", valeur: "W" },
    { touche: "Space", valeur: "espace" },
    { touche: "Shift", valeur: "maj" },
    { touche: "Control", valeur: "ctrl" },
    { touche: "F5", valeur: "F5" },
    { touche: "Delete", valeur: "Delete", affiche: "Suppr" },
    { touche: "Digit7", valeur: "7" },
  ];
  for (const c of cas) {
    test(`touche de la roue : ${c.touche}`, async () => {
      const page = await ouvrir();
      await page.click("#ctl-touche_roue");
      assert.equal(await page.locator("#ctl-touche_roue").textContent(), "Tapez une touche");
      assert.ok(await page.locator("#ctl-touche_roue.ecoute").isVisible());
      await page.keyboard.press(c.touche);
      await repondreEcriture(page);
      assert.deepEqual((await ecritures(page)).map((r) => r.touche_roue), [c.valeur]);
      await page.waitForFunction((t) => document.querySelector("#ctl-touche_roue").textContent === t,
        c.affiche ?? (c.valeur === "espace" ? "Espace" : c.valeur === "maj" ? "Maj" : c.valeur === "ctrl" ? "Ctrl" : c.valeur));
      assert.equal(await page.evaluate(() => document.activeElement.id), "ctl-touche_roue");
    });
  }

  test("touche de la roue refusée : Entrée, flèches, Début, Fin, Win", async () => {
    const page = await ouvrir({ horloge: true });
    await page.click("#ctl-touche_roue");
    for (const touche of ["Enter", "ArrowUp", "ArrowLeft", "Home", "End", "Meta"]) {
      await page.keyboard.press(touche);
      assert.equal(await page.locator("#statut-touche_roue").textContent(),
        "Entrée, les flèches, Début, Fin et Win servent ailleurs.", touche);
      assert.equal(await page.locator("#ctl-touche_roue").textContent(), "Tapez une touche");
    }
    await page.keyboard.press("Escape");
    assert.equal(await page.locator("#ctl-touche_roue").textContent(), "Alt");
    assert.equal((await appels(page, "ecrire_reglages")).length, 0);
  });

  test("la même touche termine l'écoute sans enregistrer ; quitter le bouton annule", async () => {
    const page = await ouvrir();
    await page.click("#ctl-touche_roue");
    await page.keyboard.press("Alt");
    assert.equal(await page.locator("#ctl-touche_roue").textContent(), "Alt");
    await page.click("#ctl-touche_roue");
    await page.focus("#recherche");
    assert.equal(await page.locator("#ctl-touche_roue").textContent(), "Alt");
    assert.equal((await appels(page, "ecrire_reglages")).length, 0);
  });

  test("raccourci : Ctrl+Alt+W enregistré et affiché, Maj+W refusé", async () => {
    const page = await ouvrir({ actuels: { raccourci_clavier: "Alt+F1" }, horloge: true });
    assert.equal(await page.locator("#ctl-raccourci_clavier").textContent(), "Alt + F1");
    await page.click("#ctl-raccourci_clavier");
    assert.equal(await page.locator("#ctl-raccourci_clavier").textContent(), "Tapez la combinaison");
    await page.keyboard.press("Shift+KeyW");
    assert.equal(await page.locator("#statut-raccourci_clavier").textContent(), "Ajoutez Ctrl ou Alt à la touche.");
    await page.keyboard.press("Control+Alt+KeyW");
    await repondreEcriture(page);
    assert.deepEqual((await ecritures(page)).map((r) => r.raccourci_clavier), ["Ctrl+Alt+W"]);
    await page.waitForFunction(() => document.querySelector("#ctl-raccourci_clavier").textContent === "Ctrl + Alt + W");
    // The current shortcut again: listening ends, nothing saved.
    await page.click("#ctl-raccourci_clavier");
    await page.keyboard.press("Control+Alt+KeyW");
    assert.equal(await page.locator("#ctl-raccourci_clavier").textContent(), "Ctrl + Alt + W");
    assert.equal((await appels(page, "ecrire_reglages")).length, 1);
    // Shift in the order Ctrl, Alt, Shift; the named keys shown through the list.
    await page.click("#ctl-raccourci_clavier");
    await page.keyboard.press("Alt+Shift+ArrowLeft");
    await repondreEcriture(page);
    assert.equal((await ecritures(page))[1].raccourci_clavier, "Alt+Shift+Left");
    await page.waitForFunction(() => document.querySelector("#ctl-raccourci_clavier").textContent === "Alt + Maj + Gauche");
  });
});

describe("recherche", () => {
  test("sans accent, marques, fil de section et nombre de masqués", async () => {
    const page = await ouvrir({ maj: { ok: { version: "0.2.2", disponible: null, verifiee: null, erreur: null, dev: false } } });
    await page.waitForSelector('.ligne[data-cle="maj"]');
    await page.fill("#recherche", "demarrage");
    assert.deepEqual(await page.locator(".ligne").evaluateAll((ls) => ls.map((l) => l.dataset.cle)), ["demarrage"]);
    assert.equal(await page.locator('.ligne[data-cle="demarrage"] .fil').textContent(), "Démarrage ›");
    assert.equal(await page.locator("#masques").textContent(), "8 réglages masqués");
    await page.fill("#recherche", "session");
    assert.deepEqual(await page.locator("mark").allTextContents(), ["session", "session"]);
    await page.fill("#recherche", "  reajustable ");
    assert.deepEqual(await page.locator("mark").allTextContents(), ["réajustable"]);
    await page.fill("#recherche", "zzz");
    assert.equal(await page.locator(".aucun").textContent(), "Aucun réglage ne correspond à « zzz ».");
    assert.equal(await page.locator("#masques").textContent(), "9 réglages masqués");
    await page.fill("#recherche", "telecharger");
    assert.deepEqual(await page.locator(".ligne").evaluateAll((ls) => ls.map((l) => l.dataset.cle)), ["maj"]);
    assert.equal(await page.locator(".fil").textContent(), "Mises à jour ›");
    await page.fill("#recherche", "");
    assert.equal(await page.locator("#masques").textContent(), "");
    await page.fill("#recherche", "e");
    assert.equal(await page.locator("#masques").textContent(), "Tous les réglages correspondent");
  });

  test("Entrée va au premier contrôle, Échap vide, Ctrl+F revient au champ", async () => {
    const page = await ouvrir();
    await page.fill("#recherche", "survol");
    await page.press("#recherche", "Enter");
    assert.equal(await page.evaluate(() => document.activeElement.id), "ctl-son");
    await page.keyboard.press("Control+f");
    assert.equal(await page.evaluate(() => document.activeElement.id), "recherche");
    await page.fill("#recherche", "pdf");
    await page.press("#recherche", "Enter");
    assert.equal(await page.evaluate(() => document.activeElement.id), "ctl-epub_pdf-texte");
    await page.focus("#recherche");
    await page.keyboard.press("Escape");
    assert.equal(await page.inputValue("#recherche"), "");
    assert.equal(await page.locator(".ligne").count(), 8);
  });
});

describe("mises à jour", () => {
  const base = { version: "0.2.2", disponible: null, verifiee: null, erreur: null, dev: false };
  const cas = [
    [{}, "Vireol 0.2.2. Vérification automatique au lancement, puis chaque jour.", "Rechercher"],
    [{ verifiee: "14:05" }, "Vireol 0.2.2, à jour (vérifié à 14:05).", "Rechercher"],
    [{ disponible: "0.3.0", verifiee: "14:05" }, "Vireol 0.2.2. La version 0.3.0 est prête à installer.", "Installer 0.3.0"],
    [{ dev: true, disponible: "0.3.0" }, "Vireol 0.2.2, build de développement : pas de vérification.", "Installer 0.3.0"],
    [{ erreur: "réseau injoignable", dev: true }, "réseau injoignable", "Rechercher"],
  ];
  for (const [champs, aide, bouton] of cas) {
    test(`aide : ${aide}`, async () => {
      const page = await ouvrir({ maj: { ok: { ...base, ...champs } } });
      await page.waitForSelector('.ligne[data-cle="maj"]');
      assert.equal(await page.locator('.ligne[data-cle="maj"] .aide').textContent(), aide);
      assert.equal(await page.locator("#ctl-maj").textContent(), bouton);
      assert.equal(await page.locator("#ctl-maj").isDisabled(), champs.dev === true);
      assert.equal(await page.locator('.ligne[data-cle="maj"] [role="alert"]').count(), champs.erreur ? 1 : 0);
    });
  }

  test("rechercher puis installer : libellés occupés, erreurs et événement", async () => {
    const page = await ouvrir({ maj: { ok: base } });
    await page.waitForSelector("#ctl-maj");
    await page.click("#ctl-maj");
    assert.equal(await page.locator("#ctl-maj").textContent(), "Recherche…");
    assert.ok(await page.locator("#ctl-maj").isDisabled());
    await attendreAppels(page, "maj_rechercher");
    await page.evaluate((r) => __faux.repondre(__faux.appels.findIndex((a) => a.commande === "maj_rechercher"), r),
      { ...base, disponible: "0.3.0", verifiee: "09:12" });
    await page.waitForFunction(() => document.querySelector("#ctl-maj").textContent === "Installer 0.3.0");
    await page.click("#ctl-maj");
    assert.equal(await page.locator("#ctl-maj").textContent(), "Installation…");
    await attendreAppels(page, "maj_installer");
    await page.evaluate(() => __faux.rejeter(__faux.appels.findIndex((a) => a.commande === "maj_installer"),
      "La signature de la mise à jour est invalide."));
    await page.waitForSelector('.ligne[data-cle="maj"] [role="alert"]');
    assert.equal(await page.locator('.ligne[data-cle="maj"] .aide').textContent(), "La signature de la mise à jour est invalide.");
    assert.equal(await page.locator("#ctl-maj").textContent(), "Installer 0.3.0");
    // "maj://etat" replaces the record.
    await page.evaluate((r) => __faux.emettre("maj://etat", r), { ...base, verifiee: "10:00" });
    await page.waitForFunction(() => document.querySelector("#ctl-maj").textContent === "Rechercher");
    // "vireol://reglages" replaces the settings shown.
    await page.evaluate((r) => __faux.emettre("vireol://reglages", r), { ...DEFAUT, son: false });
    await page.waitForFunction(() => document.querySelector("#ctl-son").getAttribute("aria-checked") === "false");
  });
});

test("capture d'écran, thème sombre", async () => {
  const page = await ouvrir({ actuels: { touches_directes: true, demarrage: true }, schema: "dark",
    maj: { ok: { version: "0.2.2", disponible: "0.3.0", verifiee: "09:12", erreur: null, dev: false } } });
  await page.waitForSelector('.ligne[data-cle="maj"]');
  await page.setViewportSize({ width: 560, height: 900 });
  const dossier = dossierCaptures();
  await mkdir(dossier, { recursive: true });
  await page.screenshot({ path: path.join(dossier, "reglages-sombre.png"), fullPage: true });
  const fond = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.equal(fond, "rgb(32, 32, 32)");
});
