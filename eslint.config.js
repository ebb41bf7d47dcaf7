import js from "@eslint/js";
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";

export default tseslint.config(
  { ignores: ["**/dist/**", "**/node_modules/**"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    // browser tests and benchmarks: Node scripts that also hand functions to the page
    files: ["**/*.mjs"],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
  },
  {
    files: ["**/*.{ts,tsx}"],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    plugins: { "react-hooks": reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
    },
  },
  {
    // the client core is assembled by ui/app and knows nothing of the views
    files: ["ui/core/**/*.{ts,tsx}"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              regex: "^(\\.\\./)+(app|tasks|settings)(/|$)",
              message: "ui/core must not import ui/app, ui/tasks or ui/settings.",
            },
          ],
        },
      ],
    },
  },
  {
    // views reach the services only through store actions; types are shared
    files: ["ui/tasks/**/*.{ts,tsx}", "ui/settings/**/*.{ts,tsx}"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              regex: "^(\\.\\./)+core/api(/|$)",
              allowTypeImports: true,
              message: "Views reach the services through store actions, not the clients.",
            },
          ],
        },
      ],
    },
  },
);
