// The real cloud service and the interface built against it, for the
// browser tests and the start-up benchmark.
import { spawn } from "node:child_process";
import { createReadStream, existsSync, statSync } from "node:fs";
import { mkdtemp } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { build } from "vite";
import { repoDir } from "./support.mjs";

// The cloud service accepts the interface only from its own origins; the
// development origin is the one a browser test can take.
export const APP_ORIGIN = "http://localhost:1420";
const APP_PORT = 1420;

export function findCloud() {
  const candidates = [
    process.argv[2],
    process.env.ZAVO_CLOUD_BIN,
    join(repoDir, "build/bin/zavo-cloud"),
  ].filter(Boolean);
  return candidates.find((path) => existsSync(path));
}

/**
 * Starts zavo-cloud on the given port (0: any) and resolves with its address.
 * Without a linked worker it reaches only the temp folder, where the tests
 * keep their work folders.
 */
export function startCloud(binary, dataDir, port = 0) {
  const args = ["--listen", `127.0.0.1:${port}`, "--data", dataDir, "--direct-root", tmpdir()];
  const child = spawn(binary, args, { stdio: ["ignore", "pipe", "pipe"] });
  return new Promise((resolve, reject) => {
    let seen = "";
    const timer = setTimeout(() => reject(new Error(`cloud did not start: ${seen}`)), 10_000);
    const read = (chunk) => {
      // the service logs little; a long tail keeps every line of a test run
      seen = (seen + chunk).slice(-1_000_000);
      const match = seen.match(/"address":"127\.0\.0\.1:(\d+)"/);
      if (match) {
        clearTimeout(timer);
        resolve({
          url: `http://127.0.0.1:${match[1]}`,
          port: Number(match[1]),
          /** The service's log lines so far (JSON, one a line). */
          log: () => seen,
          stop: () =>
            new Promise((done) => {
              if (child.exitCode !== null) return done();
              child.once("exit", done);
              child.kill("SIGTERM");
            }),
        });
      }
    };
    child.stdout.on("data", read);
    child.stderr.on("data", read);
    child.once("exit", (code) => reject(new Error(`cloud exited with ${code}: ${seen}`)));
  });
}

/**
 * Builds the app against the cloud service and a worker address; by default
 * one nobody listens on, so that the channel's calls fail at once.
 */
export async function buildApp(cloudUrl, workerUrl = "http://127.0.0.1:9") {
  const outDir = await mkdtemp(join(tmpdir(), "zavo-app-e2e-"));
  process.env.VITE_ZAVO_CLOUD_BASE_URL = cloudUrl;
  process.env.VITE_ZAVO_WORKER_BASE_URL = workerUrl;
  await build({
    configFile: join(repoDir, "ui/vite.config.ts"),
    logLevel: "warn",
    build: { outDir, emptyOutDir: true },
  });
  return outDir;
}

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
  ".ttf": "font/ttf",
};

export function serveApp(dir) {
  const server = createServer((req, res) => {
    let file = normalize(join(dir, decodeURIComponent((req.url ?? "/").split("?")[0])));
    if (!file.startsWith(dir) || !existsSync(file) || statSync(file).isDirectory()) {
      file = join(dir, "index.html");
    }
    res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
    createReadStream(file).pipe(res);
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(APP_PORT, "127.0.0.1", () =>
      resolve({ close: () => new Promise((r) => server.close(r)) }),
    );
  });
}
