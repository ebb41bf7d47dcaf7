// Start-up figures of the production build in headless Chromium against the
// real cloud service: navigation to an interactive sign-in screen, to the
// workbench with a stored session and after signing in, and the JavaScript
// the sign-in screen needs (gzip). Prints medians of several loads.
// Usage: node bench/ui/startup.mjs [path/to/zavo-cloud]
import { mkdtemp, rm } from "node:fs/promises";
import { cpus, loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { gzipSync } from "node:zlib";
import {
  APP_ORIGIN,
  buildApp,
  findCloud,
  serveApp,
  startCloud,
} from "../../ui/e2e/cloudSupport.mjs";
import { launchChromium } from "../../ui/e2e/support.mjs";

const RUNS = 7;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function post(url, body) {
  const res = await fetch(url, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`${url}: ${res.status} ${await res.text()}`);
  return res.json();
}

// Marks, in the page's own clock, the first moment each screen is there, so
// the figures do not include the test driver's polling delay.
function markScreens() {
  window.__shown = {};
  const note = () => {
    const marks = window.__shown;
    const email = document.querySelector("input[aria-label='Email']");
    if (!marks.signIn && email && !email.disabled) marks.signIn = performance.now();
    const state = document.querySelector(".root-view")?.getAttribute("data-state");
    if (!marks.workbench && state === "workbench" && document.querySelector(".status-bar")) {
      marks.workbench = performance.now();
    }
  };
  new MutationObserver(note).observe(document, { childList: true, subtree: true });
}

/** Milliseconds from navigation start until the screen was first there. */
async function shownAt(page, screen) {
  await page.waitForFunction((s) => window.__shown?.[s] !== undefined, screen, {
    timeout: 20_000,
  });
  return page.evaluate((s) => window.__shown[s], screen);
}

async function main() {
  const binary = findCloud();
  if (!binary) throw new Error("zavo-cloud not found: build it or pass its path");
  const dataDir = await mkdtemp(join(tmpdir(), "zavo-cloud-bench-"));
  const cloud = await startCloud(binary, dataDir);
  const appDir = await buildApp(cloud.url);
  const app = await serveApp(appDir);
  const browser = await launchChromium();
  try {
    const email = `bench.${Date.now()}@exemplo.com`;
    const password = "senha-bench-1";
    const { versao } = await (await fetch(`${cloud.url}/api/auth/termos`)).json();
    const { access_token: token } = await post(`${cloud.url}/api/auth/register`, {
      email,
      password,
      display_name: "Bench Mark",
      documento: "123.456.789-01",
      aceite_termos_versao: versao,
    });

    const signIn = [];
    const loaded = [];
    const restored = [];
    const afterLogin = [];
    let initialJs = null;
    for (let run = 0; run < RUNS; run++) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      await context.addInitScript(markScreens);
      const page = await context.newPage();
      const scripts = [];
      page.on("response", async (res) => {
        if (res.url().endsWith(".js")) scripts.push(res.body().then((b) => [res.url(), b]));
      });
      await page.goto(APP_ORIGIN);
      signIn.push(await shownAt(page, "signIn"));
      loaded.push(
        await page.evaluate(
          () => performance.getEntriesByType("navigation")[0].domContentLoadedEventEnd,
        ),
      );
      if (initialJs === null) {
        const bodies = await Promise.all(scripts);
        initialJs = {
          files: bodies.map(([url]) => url.split("/").pop()),
          raw: bodies.reduce((sum, [, body]) => sum + body.length, 0),
          gzip: bodies.reduce((sum, [, body]) => sum + gzipSync(body).length, 0),
        };
      }
      await page.getByLabel("Email", { exact: true }).fill(email);
      await page.getByLabel("Senha", { exact: true }).fill(password);
      const clicked = await page.evaluate(() => performance.now());
      await page.getByRole("button", { name: "Entrar", exact: true }).click();
      afterLogin.push((await shownAt(page, "workbench")) - clicked);
      await context.close();

      const stored = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      await stored.addInitScript((t) => localStorage.setItem("zavo:token", t), token);
      await stored.addInitScript(markScreens);
      const restoredPage = await stored.newPage();
      await restoredPage.goto(APP_ORIGIN);
      restored.push(await shownAt(restoredPage, "workbench"));
      await stored.close();
    }
    const ms = (v) => `${Math.round(v)} ms`;
    console.log(
      `runs: ${RUNS} (medians); load average now ${loadavg()[0].toFixed(1)} on ${cpus().length} cores`,
    );
    console.log(`navigation → interactive sign-in screen: ${ms(median(signIn))}`);
    console.log(
      `  of which until the page's script has run (DOMContentLoaded): ${ms(median(loaded))}`,
    );
    console.log(`click "Entrar" → workbench: ${ms(median(afterLogin))}`);
    console.log(`navigation → workbench with a stored session: ${ms(median(restored))}`);
    console.log(
      `initial JavaScript: ${(initialJs.gzip / 1024).toFixed(1)} KB gzip ` +
        `(${(initialJs.raw / 1024).toFixed(1)} KB raw; ${initialJs.files.join(", ")})`,
    );
  } finally {
    await browser.close();
    await app.close();
    await cloud.stop();
    await rm(appDir, { recursive: true, force: true });
    await rm(dataDir, { recursive: true, force: true });
  }
}

await main();
