// The metadata window with a fake bridge: one file with its groups, several files, a PDF,
// editing, removing and restoring fields, the search, reading errors and the options sent.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { appels, attendreAppels, dernierAppel, environnement, nouvellePage } from "./aide.mjs";

const env = environnement();

const GROUPES = [
  {
    id: "exif", titre: "EXIF", champs: [
      { cle: "exif:Orientation", libelle: "Orientation", valeur: "Rotation de 90°", modifiable: false },
      { cle: "exif:Artist", libelle: "Auteur", valeur: "Ada", modifiable: true },
      { cle: "exif:DateTimeOriginal", libelle: "Date de prise de vue", valeur: "", modifiable: true },
    ],
  },
  {
    id: "texte", titre: "Texte", champs: [
      { cle: "Creator", libelle: "Créateur", valeur: "<img src=x onerror=\"globalThis.__pirate=1\">", modifiable: true },
    ],
  },
];

const PDF = [
  { id: "document", titre: "Document", champs: [{ cle: "Title", libelle: "Titre", valeur: "Rapport", modifiable: true }] },
  { id: "xmp", titre: "XMP", champs: [{ cle: "Metadata", libelle: "Metadata", valeur: "flux XMP présent", modifiable: false }] },
];

async function ouvrir(fichiers, lecture = { ok: GROUPES }) {
  const reponses = { etat_outil: { ok: { id: "removeMetadata", fichiers, mica: false } } };
  if (lecture) reponses.lire_metadonnees = lecture;
  const page = await nouvellePage(env.navigateur, { pont: { reponses } });
  await page.setViewportSize({ width: 480, height: 540 });
  await page.goto(`${env.serveur.url}/outil.html`);
  await page.waitForSelector(".ui-action");
  return page;
}

const enregistrer = (page) => page.getByRole("button", { name: "Enregistrer" });
const toutRetirer = (page) => page.getByRole("button", { name: "Tout retirer" });
const note = (page) => page.locator("text=Pour les photos, Tout retirer efface aussi");
const statut = (page) => page.locator(".rm-statut");
const notes = (page) => page.locator(".rm-note").allTextContents();
const NOTE_MEDIA = "Pour l'audio et la vidéo, Tout retirer enlève aussi la pochette et les pièces jointes.";
const NOTE_PDF = "Pour les PDF, Tout retirer enlève aussi les fichiers joints et les données cachées dans les images.";

