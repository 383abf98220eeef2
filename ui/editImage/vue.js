// The retouch window: seventeen sliders previewed live on the GPU (WebGL 2); the colour
// settings are baked into a Hald colour table (a 512 by 512 PNG) that the tool applies at full
// size, clarity, grain and noise reduction are sent as numbers.
import { barreAction, cadre, creerElement, curseur, segment } from "../commun/kit.js";
import { lierFeuilles } from "../commun/feuilles.js";
import { adresseImage, chargerImage, signalerIllisible } from "../images/commun.js";

lierFeuilles(new URL("./vue.css", import.meta.url));

const signe = (v) => `${v >= 0 ? "+" : ""}${Math.round(v)}`;
const entier = (v) => String(Math.round(v));

/** The sliders: key, label, range, step, text, group. */
export const REGLAGES = Object.freeze([
  { cle: "exposition", libelle: "Exposition", min: -3, max: 3, pas: 0.01, format: (v) => `${v.toFixed(2).replace(".", ",")} EV`, groupe: "Lumière" },
  { cle: "luminosite", libelle: "Luminosité", min: -100, max: 100, format: signe, groupe: "Lumière" },
  { cle: "contraste", libelle: "Contraste", min: -100, max: 100, format: signe, groupe: "Lumière" },
  { cle: "hautes", libelle: "Hautes lumières", min: -100, max: 100, format: signe, groupe: "Lumière" },
  { cle: "ombres", libelle: "Ombres", min: -100, max: 100, format: signe, groupe: "Lumière" },
  { cle: "blancs", libelle: "Blancs", min: -100, max: 100, format: signe, groupe: "Lumière" },
  { cle: "noirs", libelle: "Noirs", min: -100, max: 100, format: signe, groupe: "Lumière" },
  { cle: "gamma", libelle: "Gamma", min: -100, max: 100, format: signe, groupe: "Lumière" },
  { cle: "temperature", libelle: "Température", min: -100, max: 100, format: signe, groupe: "Couleur" },
  { cle: "teinte", libelle: "Teinte", min: -100, max: 100, format: signe, groupe: "Couleur" },
  { cle: "saturation", libelle: "Saturation", min: -100, max: 100, format: signe, groupe: "Couleur" },
  { cle: "vibrance", libelle: "Vibrance", min: -100, max: 100, format: signe, groupe: "Couleur" },
  { cle: "ton", libelle: "Ton", min: -180, max: 180, format: (v) => `${Math.round(v)}°`, groupe: "Couleur" },
  { cle: "clarte", libelle: "Clarté", min: -100, max: 100, format: signe, groupe: "Détail" },
  { cle: "voile", libelle: "Voile", min: -100, max: 100, format: signe, groupe: "Détail" },
  { cle: "grain", libelle: "Grain", min: 0, max: 100, format: entier, groupe: "Détail" },
  { cle: "bruit", libelle: "Réduction du bruit", min: 0, max: 100, format: entier, groupe: "Détail" },
]);

const NON_COULEUR = new Set(["clarte", "grain", "bruit"]);
export const CLES_COULEUR = Object.freeze(REGLAGES.map((r) => r.cle).filter((c) => !NON_COULEUR.has(c)));

/** Every setting at 0. */
export const reglagesNuls = () => Object.fromEntries(REGLAGES.map((r) => [r.cle, 0]));

/** The preview values of the settings: stops, degrees, or the value over 100. */
export function valeursApercu(r) {
  const v = (cle) => Number(r[cle] ?? 0);
  return {
    E: v("exposition"), Lu: v("luminosite") / 100, Co: v("contraste") / 100, Hl: v("hautes") / 100,
    Om: v("ombres") / 100, Bl: v("blancs") / 100, No: v("noirs") / 100, Ga: v("gamma") / 100,
    Te: v("temperature") / 100, Ti: v("teinte") / 100, Sa: v("saturation") / 100, Vi: v("vibrance") / 100,
    To: v("ton"), Vo: v("voile") / 100, Cl: v("clarte") / 100, Gr: v("grain") / 100, Br: v("bruit") / 100,
  };
}

const lisse = (a, b, x) => {
  const t = Math.min(1, Math.max(0, (x - a) / (b - a)));
  return t * t * (3 - 2 * t);
};
const lum = ([r, g, b]) => 0.2126 * r + 0.7152 * g + 0.0722 * b;

