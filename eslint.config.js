// Lint of the pages and of their tests: ESLint's recommended rules over the browser modules of
// ui/ and the node:test files of tests/ui/.
import js from "@eslint/js";
import globals from "globals";

export default [
  { files: ["ui/**/*.js", "tests/ui/**/*.mjs"], ...js.configs.recommended },
  {
    files: ["ui/**/*.js"],
    languageOptions: { ecmaVersion: 2024, sourceType: "module", globals: { ...globals.browser } },
  },
  {
    // The tests run under node; the bodies they hand to the page (page.evaluate,
    // waitForFunction, addInitScript) run in the browser, so its globals are known too.
    files: ["tests/ui/**/*.mjs"],
    languageOptions: {
      ecmaVersion: 2024,
      sourceType: "module",
      globals: {
        ...globals.node,
        ...globals.browser,
        // What the fake bridge and the pages' test hooks put on the page's window.
        __VIREOL__: "readonly",
        __faux: "readonly",
        __contexte: "readonly",
        __issues: "readonly",
        __fractions: "readonly",
        __petales: "readonly",
        __audio: "readonly",
      },
    },
    // `({ champ, ...reste }) => reste` leaves a field out of a copy.
    rules: { "no-unused-vars": ["error", { ignoreRestSiblings: true }] },
  },
];