describe("fenêtre Métadonnées", () => {
  test("trois fichiers : la liste des noms et Tout retirer seul", async () => {
    const page = await ouvrir(["/d/a.JPG", "/d/b.mp3", "/d/c.pdf"], null);
    assert.equal(await page.title(), "Métadonnées");
    assert.equal(await page.locator(".rm-entete .ui-legende").textContent(), "3 fichiers");
    assert.equal(await page.getByRole("textbox", { name: "Rechercher dans les métadonnées" }).count(), 0);
    assert.deepEqual(await page.locator(".rm-fichier").allTextContents(), ["a.JPG", "b.mp3", "c.pdf"]);
    assert.equal(await statut(page).textContent(),
      "Champ par champ, les métadonnées se modifient sur un fichier à la fois. Tout retirer s'applique à chacun.");
    assert.equal(await enregistrer(page).count(), 0);  // hidden
    assert.ok(await toutRetirer(page).isVisible());
    assert.ok(await note(page).isVisible());
    // What goes beyond the fields is said before the run, once per kind of file.
    const textes = await notes(page);
    assert.deepEqual(textes.slice(1), [NOTE_MEDIA, NOTE_PDF]);
    assert.equal((await appels(page, "lire_metadonnees")).length, 0);
    await toutRetirer(page).click();
    await attendreAppels(page, "executer_outil");
    assert.deepEqual((await appels(page, "executer_outil"))[0].args,
      { id: "removeMetadata", fichiers: ["/d/a.JPG", "/d/b.mp3", "/d/c.pdf"], options: { toutRetirer: true } });
  });

  test("un PDF seul : champs du document modifiables, XMP en lecture seule, la note des PDF", async () => {
    const page = await ouvrir(["/d/c.pdf"], { ok: PDF });
    await page.waitForSelector(".rm-liste[data-pret]");
    assert.equal(await note(page).count(), 0);
    assert.deepEqual(await notes(page), [NOTE_PDF]);
    assert.equal(await page.getByRole("textbox", { name: "Titre" }).inputValue(), "Rapport");
    const xmp = page.getByRole("region", { name: "XMP" }).locator("button");
    assert.ok(await xmp.isDisabled());
    assert.equal(await xmp.getAttribute("title"), "Ce champ ne se retire qu'avec Tout retirer");
    assert.equal(await page.getByRole("region", { name: "XMP" }).locator(".rm-valeur").getAttribute("title"),
      "flux XMP présent");
    assert.ok(await enregistrer(page).isDisabled());
  });

  test("modifier, revenir, retirer puis rétablir, enregistrer", async () => {
    const page = await ouvrir(["/d/photo.jpg"]);
    await page.waitForSelector(".rm-liste[data-pret]");
    assert.equal(await statut(page).isHidden(), true);
    assert.ok(await note(page).isVisible());
    // Values are shown as text, never as markup.
    assert.equal(await page.getByRole("textbox", { name: "Créateur" }).inputValue(),
      "<img src=x onerror=\"globalThis.__pirate=1\">");
    assert.equal(await page.evaluate(() => globalThis.__pirate), undefined);
    assert.equal(await page.getByRole("textbox", { name: "Date de prise de vue" }).getAttribute("placeholder"),
      "AAAA:MM:JJ HH:MM:SS");
    const auteur = page.getByRole("textbox", { name: "Auteur" });
    await auteur.fill("Grace");
    assert.ok(await enregistrer(page).isEnabled());
    await auteur.fill("Ada");
    assert.ok(await enregistrer(page).isDisabled());

    await auteur.fill("Grace");
    await page.getByRole("button", { name: "Retirer Auteur" }).click();
    assert.ok(await auteur.isDisabled());
    assert.ok(await page.locator(".rm-ligne.rm-retire").isVisible());
    await page.getByRole("button", { name: "Rétablir Auteur" }).click();
    assert.ok(await auteur.isEnabled());
    await page.getByRole("button", { name: "Retirer Créateur" }).click();
    await enregistrer(page).click();
    await attendreAppels(page, "executer_outil");
    assert.deepEqual((await appels(page, "executer_outil"))[0].args.options, {
      modifications: [
        { groupe: "exif", cle: "exif:Artist", valeur: "Grace" },
        { groupe: "texte", cle: "Creator", valeur: null },
      ],
    });
  });

  test("recherche sans accents, puis sans résultat", async () => {
    const page = await ouvrir(["/d/photo.jpg"]);
    await page.waitForSelector(".rm-liste[data-pret]");
    const recherche = page.getByRole("textbox", { name: "Rechercher dans les métadonnées" });
    assert.equal(await recherche.getAttribute("placeholder"), "Rechercher");
    await recherche.fill("  createur ");
    assert.ok(await page.getByRole("textbox", { name: "Créateur" }).isVisible());
    assert.ok(await page.getByRole("region", { name: "EXIF" }).isHidden());
    assert.equal(await statut(page).isHidden(), true);
    await recherche.fill("zzz");
    assert.equal(await statut(page).textContent(), "Aucun champ ne correspond.");
    assert.equal(await page.locator(".rm-groupe:visible").count(), 0);
    await recherche.fill("");
    assert.equal(await page.locator(".rm-groupe:visible").count(), 2);
  });

  test("erreur de lecture : le message dans la barre, Tout retirer reste utilisable", async () => {
    const page = await ouvrir(["/d/photo.png"], { rejet: { type: "manquant", message: "ImageMagick manquant" } });
    await page.waitForSelector(".ui-erreur:not([hidden])");
    assert.equal(await page.locator(".ui-erreur-texte").textContent(), "ImageMagick manquant");
    assert.equal(await statut(page).isHidden(), true);
    await toutRetirer(page).click();
    await attendreAppels(page, "executer_outil");
    assert.ok(await toutRetirer(page).isDisabled());
    assert.ok(await enregistrer(page).isDisabled());
    // A failure gives the buttons back.
    await page.evaluate((i) => __faux.rejeter(i, { type: "echec", message: "exiftool : non" }),
      await dernierAppel(page, "executer_outil"));
    await page.waitForFunction(() => !document.querySelector(".ui-action .ui-bouton").disabled);
    assert.equal(await page.locator(".ui-erreur-texte").textContent(), "exiftool : non");
    assert.ok(await enregistrer(page).isDisabled());
    assert.deepEqual((await appels(page, "executer_outil"))[0].args.options, { toutRetirer: true });
  });

  test("aucune métadonnée", async () => {
    const page = await ouvrir(["/d/son.mp3"], { ok: null });
    await page.waitForSelector(".rm-liste[data-pret]", { state: "attached" });
    assert.equal(await statut(page).textContent(), "Aucune métadonnée dans ce fichier.");
    assert.equal(await note(page).count(), 0);
    assert.deepEqual(await notes(page), [NOTE_MEDIA]);
  });
});
