// The two servers the set-up assistant reaches, on loopback: the download of
// its model file (served in two halves, the second held until the test lets
// it go, so progress shows mid-transfer) and an Ollama-compatible chat server
// that answers with a fixed reply and records what it was asked. Both close
// by themselves after a while.
import { createHash } from "node:crypto";
import { createServer } from "node:http";
import { listen } from "./support.mjs";

const LIFETIME_MS = 10 * 60_000;
const HOLD_LIMIT_MS = 120_000;

function closeLater(server) {
  const timer = setTimeout(() => server.close(), LIFETIME_MS);
  timer.unref();
  return () =>
    new Promise((resolve) => {
      clearTimeout(timer);
      server.closeAllConnections?.();
      server.close(() => resolve());
    });
}

/** Serves `/modelo.gguf`: the first half at once, the rest after `release()`. */
export async function startModelDownload(size = 6 * 1024 * 1024) {
  const content = Buffer.alloc(size);
  for (let i = 0; i < size; i++) content[i] = (i * 31) % 251;
  let release;
  const released = new Promise((resolve) => (release = resolve));
  let halfSent;
  const halfway = new Promise((resolve) => (halfSent = resolve));
  const server = createServer(async (req, res) => {
    if (req.url !== "/modelo.gguf") {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, {
      "Content-Type": "application/octet-stream",
      "Content-Length": String(size),
    });
    const half = Math.floor(size / 2);
    res.write(content.subarray(0, half));
    halfSent();
    let timer;
    await Promise.race([released, new Promise((r) => (timer = setTimeout(r, HOLD_LIMIT_MS)))]);
    clearTimeout(timer);
    res.end(content.subarray(half));
  });
  const url = await listen(server);
  return {
    url: `${url}/modelo.gguf`,
    sha256: createHash("sha256").update(content).digest("hex"),
    size,
    halfway,
    release,
    close: closeLater(server),
  };
}

/** An Ollama-style `/api/chat` that streams `reply` as JSON lines. */
export async function startOllamaChat(reply) {
  const requests = [];
  const server = createServer((req, res) => {
    let body = "";
    req.on("data", (c) => (body += c));
    req.on("end", () => {
      if (req.url !== "/api/chat") {
        res.writeHead(404).end();
        return;
      }
      requests.push(JSON.parse(body || "{}"));
      res.writeHead(200, { "Content-Type": "application/x-ndjson" });
      for (const word of reply.split(/(?<= )/)) {
        res.write(
          `${JSON.stringify({ message: { role: "assistant", content: word }, done: false })}\n`,
        );
      }
      res.end(
        `${JSON.stringify({ message: { role: "assistant", content: "" }, done: true, done_reason: "stop" })}\n`,
      );
    });
  });
  const url = await listen(server);
  return { url, requests, close: closeLater(server) };
}
