// A model server on loopback that plays a script, for the browser tests that
// run tasks on the real agent engine. It speaks the openai-compatible chat
// completions format (streamed, with tool calls) at /v1/chat/completions and
// lists its one model at /v1/models; every request body is recorded, and so
// is every answer whose caller hung up before its end.
//
// A step answers one request: streamed `text` (and `thinking`) pieces with
// `delayMs` between them, then `toolCalls`; `holdBefore` / `holdAt` name a
// hold that the test releases (before answering, or after `holdAt.after`
// text pieces). A step with `when` answers only a request it accepts, so the
// steps of two tasks do not take each other's turn; `reply(request)` builds
// the rest of a step from the request. With `apiKey`, a request without
// that bearer key is refused with 401, as providers do. Holds, idle time
// and the server's life are bounded: it closes by itself.
import { createServer } from "node:http";

const MODEL = "roteiro-1";

/** A step that streams `text` in pieces of `size` characters. */
export function say(text, { size = 7, delayMs = 0, ...rest } = {}) {
  const pieces = [];
  for (let i = 0; i < text.length; i += size) pieces.push(text.slice(i, i + size));
  return { text: pieces, delayMs, ...rest };
}

/** A step that calls one tool, after an optional streamed text. */
export function call(name, args, text = "", options = {}) {
  return { ...say(text, options), toolCalls: [{ name, arguments: args }] };
}

/** The text of the newest message of a role in a recorded request. */
export function lastMessage(request, role) {
  const messages = request?.messages ?? [];
  for (let i = messages.length - 1; i >= 0; i--) {
    if (messages[i].role === role) {
      const content = messages[i].content;
      return typeof content === "string" ? content : JSON.stringify(content);
    }
  }
  return "";
}

/** The promise, or a failure after `ms`; the timer never outlives it. */
function bounded(promise, ms, message) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(message)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

function deferred() {
  let resolve;
  const promise = new Promise((r) => (resolve = r));
  return { promise, resolve };
}