/** The colour function on [r, g, b] in 0..1 with the preview values `v` (reference of the shader). */
export function fonctionCouleur(couleur, v) {
  let c = couleur.map((x) => Math.max(x, 0) ** 2.2 * 2 ** v.E).map((x) => x ** (1 / 2.2));
  c = c.map((x) => x + v.Lu * 0.25);
  c = c.map((x) => (x - 0.5) * (1 + v.Co) + 0.5);
  let L = lum(c);
  const ajout = v.Hl * 0.25 * lisse(0.45, 1, L) + v.Om * 0.25 * (1 - lisse(0, 0.55, L))
    + v.Bl * 0.15 * lisse(0.7, 1, L) + v.No * 0.15 * (1 - lisse(0, 0.3, L));
  c = c.map((x) => x + ajout);
  c = c.map((x) => Math.max(x, 0) ** (1 / (1 + v.Ga * 0.5)));
  c = [c[0] + v.Te * 0.08 + v.Ti * 0.03, c[1] - v.Ti * 0.06, c[2] - v.Te * 0.08 + v.Ti * 0.03];
  L = lum(c);
  c = c.map((x) => L + (x - L) * (1 + v.Sa));
  const s = Math.min(1, Math.max(0, Math.max(...c) - Math.min(...c)));
  L = lum(c);
  c = c.map((x) => L + (x - L) * (1 + v.Vi * (1 - s)));
  const [r, g, b] = c;
  const Y = 0.299 * r + 0.587 * g + 0.114 * b;
  const I = 0.596 * r - 0.274 * g - 0.322 * b;
  const Q = 0.211 * r - 0.523 * g + 0.312 * b;
  const a = (v.To * Math.PI) / 180;
  const I2 = I * Math.cos(a) - Q * Math.sin(a);
  const Q2 = I * Math.sin(a) + Q * Math.cos(a);
  c = [Y + 0.956 * I2 + 0.621 * Q2, Y - 0.272 * I2 - 0.647 * Q2, Y - 1.106 * I2 + 1.703 * Q2];
  if (v.Vo > 0) {
    const k = v.Vo * 0.3;
    c = c.map((x) => (x - 0.85 * k) / (1 - k));
  } else if (v.Vo < 0) {
    const f = -v.Vo * 0.3;
    c = c.map((x) => x + (0.85 - x) * f);
  }
  return c.map((x) => Math.min(1, Math.max(0, x)));
}

/** The identity Hald table of level 8: 512 by 512 RGBA bytes. */
export function tableIdentite() {
  const octets = new Uint8ClampedArray(512 * 512 * 4);
  for (let t = 0; t < 512 * 512; t += 1) {
    octets[t * 4] = Math.round(((t % 64) / 63) * 255);
    octets[t * 4 + 1] = Math.round(((Math.floor(t / 64) % 64) / 63) * 255);
    octets[t * 4 + 2] = Math.round((Math.floor(t / 4096) / 63) * 255);
    octets[t * 4 + 3] = 255;
  }
  return octets;
}

const SOMMETS = `#version 300 es
in vec2 position;
out vec2 uv;
void main() {
  uv = vec2(position.x * 0.5 + 0.5, 0.5 - position.y * 0.5);
  gl_Position = vec4(position, 0.0, 1.0);
}`;

