// Lint of the pages: ESLint's recommended rules over the browser modules of ui/.
import js from "@eslint/js";
import globals from "globals";

export default [
  { files: ["ui/**/*.js"], ...js.configs.recommended },
  {
    files: ["ui/**/*.js"],
    languageOptions: { ecmaVersion: 2024, sourceType: "module", globals: { ...globals.browser } },
  },
];
