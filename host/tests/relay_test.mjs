// Runs the page's bridge script and each web view's relay in a stand-in
// window: a call reaches the web view's channel in its wire format, its answer
// settles the page's promise, and the relay stays inert where it must.
// usage: node relay_test.mjs <relay_scripts program>
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import vm from "node:vm";

const scripts = JSON.parse(execFileSync(process.argv[2], { encoding: "utf8" }));

// A top frame at `href`; `extra` adds the web view's own objects.
function frame(href, extra = {}) {
  const window = new EventTarget();
  window.top = window;
  Object.assign(window, extra);
  // The web views give the host's own scheme an origin; URL would say "null".
  const location = { href, origin: href.match(/^[a-z0-9]+:\/\/[^/]+/)[0] };
  window.location = location;
  const context = vm.createContext({ window, location, CustomEvent });
  return { window, run: (source) => vm.runInContext(source, context) };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));
// A promise's state after the pending work ran (values copied out of the
// page's realm, so they compare as plain objects).
async function settled(promise) {
  let state = "pending";
  promise.then(
    (value) => (state = { value: JSON.parse(JSON.stringify(value)) }),
    (error) => (state = { error }),
  );
  for (let i = 0; i < 5; i += 1) await tick();
  return state;
}

async function webkit() {
  const posted = [];
  const handler = {
    postMessage: (message) => {
      posted.push(JSON.parse(message));
      return posted.length === 1
        ? Promise.resolve(JSON.stringify({ ok: true, value: 42 }))
        : Promise.reject(new Error("caiu"));
    },
  };
  const page = frame("zavo://app/index.html", { webkit: { messageHandlers: { zavo: handler } } });
  page.run(scripts.page);
  page.run(scripts.webkit);
  const host = page.window.__ZAVO_HOST__;
  assert.deepEqual(await settled(host.invoke("plugin:app|version", { a: 1 })), { value: 42 });
  assert.deepEqual(posted[0], {
    cmd: "plugin:app|version",
    args: { a: 1 },
    frame: "zavo://app/index.html",
  });
  assert.deepEqual(await settled(host.invoke("encerrar_worker")), { error: "Error: caiu" });
  assert.deepEqual(posted[1].args, {});

  // No handler in this world: the call waits, nothing is sent.
  const bare = frame("zavo://app/index.html");
  bare.run(scripts.page);
  bare.run(scripts.webkit);
  assert.equal(await settled(bare.window.__ZAVO_HOST__.invoke("encerrar_worker")), "pending");
}

function stubWebView() {
  const webview = new EventTarget();
  webview.posted = [];
  webview.postMessage = (text) => webview.posted.push(JSON.parse(text));
  webview.answer = (data) => {
    const event = new Event("message");
    Object.defineProperty(event, "data", { value: data });
    webview.dispatchEvent(event);
  };
  return webview;
}

async function webview2() {
  const webview = stubWebView();
  const page = frame("zavo://app/index.html", { chrome: { webview } });
  page.run(scripts.page);
  page.run(scripts.webview2);
  const host = page.window.__ZAVO_HOST__;
  const first = host.invoke("plugin:app|version", { a: 1 });
  const second = host.invoke("encerrar_worker");
  const outcomes = Promise.all([settled(first), settled(second)]);
  assert.deepEqual(webview.posted, [
    { id: 1, cmd: "plugin:app|version", args: { a: 1 } },
    { id: 2, cmd: "encerrar_worker", args: {} },
  ]);
  // Answers name their call, in any order; what is not an answer is ignored.
  webview.answer(scripts.webview2_answer_failed);
  webview.answer({ not: "text" });
  webview.answer("not json");
  webview.answer(scripts.webview2_answer_ok);
  assert.deepEqual(await outcomes, [
    { value: { pronto: true } },
    { error: "Operação não permitida: x" },
  ]);

  // Inert in a frame inside the page and on a page of another origin.
  for (const [href, top] of [
    ["zavo://app/index.html", {}],
    ["https://example.test/", undefined],
  ]) {
    const view = stubWebView();
    const other = frame(href, { chrome: { webview: view } });
    if (top) other.window.top = top;
    other.run(scripts.page);
    other.run(scripts.webview2);
    assert.equal(await settled(other.window.__ZAVO_HOST__.invoke("encerrar_worker")), "pending");
    assert.deepEqual(view.posted, [], href);
  }
}

function hostEvent() {
  const page = frame("zavo://app/index.html");
  let detail;
  page.window.addEventListener("zavo:host-event", (event) => (detail = event.detail));
  page.run(scripts.host_event);
  assert.deepEqual(JSON.parse(detail), { channel: 3, message: 'a"b' });
}

await webkit();
await webview2();
hostEvent();
console.log("relay scripts: passed");
