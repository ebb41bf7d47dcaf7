// Shared by the browser tests and the benchmark: static servers, the
// harness build and a headless Chromium.
import { createReadStream, existsSync, statSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { chromium } from "playwright-core";
import { build } from "vite";

export const repoDir = fileURLToPath(new URL("../..", import.meta.url));
const harnessDir = fileURLToPath(new URL("./harness", import.meta.url));

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
  ".ttf": "font/ttf",
};

export function listen(server) {
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => resolve(`http://127.0.0.1:${server.address().port}`));
  });
}

/** Serves a built directory; unknown paths get index.html. */
export async function serveDir(dir) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent((req.url ?? "/").split("?")[0]);
    let file = normalize(join(dir, path));
    if (!file.startsWith(dir) || !existsSync(file) || statSync(file).isDirectory()) {
      file = join(dir, "index.html");
    }
    res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
    createReadStream(file).pipe(res);
  });
  const url = await listen(server);
  return { url, close: () => new Promise((r) => server.close(r)) };
}

/** Builds the harness page against the given cloud address into a temporary folder. */
export async function buildHarness(cloudUrl) {
  const outDir = await mkdtemp(join(tmpdir(), "zavo-harness-"));
  await build({
    configFile: false,
    root: harnessDir,
    logLevel: "warn",
    plugins: [react()],
    define: { "import.meta.env.VITE_ZAVO_CLOUD_BASE_URL": JSON.stringify(cloudUrl) },
    build: { outDir, emptyOutDir: true },
  });
  return { dir: outDir, remove: () => rm(outDir, { recursive: true, force: true }) };
}

/** `options` go to the launch, e.g. to leave signals to a test that ends its own services. */
export function launchChromium(options = {}) {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking"],
    ...options,
  });
}

export function log(...args) {
  console.log(...args);
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function check(condition, message) {
  if (!condition) throw new Error(message);
}

/** Reads until `test` accepts the value, every 50 ms, up to `tries` times. */
export async function until(read, test, message, tries = 200) {
  let value;
  for (let i = 0; i < tries; i++) {
    value = await read();
    if (test(value)) return value;
    await sleep(50);
  }
  throw new Error(`${message} (last: ${JSON.stringify(value)?.slice(0, 400)})`);
}