export async function startScriptedModel({
  steps = [],
  holdTimeoutMs = 90_000,
  lifetimeMs = 15 * 60_000,
  apiKey = null,
} = {}) {
  const queue = [...steps];
  const requests = [];
  const holds = new Map(); // name → { reached, released }
  const waiters = new Set();
  const closing = deferred(); // ends every wait on the server
  const waiting = new Set(); // holds an answer waits at now
  let callSeq = 0;
  let hungUp = 0; // answers whose caller closed the connection before their end

  const hold = (name) => {
    if (!holds.has(name)) holds.set(name, { reached: deferred(), released: deferred() });
    return holds.get(name);
  };
  const notify = () => {
    for (const w of [...waiters]) w();
  };

  async function waitHold(name, res) {
    const h = hold(name);
    h.reached.resolve();
    waiting.add(name);
    notify();
    const closed = new Promise((r) => res.once("close", r));
    // a hold nobody releases ends by itself: the answer then goes on
    await bounded(Promise.race([h.released.promise, closed]), holdTimeoutMs, "").catch(() => {});
    waiting.delete(name);
  }

  const sse = (res, payload) => res.write(`data: ${JSON.stringify(payload)}\n\n`);
  const delta = (d, finish = null) => ({
    id: "chatcmpl-roteiro",
    object: "chat.completion.chunk",
    model: MODEL,
    choices: [{ index: 0, delta: d, finish_reason: finish }],
  });
  const pause = (ms) => (ms > 0 ? new Promise((r) => setTimeout(r, ms)) : Promise.resolve());

  async function play(step, res) {
    res.once("close", () => {
      if (res.writableEnded) return;
      hungUp++;
      notify();
    });
    if (step.holdBefore) await waitHold(step.holdBefore, res);
    if (step.status && step.status !== 200) {
      res.writeHead(step.status, { "Content-Type": "application/json" });
      res.end(step.errorBody ?? JSON.stringify({ error: { message: "falha roteirizada" } }));
      return;
    }
    res.writeHead(200, {
      "Content-Type": "text/event-stream",
      "Cache-Control": "no-cache",
      Connection: "keep-alive",
    });
    for (const piece of step.thinking ?? []) {
      await pause(step.delayMs);
      if (res.destroyed) return;
      sse(res, delta({ reasoning_content: piece }));
    }
    const text = step.text ?? [];
    for (let i = 0; i < text.length; i++) {
      if (step.holdAt && i === step.holdAt.after) await waitHold(step.holdAt.name, res);
      await pause(step.delayMs);
      if (res.destroyed) return;
      sse(res, delta({ content: text[i] }));
    }
    (step.toolCalls ?? []).forEach((c, index) => {
      // arguments arrive in two pieces, as real servers split them
      const args = JSON.stringify(c.arguments ?? {});
      const half = Math.floor(args.length / 2);
      const id = `call_${++callSeq}_${c.name}`;
      sse(
        res,
        delta({
          tool_calls: [
            {
              index,
              id,
              type: "function",
              function: { name: c.name, arguments: args.slice(0, half) },
            },
          ],
        }),
      );
      sse(res, delta({ tool_calls: [{ index, function: { arguments: args.slice(half) } }] }));
    });
    sse(res, delta({}, step.toolCalls?.length ? "tool_calls" : "stop"));
    sse(res, {
      id: "chatcmpl-roteiro",
      choices: [],
      usage: {
        prompt_tokens: 1200,
        completion_tokens: 300,
        prompt_cache_hit_tokens: 800,
        prompt_cache_miss_tokens: 400,
      },
    });
    res.end("data: [DONE]\n\n");
  }

  function take(request) {
    const index = queue.findIndex((s) => !s.when || s.when(request));
    if (index < 0) return null;
    const step = queue.splice(index, 1)[0];
    // a step built from what the model was sent, e.g. to echo a placeholder
    return step.reply ? { ...step, ...step.reply(request) } : step;
  }

  const server = createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://x");
    if (apiKey !== null && req.headers.authorization !== `Bearer ${apiKey}`) {
      res.writeHead(401, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ error: { message: "Incorrect API key provided" } }));
      return;
    }
    if (req.method === "GET" && url.pathname === "/v1/models") {
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ object: "list", data: [{ id: MODEL, object: "model" }] }));
      return;
    }
    if (req.method !== "POST" || url.pathname !== "/v1/chat/completions") {
      res.writeHead(404, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ error: { message: "rota desconhecida" } }));
      return;
    }
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      let body;
      try {
        body = JSON.parse(Buffer.concat(chunks).toString("utf8"));
      } catch {
        body = null; // recorded as it came: the test sees the malformed request
      }
      requests.push(body);
      notify();
      const step = take(body);
      if (!step) {
        res.writeHead(500, { "Content-Type": "application/json" });
        res.end(JSON.stringify({ error: { message: "roteiro esgotado" } }));
        return;
      }
      play(step, res).catch(() => res.destroy());
    });
  });

  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  const lifetime = setTimeout(() => close(), lifetimeMs);
  lifetime.unref();

  function close() {
    clearTimeout(lifetime);
    closing.resolve();
    for (const h of holds.values()) h.released.resolve();
    server.closeAllConnections();
    return new Promise((r) => server.close(() => r()));
  }

  /** Resolves once `test()` holds, re-checked on every request and hold; bounded. */
  function waitFor(test, message, timeoutMs = 30_000) {
    return new Promise((resolve, reject) => {
      const check = () => {
        if (!test()) return;
        waiters.delete(check);
        clearTimeout(timer);
        resolve();
      };
      const timer = setTimeout(() => {
        waiters.delete(check);
        reject(new Error(`scripted model: ${message} (requests: ${requests.length})`));
      }, timeoutMs);
      waiters.add(check);
      check();
    });
  }

  return {
    /** The full chat endpoint, as an openai-compatible profile's base URL. */
    url: `${base}/v1/chat/completions`,
    model: MODEL,
    requests,
    push: (...more) => queue.push(...more),
    pending: () => queue.length,
    release: (name) => hold(name).released.resolve(),
    /** Lets every answer that waits at a hold go on (a test that failed midway). */
    releaseWaiting: () => [...waiting].forEach((name) => hold(name).released.resolve()),
    /** Resolves when a request reached the named hold. */
    reached: (name, timeoutMs = 30_000) =>
      bounded(
        Promise.race([
          hold(name).reached.promise,
          closing.promise.then(() => Promise.reject(new Error("scripted model closed"))),
        ]),
        timeoutMs,
        `scripted model: hold ${name} not reached`,
      ),
    waitRequests: (n, timeoutMs) =>
      waitFor(() => requests.length >= n, `waiting for ${n} requests`, timeoutMs),
    /** Resolves once `n` answers in all lost their caller before their end. */
    waitHungUp: (n, timeoutMs) =>
      waitFor(() => hungUp >= n, `waiting for ${n} callers to hang up`, timeoutMs),
    close,
  };
}
