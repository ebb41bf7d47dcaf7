// The client core in real Chromium: start-up and the root view's gate on the
// built page, freeze diagnostics with real local storage, and the task event
// stream with a real EventSource against a throw-away service on loopback.
// Run after `npm run build`: node ui/e2e/run.mjs
import { existsSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import {
  buildHarness,
  check,
  launchChromium,
  listen,
  repoDir,
  serveDir,
  sleep,
  until,
} from "./support.mjs";

const CLOUD = "http://127.0.0.1:8710";
const WORKER = "http://127.0.0.1:8765";
const DEBUG_ENDPOINT = "http://127.0.0.1:8000";

// ---------------------------------------------------------------- services

/** Task event streams, scripted by task id. */
function startEventService() {
  const connections = [];
  const server = createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    const match = url.pathname.match(/^\/api\/tasks\/([^/]+)\/events$/);
    if (!match) {
      res.writeHead(404, { "Access-Control-Allow-Origin": "*" });
      res.end();
      return;
    }
    const taskId = match[1];
    const attempt = connections.filter((c) => c.taskId === taskId).length + 1;
    const connection = { taskId, query: url.search, attempt, closedByClient: false };
    connections.push(connection);
    req.on("close", () => (connection.closedByClient = !res.writableEnded));
    res.writeHead(200, {
      "Content-Type": "text/event-stream",
      "Cache-Control": "no-cache",
      "Access-Control-Allow-Origin": "*",
    });
    const send = (data, event = "task_event") => res.write(`event: ${event}\ndata: ${data}\n\n`);
    res.write("retry: 100\n\n");
    if (taskId === "finishing") {
      send(JSON.stringify({ tool_name: "read_file", status: "ok" }));
      send("{not json");
      send(JSON.stringify({ status: "done" }));
      res.end();
    } else if (taskId === "dropping" && attempt === 1) {
      send(JSON.stringify({ tool_name: "", status: "running" }));
      res.end();
    } else if (taskId === "dropping") {
      send(JSON.stringify({ status: "error" }));
      res.end();
    } else {
      send(JSON.stringify({ status: "running" }));
      send(JSON.stringify({ status: "other-type" }), "ping");
    }
  });
  return listen(server).then((url) => ({
    url,
    connections,
    close: () => {
      server.closeAllConnections();
      return new Promise((r) => server.close(r));
    },
  }));
}

// ---------------------------------------------------------------- app page

const user = {
  email: "a@b.c",
  display_name: "A",
  cadastro_completo: true,
  termos_pendentes: false,
  has_password: true,
};

/** The built page talks to the services at their fixed addresses; answer them here. */
async function routeServices(page, answers) {
  const calls = [];
  await page.route(`${CLOUD}/**`, (route) => {
    const url = new URL(route.request().url());
    calls.push(`${route.request().method()} ${url.pathname}`);
    const answer = answers[`${route.request().method()} ${url.pathname}`];
    if (!answer) return route.fulfill({ status: 404, json: { detail: "" } });
    return route.fulfill({ status: answer.status ?? 200, json: answer.json ?? {} });
  });
  await page.route(`${WORKER}/**`, (route) => {
    calls.push(`${route.request().method()} ${new URL(route.request().url()).pathname}`);
    return route.fulfill({ status: 200, json: {} });
  });
  await page.route(`${DEBUG_ENDPOINT}/**`, (route) => route.abort("connectionrefused"));
  return calls;
}

/** The root view's state: restoring, signed-out, completion or workbench. */
const screen = (page) =>
  page.evaluate(() => document.querySelector(".root-view")?.getAttribute("data-state") ?? null);

const storedLog = (page, key = "zavo.freezeTrap.v1") =>
  page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? "null"), key);

