// Page services: text helpers as tables, and the exact arguments each wrapper sends.
import assert from "node:assert/strict";
import { test } from "node:test";
import { appels, environnement, nouvellePage } from "./aide.mjs";

const env = environnement();
let page;
// One page of the application for the whole file, opened by the first test.
async function ouvrir() {
  if (!page) {
    page = await nouvellePage(env.navigateur, { pont: { reponses: { etat_outil: { ok: null } } }, duFichier: true });
    await page.goto(`${env.serveur.url}/outil.html`);
  }
  return page;
}

// Calls `nom` of ipc.js in the page with each argument list.
const appliquer = async (nom, listes) =>
  (await ouvrir()).evaluate(async ([n, l]) => {
    const ipc = await import("/commun/ipc.js");
    return l.map((args) => ipc[n](...args));
  }, [nom, listes]);

test("formaterTaille", async () => {
  const cas = [
    [0, "0 o"], [532, "532 o"], [999, "999 o"], [1000, "1,0 Ko"], [1500, "1,5 Ko"], [9999, "10,0 Ko"],
    [10_000, "10 Ko"], [15_000, "15 Ko"], [999_999, "1000 Ko"], [2_600_000, "2,6 Mo"],
    [3_000_000_000, "3,0 Go"], [1_500_000_000_000, "1500 Go"],
  ];
  assert.deepEqual(await appliquer("formaterTaille", cas.map(([n]) => [n])), cas.map(([, t]) => t));
});

test("texteErreur", async () => {
  await ouvrir();
  const textes = await page.evaluate(async () => {
    const { texteErreur } = await import("/commun/ipc.js");
    return [
      { type: "io", message: "x" }, { type: "echec", message: 42 }, "y", null, undefined, new Error("z"), 7,
    ].map(texteErreur);
  });
  assert.deepEqual(textes, ["x", "42", "y", "null", "undefined", "z", "7"]);
});

test("nomFichier", async () => {
  const cas = [
    ["C:\\dossier\\photo.jpg", "photo.jpg"], ["/home/moi/film.mp4", "film.mp4"], ["a/b/", ""],
    ["seul.txt", "seul.txt"], ["/mélangé\\deux/n.png", "n.png"],
  ];
  assert.deepEqual(await appliquer("nomFichier", cas.map(([c]) => [c])), cas.map(([, n]) => n));
});

test("arguments des commandes", async () => {
  await ouvrir();
  await page.evaluate(async () => {
    const ipc = await import("/commun/ipc.js");
    ipc.executerOutil("cropVideo", ["/a.mp4"], { zone: null });
    ipc.etatOutil();
    ipc.lireInfos("/a.mp4");
    ipc.apercuImage("/a.mp4");
    ipc.apercuImage("/a.mp4", 1.5);
    ipc.picsAudio("/a.wav", 400);
    ipc.picsAudio("/a.wav", 400, null);
    ipc.picsAudio("/a.wav", 400, 1);
    ipc.proxyVideo("/a.mkv");
    ipc.sonieAudio("/a.wav");
    ipc.bornesSon("/a.wav");
    ipc.vignettesPdf("/a.pdf");
    ipc.lireMetadonnees("/a.jpg");
    ipc.detecterZones("/a.jpg", "visages");
  });
  const recus = (await appels(page)).slice(1); // the page's own etat_outil comes first
  assert.deepEqual(recus, [
    { commande: "executer_outil", args: { id: "cropVideo", fichiers: ["/a.mp4"], options: { zone: null } } },
    { commande: "etat_outil", args: {} },
    { commande: "infos", args: { fichier: "/a.mp4" } },
    { commande: "apercu_image", args: { fichier: "/a.mp4" } },
    { commande: "apercu_image", args: { fichier: "/a.mp4", temps: 1.5 } },
    { commande: "pics_audio", args: { fichier: "/a.wav", points: 400 } },
    { commande: "pics_audio", args: { fichier: "/a.wav", points: 400, canal: null } },
    { commande: "pics_audio", args: { fichier: "/a.wav", points: 400, canal: 1 } },
    { commande: "proxy_video", args: { fichier: "/a.mkv" } },
    { commande: "sonie_audio", args: { fichier: "/a.wav" } },
    { commande: "bornes_son", args: { fichier: "/a.wav" } },
    { commande: "vignettes_pdf", args: { fichier: "/a.pdf" } },
    { commande: "lire_metadonnees", args: { fichier: "/a.jpg" } },
    { commande: "detecter_zones", args: { fichier: "/a.jpg", genre: "visages" } },
  ]);
  // Own keys only: an undefined member is absent before it reaches the bridge.
  const cles = await page.evaluate(async () => {
    const { apercuImage } = await import("/commun/ipc.js");
    const original = __VIREOL__.invoke;
    let vues;
    __VIREOL__.invoke = (c, a) => { vues = Object.keys(a); return Promise.resolve(); };
    apercuImage("/a.mp4");
    __VIREOL__.invoke = original;
    return vues;
  });
  assert.deepEqual(cles, ["fichier"]);
});

test("progression et URL des fichiers locaux", async () => {
  await ouvrir();
  const resultat = await page.evaluate(async () => {
    const ipc = await import("/commun/ipc.js");
    const recues = [];
    const fin = await ipc.ecouterProgression((c) => recues.push(c));
    __faux.emettre("vireol://progression", { tache: 4, fraction: 0.5, fichier: "/a.mp4" });
    fin();
    __faux.emettre("vireol://progression", { tache: 4, fraction: 1, fichier: "/a.mp4" });
    return { recues, url: ipc.urlFichier("/home/moi/a b.mp4") };
  });
  assert.deepEqual(resultat, {
    recues: [{ tache: 4, fraction: 0.5, fichier: "/a.mp4" }],
    url: "fichier://localhost/home/moi/a%20b.mp4",
  });
});

test("hors de l'application : rejet sans pont, abonnement neutre", async () => {
  const autre = await nouvellePage(env.navigateur);
  await autre.goto(`${env.serveur.url}/outil.html`);
  const resultat = await autre.evaluate(async () => {
    const ipc = await import("/commun/ipc.js");
    const fin = await ipc.ecouterProgression(() => {});
    fin();
    const rejet = await ipc.lireInfos("/a").then(() => "résolu", (e) => ipc.texteErreur(e));
    return { rejet, url: ipc.urlFichier("/tmp/é t.png") };
  });
  assert.deepEqual(resultat, {
    rejet: "commande indisponible hors de l'application : infos",
    url: "file:///tmp/%C3%A9%20t.png",
  });
  await autre.context().close();
});
