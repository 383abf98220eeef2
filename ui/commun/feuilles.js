// The page's one way of adding style sheets: a view, a shared view module or a page asks for
// its sheets when it starts, and a sheet already in the page is not added twice.
// @ts-check

/**
 * Adds each style sheet once, in order. An address is matched by what it resolves to, so
 * "/video/commun.css" and an absolute URL of the same file are the same sheet.
 * @param {...(string | URL)} adresses
 */
export function lierFeuilles(...adresses) {
  if (typeof document === "undefined") return;
  for (const adresse of adresses) {
    const href = String(adresse);
    const absolue = new URL(href, document.baseURI).href;
    const liens = /** @type {HTMLLinkElement[]} */ ([...document.querySelectorAll("link[rel=stylesheet]")]);
    if (liens.some((l) => l.href === absolue)) continue;
    const lien = document.createElement("link");
    lien.rel = "stylesheet";
    lien.href = href;
    document.head.append(lien);
  }
}