function appTests(context, appUrl) {
  const open = async (answers = {}, init) => {
    const page = await context.newPage();
    const calls = await routeServices(page, answers);
    if (init) await page.addInitScript(init);
    return { page, calls };
  };

  return {
    async "no stored token: the sign-in screen shows at once, outside the host, unscaled"() {
      const { page, calls } = await open();
      await page.goto(appUrl);
      await until(
        () => screen(page),
        (s) => s === "signed-out",
        "sign-in screen",
      );
      const root = await page.evaluate(() => ({
        lang: document.documentElement.lang,
        title: document.title,
        theme: document.documentElement.dataset.theme,
        desktop: document.documentElement.classList.contains("desktop-app"),
        zoom: getComputedStyle(document.documentElement).zoom,
        spinner: document.body.textContent.includes("Conectando…"),
      }));
      check(root.lang === "pt-BR" && root.title === "Zavo AI", JSON.stringify(root));
      check(root.theme === "dark" && !root.desktop && root.zoom === "1", JSON.stringify(root));
      check(!root.spinner, "spinner still shown");
      check(!calls.includes("GET /api/auth/me"), "asked for the user without a token");
      await page.close();
    },

    async "inside the host the root element is marked and scaled to 90 %"() {
      const { page } = await open({}, () => {
        window.__ZAVO_HOST__ = { invoke: async () => undefined };
      });
      await page.goto(appUrl);
      await until(
        () => screen(page),
        (s) => s === "signed-out",
        "sign-in screen",
      );
      const marked = await page.evaluate(() => ({
        desktop: document.documentElement.classList.contains("desktop-app"),
        zoom: getComputedStyle(document.documentElement).zoom,
      }));
      check(marked.desktop && marked.zoom === "0.9", JSON.stringify(marked));
      await page.close();
    },

    async "a stored, accepted token shows 'Conectando…' and then the gate's screen"() {
      for (const [account, expected] of [
        [user, "workbench"],
        [{ ...user, termos_pendentes: true }, "completion"],
        [{ ...user, cadastro_completo: false }, "completion"],
      ]) {
        const { page, calls } = await open({}, () => localStorage.setItem("zavo:token", "tk"));
        let release;
        const gate = new Promise((resolve) => (release = resolve));
        await page.route(`${CLOUD}/api/auth/me`, async (route) => {
          await gate;
          await route.fulfill({ json: account });
        });
        await page.goto(appUrl);
        await until(
          () => page.evaluate(() => document.body.textContent),
          (text) => text.includes("Conectando…"),
          "spinner while restoring",
        );
        release();
        await until(
          () => screen(page),
          (s) => s === expected,
          `screen ${expected}`,
        );
        if (expected === "workbench") {
          await until(
            () => calls,
            (c) => c.includes("GET /api/procedures"),
            "refreshAll after sign-in",
          );
        }
        await page.close();
      }
    },

    async "a refused token signs out, asks the worker to leave the channel and reloads"() {
      const { page, calls } = await open(
        { "GET /api/auth/me": { status: 401, json: { detail: "Token inválido" } } },
        () => {
          if (!sessionStorage.getItem("seeded")) {
            sessionStorage.setItem("seeded", "1");
            localStorage.setItem("zavo:token", "velho");
            localStorage.setItem("zavo:user", "{}");
          }
        },
      );
      // Counted as document requests: the reload can come before the first
      // page's load event, which would then never fire.
      let loads = 0;
      page.on("request", (request) => {
        if (request.isNavigationRequest() && request.frame() === page.mainFrame()) loads++;
      });
      await page.goto(appUrl);
      await until(
        () => loads,
        (n) => n >= 2,
        "reload after sign-out",
      );
      // The reload's document request is seen before its page replaces the
      // old one: a read caught in between is simply read again.
      await until(
        () => screen(page).catch(() => null),
        (s) => s === "signed-out",
        "sign-in screen after reload",
      );
      const stored = await page.evaluate(() => [
        localStorage.getItem("zavo:token"),
        localStorage.getItem("zavo:user"),
      ]);
      check(stored[0] === null && stored[1] === null, `storage kept ${stored}`);
      check(calls.includes("POST /canal/sair"), `no /canal/sair in ${calls}`);
      await page.close();
    },

    async "native drags start only inside elements that allow them"() {
      const { page } = await open();
      await page.goto(appUrl);
      await until(
        () => screen(page),
        (s) => s === "signed-out",
        "sign-in screen",
      );
      const prevented = await page.evaluate(() => {
        const free = document.createElement("div");
        const allowed = document.createElement("div");
        allowed.setAttribute("data-allow-drag", "");
        const inner = allowed.appendChild(document.createElement("span"));
        document.body.append(free, allowed);
        const drag = (el) => {
          const event = new DragEvent("dragstart", { bubbles: true, cancelable: true });
          el.dispatchEvent(event);
          return event.defaultPrevented;
        };
        return [drag(free), drag(inner)];
      });
      check(prevented[0] === true && prevented[1] === false, `prevented ${prevented}`);
      await page.close();
    },

    async "freeze log: a second load keeps the first under the previous key and starts fresh"() {
      const { page } = await open();
      await page.goto(appUrl);
      await until(
        () => storedLog(page),
        (l) => l?.log?.[0]?.kind === "MARK:boot",
        "first boot mark",
      );
      await page.evaluate(() => window.__zavoTrap && document.body.click());
      const first = await until(
        () => storedLog(page),
        (l) => l.log.some((e) => e.kind === "click"),
        "click saved",
      );
      await page.reload();
      const previous = await until(
        () => storedLog(page, "zavo.freezeTrap.prev"),
        (l) => l !== null,
        "previous log",
      );
      const current = await until(
        () => storedLog(page),
        (l) => l && l.bootedAt !== first.bootedAt,
        "fresh ring",
      );
      check(previous.bootedAt === first.bootedAt, "previous key holds another run");
      check(
        previous.log.some((e) => e.kind === "click"),
        "previous run lost its click",
      );
      check(current.log[0].kind === "MARK:boot", `fresh ring starts with ${current.log[0].kind}`);
      check(!current.log.some((e) => e.kind === "click"), "fresh ring carries old entries");
      const printed = [];
      page.on("console", (m) => printed.push(m.text()));
      await page.evaluate(() => window.__zavoTrap.prev());
      await until(
        () => printed,
        (p) => p.some((t) => t.includes("sessão anterior —")),
        "prev()",
      );
      await page.close();
    },

    async "freeze log: a capture held by a removed element shows, and unstick releases it"() {
      const { page } = await open();
      await page.goto(appUrl);
      await until(
        () => screen(page),
        (s) => s === "signed-out",
        "sign-in screen",
      );
      await page.evaluate(() => {
        const pad = document.createElement("div");
        pad.id = "pad";
        pad.style.cssText = "position:fixed;left:0;top:0;width:100px;height:100px";
        pad.addEventListener("pointerdown", (e) => {
          pad.setPointerCapture(e.pointerId);
          pad.remove();
        });
        document.body.append(pad);
      });
      await page.mouse.move(50, 50);
      await page.mouse.down();
      const withDead = await until(
        () => storedLog(page),
        (l) => l.log.some((e) => e.kind === "state" && e.info.capturesOnDeadNode === 1),
        "state entry with a capture on a dead node",
      );
      check(
        withDead.log.some((e) => e.kind === "setPointerCapture"),
        "capture not logged",
      );
      const answer = await page.evaluate(() => window.__zavoTrap.unstick());
      check(answer.startsWith("Tente clicar agora."), answer);
      const after = await page.evaluate(() => window.__zavoTrap.captures());
      check(after.length === 0, `captures left: ${JSON.stringify(after)}`);
      const unstuck = (await storedLog(page)).log.find((e) => e.kind === "MARK:unstick");
      check(
        unstuck?.info.notes.some((n) => n.includes("connected=false") || n.startsWith("falhou")),
        "notes",
      );
      check(
        unstuck.info.notes.includes("Escape despachado (cancela arraste nativo)"),
        "escape note",
      );
      await page.mouse.up();
      await page.close();
    },

    async "freeze log: an open alert is saved at once with one native modal open"() {
      const { page } = await open();
      await page.goto(appUrl);
      await until(
        () => screen(page),
        (s) => s === "signed-out",
        "sign-in screen",
      );
      const dialog = new Promise((resolve) => page.once("dialog", resolve));
      void page.evaluate(() => alert("parado"));
      const opened = await dialog;
      const observer = await context.newPage();
      await routeServices(observer, {});
      await observer.goto(`${appUrl}/nao-existe`);
      // read the blocked page's entry from the same storage before the observer's own boot overwrote it
      const previous = await storedLog(observer, "zavo.freezeTrap.prev");
      const entry = previous.log.find((e) => e.kind === "nativeDialog:open");
      check(entry?.info.open === 1 && entry.info.name === "alert", JSON.stringify(entry));
      await opened.dismiss();
      await observer.close();
      await page.close();
    },

    async "clickability probe: buttons covered by an overlay, outside the window, disabled"() {
      const { page } = await open();
      await page.goto(appUrl);
      await until(
        () => screen(page),
        (s) => s === "signed-out",
        "sign-in screen",
      );
      const state = () => page.evaluate(() => window.__zavoTrap.state());
      const before = (await state()).hit;
      await page.evaluate(() => {
        const bar = document.createElement("div");
        bar.style.cssText = "position:fixed;left:0;top:0";
        bar.innerHTML =
          '<button id="a">Salvar alterações agora mesmo</button><button id="b" disabled>Off</button>' +
          '<button id="c" style="position:fixed;left:-500px;top:0">Longe</button>';
        const cover = document.createElement("div");
        cover.className = "backdrop stuck";
        cover.style.cssText = "position:fixed;inset:0;z-index:9";
        document.body.append(bar, cover);
      });
      const covered = await state();
      check(covered.hit.buttons === before.buttons + 3, JSON.stringify(covered.hit));
      check(covered.hit.disabled === before.disabled + 1, "disabled not counted");
      check(covered.hit.outside === before.outside + 1, `outside: ${JSON.stringify(covered.hit)}`);
      check(
        covered.hit.samples.includes('covered: "Salvar alterações agora " por div.backdrop.stuck'),
        JSON.stringify(covered.hit.samples),
      );
      check(
        /^\d+\/\d+ ok · \d+ cobertos · \d+ fora · \d+ desabilitados$/.test(covered.clickable),
        covered.clickable,
      );
      await until(
        () => storedLog(page),
        (l) =>
          l.log.some(
            (e) => e.kind === "state" && e.info.hit.samples.some((t) => t.startsWith("covered:")),
          ),
        "heartbeat logged the covered state",
        400,
      );
      await page.evaluate(() => document.querySelector(".backdrop").remove());
      const freed = await state();
      check(freed.hit.covered === before.covered, `still covered: ${JSON.stringify(freed.hit)}`);
      await page.close();
    },

    async "freeze log: without a debug endpoint the stored log holds the newest 600 entries"() {
      const { page } = await open();
      await page.goto(appUrl);
      await until(
        () => screen(page),
        (s) => s === "signed-out",
        "sign-in screen",
      );
      await page.evaluate(() => {
        for (let i = 0; i < 700; i++) {
          document.body.dispatchEvent(new MouseEvent("click", { bubbles: true, clientX: i }));
        }
      });
      const clicksIn = (l) => l.log.filter((e) => e.kind === "click").map((e) => e.info.x);
      const stored = await until(
        () => storedLog(page),
        (l) => clicksIn(l).at(-1) === 699,
        "last click saved",
      );
      const clicks = clicksIn(stored);
      check(stored.log.length === 600, `ring of ${stored.log.length}`);
      // the newest clicks, in order, with nothing older than the ring can hold
      check(
        clicks.every((x, i) => x === 700 - clicks.length + i),
        `clicks ${clicks.slice(0, 5)}…`,
      );
      check(clicks.length >= 590, `only ${clicks.length} clicks kept`);
      await page.close();
    },
  };
}