const FRAGMENTS = `#version 300 es
precision highp float;
uniform sampler2D image;
uniform sampler2D flou;
uniform sampler2D identite;
uniform vec2 texel;
uniform int mode;
uniform float E, Lu, Co, Hl, Om, Bl, No, Ga, Te, Ti, Sa, Vi, To, Vo, Cl, Gr, Br;
in vec2 uv;
out vec4 sortie;

float lum(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

vec3 couleur(vec3 c) {
  c = pow(pow(max(c, 0.0), vec3(2.2)) * exp2(E), vec3(1.0 / 2.2));
  c += Lu * 0.25;
  c = (c - 0.5) * (1.0 + Co) + 0.5;
  float L = lum(c);
  c += Hl * 0.25 * smoothstep(0.45, 1.0, L) + Om * 0.25 * (1.0 - smoothstep(0.0, 0.55, L))
     + Bl * 0.15 * smoothstep(0.7, 1.0, L) + No * 0.15 * (1.0 - smoothstep(0.0, 0.3, L));
  c = pow(max(c, 0.0), vec3(1.0 / (1.0 + Ga * 0.5)));
  c += vec3(Te * 0.08 + Ti * 0.03, -Ti * 0.06, -Te * 0.08 + Ti * 0.03);
  L = lum(c);
  c = L + (c - L) * (1.0 + Sa);
  float s = clamp(max(c.r, max(c.g, c.b)) - min(c.r, min(c.g, c.b)), 0.0, 1.0);
  L = lum(c);
  c = L + (c - L) * (1.0 + Vi * (1.0 - s));
  float Y = dot(c, vec3(0.299, 0.587, 0.114));
  float I = dot(c, vec3(0.596, -0.274, -0.322));
  float Q = dot(c, vec3(0.211, -0.523, 0.312));
  float a = radians(To);
  float I2 = I * cos(a) - Q * sin(a);
  float Q2 = I * sin(a) + Q * cos(a);
  c = vec3(Y + 0.956 * I2 + 0.621 * Q2, Y - 0.272 * I2 - 0.647 * Q2, Y - 1.106 * I2 + 1.703 * Q2);
  if (Vo > 0.0) {
    float k = Vo * 0.3;
    c = (c - 0.85 * k) / (1.0 - k);
  } else if (Vo < 0.0) {
    c = mix(c, vec3(0.85), -Vo * 0.3);
  }
  return clamp(c, 0.0, 1.0);
}

void main() {
  if (mode == 1) {
    sortie = vec4(couleur(texture(identite, uv).rgb), 1.0);
    return;
  }
  vec3 c = texture(image, uv).rgb;
  if (Br > 0.0) {
    vec3 somme = vec3(0.0);
    for (int dy = -1; dy <= 1; dy++)
      for (int dx = -1; dx <= 1; dx++) somme += texture(image, uv + vec2(dx, dy) * texel).rgb;
    c = mix(c, somme / 9.0, Br * 0.6);
  }
  vec3 r = couleur(c);
  if (Cl != 0.0) r = clamp(r + Cl * 0.8 * (r - couleur(texture(flou, uv).rgb)), 0.0, 1.0);
  if (Gr > 0.0) {
    float h = fract(sin(dot(gl_FragCoord.xy + 17.0, vec2(12.9898, 78.233))) * 43758.5453);
    r = clamp(r + (h - 0.5) * Gr * 0.070 * 3.4641, 0.0, 1.0);
  }
  sortie = vec4(r, 1.0);
}`;

function compiler(gl, genre, texte) {
  const shader = gl.createShader(genre);
  gl.shaderSource(shader, texte);
  gl.compileShader(shader);
  if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(shader) ?? "shader");
  return shader;
}

function texture(gl, unite, filtre) {
  const t = gl.createTexture();
  gl.activeTexture(gl.TEXTURE0 + unite);
  gl.bindTexture(gl.TEXTURE_2D, t);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, filtre);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, filtre === gl.LINEAR_MIPMAP_LINEAR ? gl.LINEAR : filtre);
  return t;
}

/** Error thrown when the canvas gives no WebGL 2 context. */
export class SansWebgl2 extends Error {}

/**
 * The renderer on `canvas` for the loaded picture `image`: `dessiner(reglages)` draws the preview
 * at the canvas's pixel size, `table(reglages)` gives the colour table as a PNG data URL.
 */
