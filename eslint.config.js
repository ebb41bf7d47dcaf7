import js from "@eslint/js";
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";

const coreStaysBelowViews = {
  regex: "^(\\.\\./)+(app|tasks|settings)(/|$)",
  message: "ui/core must not import ui/app, ui/tasks or ui/settings.",
};

/** Views may take types from the clients' folder, never the clients themselves. */
const viewsSkipClients = (apiPath) => ({
  regex: `^(\\.\\./)+${apiPath}(/|$)`,
  allowTypeImports: true,
  message: "Views reach the services through store actions, not the clients.",
});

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
    rules: { "no-restricted-imports": ["error", { patterns: [coreStaysBelowViews] }] },
  },
  {
    // views reach the services only through store actions; types are shared
    files: ["ui/tasks/**/*.{ts,tsx}", "ui/settings/**/*.{ts,tsx}"],
    rules: { "no-restricted-imports": ["error", { patterns: [viewsSkipClients("core/api")] }] },
  },
  {
    // the core's own views: the workbench frame and the start-up screens
    files: ["ui/core/workbench/**/*.{ts,tsx}", "ui/core/startup/**/*.tsx"],
    rules: {
      "no-restricted-imports": [
        "error",
        { patterns: [coreStaysBelowViews, viewsSkipClients("api")] },
      ],
    },
  },
);