// ---------------------------------------------------------------- event stream

function streamTests(context, harnessUrl, events) {
  const open = async () => {
    const page = await context.newPage();
    await page.goto(harnessUrl);
    await page.waitForFunction(() => window.harness !== undefined);
    return page;
  };
  const seen = (page) => page.evaluate(() => window.current.seen);
  return {
    async "the stream ends once after the final event, skipping malformed data"() {
      const page = await open();
      await page.evaluate(() => {
        window.harness.setSessionToken("tok en/1");
        window.current = window.harness.openStream("finishing");
      });
      const result = await until(
        () => seen(page),
        (s) => s.closed === 1,
        "onClosed",
      );
      check(result.events.length === 2, JSON.stringify(result.events));
      check(result.events[1].status === "done", "final event not passed on");
      await sleep(400);
      check((await seen(page)).closed === 1, "onClosed called again");
      const connection = events.connections.find((c) => c.taskId === "finishing");
      check(connection.query === "?token=tok%20en%2F1", connection.query);
      check(events.connections.filter((c) => c.taskId === "finishing").length === 1, "reconnected");
      await page.close();
    },

    async "a drop before the final event reconnects by itself and does not end the stream"() {
      const page = await open();
      await page.evaluate(() => {
        window.harness.setSessionToken(null);
        window.current = window.harness.openStream("dropping");
      });
      const result = await until(
        () => seen(page),
        (s) => s.closed === 1,
        "end after reconnection",
      );
      check(result.events.map((e) => e.status).join() === "running,error", JSON.stringify(result));
      const tries = events.connections.filter((c) => c.taskId === "dropping");
      check(tries.length === 2 && tries[0].query === "", JSON.stringify(tries));
      await page.close();
    },

    async "close stops the stream without ending it"() {
      const page = await open();
      await page.evaluate(() => (window.current = window.harness.openStream("open")));
      await until(
        () => seen(page),
        (s) => s.events.length === 1,
        "first event",
      );
      await page.evaluate(() => window.current.close());
      await until(
        () => events.connections.find((c) => c.taskId === "open")?.closedByClient,
        (closed) => closed === true,
        "connection closed by the client",
      );
      await sleep(300);
      const result = await seen(page);
      check(result.closed === 0 && result.events.length === 1, JSON.stringify(result));
      await page.close();
    },
  };
}