export function creerRendu(canvas, image) {
  const gl = canvas.getContext("webgl2", { preserveDrawingBuffer: true, premultipliedAlpha: false });
  if (!gl) throw new SansWebgl2("L'aperçu en direct demande WebGL 2.");
  const w = image.naturalWidth || image.width;
  const h = image.naturalHeight || image.height;

  const programme = gl.createProgram();
  gl.attachShader(programme, compiler(gl, gl.VERTEX_SHADER, SOMMETS));
  gl.attachShader(programme, compiler(gl, gl.FRAGMENT_SHADER, FRAGMENTS));
  gl.linkProgram(programme);
  if (!gl.getProgramParameter(programme, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(programme) ?? "programme");
  gl.useProgram(programme);

  const tampon = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, tampon);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
  const position = gl.getAttribLocation(programme, "position");
  gl.enableVertexAttribArray(position);
  gl.vertexAttribPointer(position, 2, gl.FLOAT, false, 0, 0);

  gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
  gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
  gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);

  // The picture, shrunk first when it exceeds what the GPU takes.
  const maximum = gl.getParameter(gl.MAX_TEXTURE_SIZE);
  let source = image;
  if (w > maximum || h > maximum) {
    const f = maximum / Math.max(w, h);
    source = document.createElement("canvas");
    source.width = Math.max(1, Math.floor(w * f));
    source.height = Math.max(1, Math.floor(h * f));
    source.getContext("2d").drawImage(image, 0, 0, source.width, source.height);
  }
  texture(gl, 0, gl.LINEAR_MIPMAP_LINEAR);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, source);
  gl.generateMipmap(gl.TEXTURE_2D);

  // The blurred copy, at an eighth of the size.
  const flou = document.createElement("canvas");
  flou.width = Math.max(1, Math.round(w / 8));
  flou.height = Math.max(1, Math.round(h / 8));
  const c2 = flou.getContext("2d");
  c2.filter = `blur(${((Math.max(w, h) * 0.02) / 8).toFixed(2)}px)`;
  c2.drawImage(image, 0, 0, flou.width, flou.height);
  texture(gl, 1, gl.LINEAR);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, flou);

  texture(gl, 2, gl.NEAREST);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 512, 512, 0, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(tableIdentite().buffer));

  const u = (nom) => gl.getUniformLocation(programme, nom);
  gl.uniform1i(u("image"), 0);
  gl.uniform1i(u("flou"), 1);
  gl.uniform1i(u("identite"), 2);
  gl.uniform2f(u("texel"), 1 / w, 1 / h);

  const uniformes = (reglages) => {
    for (const [nom, valeur] of Object.entries(valeursApercu(reglages))) gl.uniform1f(u(nom), valeur);
  };

  // The off-screen target of the table.
  const cible = gl.createTexture();
  gl.activeTexture(gl.TEXTURE3);
  gl.bindTexture(gl.TEXTURE_2D, cible);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, 512, 512, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
  const fbo = gl.createFramebuffer();
  gl.bindFramebuffer(gl.FRAMEBUFFER, fbo);
  gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, cible, 0);
  gl.bindFramebuffer(gl.FRAMEBUFFER, null);

  return {
    dessiner(reglages) {
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      gl.viewport(0, 0, canvas.width, canvas.height);
      gl.uniform1i(u("mode"), 0);
      uniformes(reglages);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    },
    table(reglages) {
      gl.bindFramebuffer(gl.FRAMEBUFFER, fbo);
      gl.viewport(0, 0, 512, 512);
      gl.uniform1i(u("mode"), 1);
      uniformes(reglages);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
      const lus = new Uint8Array(512 * 512 * 4);
      gl.readPixels(0, 0, 512, 512, gl.RGBA, gl.UNSIGNED_BYTE, lus);
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      // Rows come bottom first: put them top first.
      const pixels = new ImageData(512, 512);
      for (let y = 0; y < 512; y += 1) pixels.data.set(lus.subarray((511 - y) * 2048, (512 - y) * 2048), y * 2048);
      const toile = document.createElement("canvas");
      toile.width = 512;
      toile.height = 512;
      toile.getContext("2d").putImageData(pixels, 0, 0);
      return toile.toDataURL("image/png");
    },
  };
}

/** Pixel size of the canvas for a w by h picture shown at scale s: never more than the picture's. */
export function taillePixels(w, h, s, ratio) {
  return {
    largeur: Math.max(1, Math.round(Math.min(w * s * ratio, w))),
    hauteur: Math.max(1, Math.round(Math.min(h * s * ratio, h))),
  };
}

