// An axe-core scan of what a page shows, in both themes, against the WCAG 2.2
// A and AA rules. The engine's source is injected into the page, so the scan
// sees the real layout, colours and accessibility tree of Chromium.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const AXE_SOURCE = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

export const WCAG_TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa"];
export const THEMES = ["dark", "light"];

async function injectAxe(page) {
  const present = await page.evaluate(() => typeof window.axe === "object");
  if (!present) await page.addScriptTag({ content: AXE_SOURCE });
}

/** Sets the theme the way the root view does, and waits for the repaint. */
export async function setTheme(page, theme) {
  await page.evaluate(async (t) => {
    document.documentElement.dataset.theme = t;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  }, theme);
}

/**
 * The violations of the page as shown now, one entry per rule and element:
 * `{ rule, impact, target, summary }`. `exclude` lists selectors left out
 * (content the page does not draw itself, such as a PDF frame).
 */
export async function violations(page, exclude = []) {
  await injectAxe(page);
  const result = await page.evaluate(
    async ({ tags, exclude }) => {
      // animations would catch colours midway
      const settled = document.createElement("style");
      settled.textContent =
        "*,*::before,*::after{animation-play-state:paused!important;transition:none!important}";
      document.head.append(settled);
      try {
        const context = exclude.length ? { exclude: exclude.map((s) => [s]) } : document;
        const found = await window.axe.run(context, {
          runOnly: { type: "tag", values: tags },
          resultTypes: ["violations"],
        });
        return found.violations.flatMap((v) =>
          v.nodes.map((n) => ({
            rule: v.id,
            impact: v.impact,
            target: n.target.join(" "),
            summary: n.failureSummary?.split("\n").slice(0, 3).join(" ") ?? "",
          })),
        );
      } finally {
        settled.remove();
      }
    },
    { tags: WCAG_TAGS, exclude },
  );
  return result;
}

/**
 * Scans in both themes and gives back the theme the page had. Returns
 * `{ dark: [...], light: [...] }`.
 */
export async function scanBothThemes(page, exclude = []) {
  const original = await page.evaluate(() => document.documentElement.dataset.theme ?? "dark");
  const found = {};
  try {
    for (const theme of THEMES) {
      await setTheme(page, theme);
      found[theme] = await violations(page, exclude);
    }
  } finally {
    await setTheme(page, original);
  }
  return found;
}

/** One line per violating element, for a failure message. */
export function describe(found) {
  return Object.entries(found)
    .flatMap(([theme, list]) =>
      list.map((v) => `[${theme}] ${v.rule} (${v.impact}) ${v.target} — ${v.summary}`),
    )
    .join("\n       ");
}