// ---------------------------------------------------------------- runner

async function main() {
  const distDir = join(repoDir, "dist");
  if (!existsSync(join(distDir, "index.html"))) {
    throw new Error("dist/index.html not found: run `npm run build` first");
  }
  const events = await startEventService();
  const harness = await buildHarness(events.url);
  const app = await serveDir(distDir);
  const harnessSite = await serveDir(harness.dir);
  const browser = await launchChromium();
  let failures = 0;
  try {
    const context = await browser.newContext();
    const pageErrors = [];
    context.on("weberror", (error) => pageErrors.push(String(error.error())));
    const suites = {
      ...appTests(context, app.url),
      ...streamTests(context, harnessSite.url, events),
    };
    for (const [name, test] of Object.entries(suites)) {
      const started = Date.now();
      try {
        await test();
        check(pageErrors.length === 0, `uncaught in the page: ${pageErrors.splice(0).join(" | ")}`);
        console.log(`ok   ${name} (${Date.now() - started} ms)`);
      } catch (err) {
        failures++;
        console.log(`FAIL ${name}\n     ${err.stack ?? err}`);
      }
    }
  } finally {
    await browser.close();
    await Promise.all([app.close(), harnessSite.close(), events.close(), harness.remove()]);
  }
  console.log(failures ? `e2e: ${failures} failed` : "e2e: ok");
  process.exitCode = failures ? 1 : 0;
}

await main();