export const vue = {
  async monter(racine, contexte) {
    const { corps, pied } = cadre(racine, { titre: "Retoucher la photo", fermer: contexte.fermer });
    const [premier = ""] = contexte.fichiers;
    const reglages = reglagesNuls();
    let reelle = false;
    let original = false;
    let rendu = null;
    let image = null;

    const toile = creerElement("canvas", "edi-toile");
    const zone = creerElement("div", "edi-zone", toile);
    const bascule = creerElement("button", "ui-bouton edi-bascule", "Taille réelle");
    bascule.type = "button";
    bascule.title = "Taille réelle ou ajustée";
    bascule.setAttribute("aria-pressed", "false");
    const echelle = creerElement("span", "edi-echelle", "100 %");
    const reinitialiser = creerElement("button", "ui-bouton", "Réinitialiser");
    reinitialiser.type = "button";
    reinitialiser.disabled = true;
    const boutonOriginal = creerElement("button", "ui-bouton", "Original");
    boutonOriginal.type = "button";
    boutonOriginal.title = "Maintenir pour voir l'original";
    const barreHaut = creerElement("div", "edi-barre", bascule, echelle, creerElement("span", "edi-espace"), reinitialiser, boutonOriginal);
    corps.append(creerElement("div", "edi-apercu", barreHaut, zone));

    const redessiner = () => {
      if (!rendu || !image) return;
      const w = image.naturalWidth;
      const h = image.naturalHeight;
      const s = reelle ? 1 : Math.min(zone.clientWidth / w, zone.clientHeight / h);
      const taille = taillePixels(w, h, s, globalThis.devicePixelRatio || 1);
      if (toile.width !== taille.largeur) toile.width = taille.largeur;
      if (toile.height !== taille.hauteur) toile.height = taille.hauteur;
      toile.style.width = `${w * s}px`;
      toile.style.height = `${h * s}px`;
      zone.classList.toggle("reelle", reelle);
      echelle.textContent = `${Math.round(s * 100)} %`;
      rendu.dessiner(original ? reglagesNuls() : reglages);
    };
    const majReinit = () => {
      reinitialiser.disabled = REGLAGES.every((r) => reglages[r.cle] === 0);
    };

    // The three groups share the room under the preview, one shown at a time, so that the
    // preview stays in view while any slider moves; the tracks line up in a grid.
    const curseurs = new Map();
    const groupes = new Map();
    for (const r of REGLAGES) {
      if (!groupes.has(r.groupe)) {
        const panneau = creerElement("div", "edi-groupe");
        panneau.setAttribute("role", "group");
        panneau.setAttribute("aria-label", r.groupe);
        groupes.set(r.groupe, panneau);
      }
      const c = curseur({
        libelle: r.libelle, min: r.min, max: r.max, pas: r.pas ?? 1, valeur: 0, defaut: 0,
        disposition: "ligne", format: r.format,
        onChange: (v) => {
          reglages[r.cle] = v;
          majReinit();
          redessiner();
        },
      });
      curseurs.set(r.cle, c);
      groupes.get(r.groupe).append(c.element);
    }
    const montrerGroupe = (nom) => {
      for (const [g, panneau] of groupes) panneau.hidden = g !== nom;
    };
    const [premierGroupe] = groupes.keys();
    const choixGroupe = segment({
      libelle: "Groupe de réglages",
      options: [...groupes.keys()].map((g) => ({ valeur: g, libelle: g })),
      valeur: premierGroupe,
      onChange: montrerGroupe,
    });
    montrerGroupe(premierGroupe);
    corps.append(creerElement("div", "edi-reglages", choixGroupe.element, ...groupes.values()));

    reinitialiser.addEventListener("click", () => {
      for (const r of REGLAGES) {
        reglages[r.cle] = 0;
        curseurs.get(r.cle).definir(0);
      }
      majReinit();
      redessiner();
    });
    bascule.addEventListener("click", () => {
      reelle = !reelle;
      bascule.setAttribute("aria-pressed", String(reelle));
      redessiner();
    });
    const voirOriginal = (oui) => {
      if (original === oui) return;
      original = oui;
      boutonOriginal.classList.toggle("tenu", oui);
      redessiner();
    };
    boutonOriginal.addEventListener("pointerdown", (e) => {
      if (e.button === 0) voirOriginal(true);
    });
    for (const nom of ["pointerup", "pointerleave", "pointercancel", "blur"]) {
      boutonOriginal.addEventListener(nom, () => voirOriginal(false));
    }
    boutonOriginal.addEventListener("keydown", (e) => {
      if (e.key === " ") {
        e.preventDefault();
        voirOriginal(true);
      }
    });
    boutonOriginal.addEventListener("keyup", (e) => {
      if (e.key === " ") voirOriginal(false);
    });
    if (typeof ResizeObserver !== "undefined") new ResizeObserver(redessiner).observe(zone);

    const barre = barreAction(contexte, {
      libelle: "Enregistrer une copie retouchée",
      aDesactiver: [...curseurs.values()],
      options: () => {
        const options = {};
        if (rendu && CLES_COULEUR.some((c) => reglages[c] !== 0)) options.lut = rendu.table(reglages);
        options.clarte = reglages.clarte;
        options.grain = reglages.grain;
        options.bruit = reglages.bruit;
        return options;
      },
    });
    pied.append(barre.element);

    try {
      // The colour table is computed from the picture: nothing runs before it is shown.
      image = await barre.attendre(adresseImage(premier).then(chargerImage));
      rendu = creerRendu(toile, image);
      racine.dataset.rendu = "";
      redessiner();
    } catch (e) {
      // Without WebGL 2 ImageMagick still applies clarity, grain and noise reduction; a picture
      // that cannot be shown is named, and nothing runs on it.
      if (e instanceof SansWebgl2) barre.erreur.afficher(e.message);
      else signalerIllisible({ element: zone }, premier, barre);
    }
    // For tests and diagnostics: the live renderer and settings.
    vue.etat = { rendu: () => rendu, reglages: () => ({ ...reglages }), toile };
  },
};
