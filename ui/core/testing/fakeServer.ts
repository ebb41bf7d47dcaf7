// A throw-away HTTP server on an ephemeral loopback port for tests: routes
// answer by "METHOD /path" (the query is not part of the key) and every
// request is recorded.

import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";

export interface RecordedRequest {
  method: string;
  url: string;
  path: string;
  headers: IncomingMessage["headers"];
  body: string;
}

export interface Reply {
  status?: number;
  statusText?: string;
  json?: unknown;
  text?: string;
  contentType?: string;
  /** Extra response headers. */
  headers?: Record<string, string>;
  /** Never answer (the client's timeout must fire). */
  hang?: boolean;
  /** Written one after the other with a short pause, for streamed answers. */
  chunks?: (string | Uint8Array)[];
}

export type Route = Reply | ((request: RecordedRequest) => Reply | Promise<Reply>);

export interface FakeServer {
  url: string;
  requests: RecordedRequest[];
  routes: Map<string, Route>;
  on(key: string, route: Route): void;
  /** Drops the connections of requests left unanswered (`hang`), so no client waits on them. */
  dropHung(): void;
  close(): Promise<void>;
}

const hung = new Set<ServerResponse>();

async function send(res: ServerResponse, reply: Reply): Promise<void> {
  if (reply.hang) {
    hung.add(res);
    res.on("close", () => hung.delete(res));
    return;
  }
  const status = reply.status ?? 200;
  const headers: Record<string, string> = {
    "Access-Control-Allow-Origin": "*",
    ...reply.headers,
  };
  if (reply.chunks) {
    res.writeHead(status, reply.statusText, {
      ...headers,
      "Content-Type": reply.contentType ?? "application/x-ndjson",
    });
    for (const chunk of reply.chunks) {
      res.write(chunk);
      await new Promise((resolve) => setImmediate(resolve));
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
    res.end();
    return;
  }
  const body = reply.json !== undefined ? JSON.stringify(reply.json) : (reply.text ?? "");
  res.writeHead(status, reply.statusText, {
    ...headers,
    "Content-Type":
      reply.contentType ?? (reply.json !== undefined ? "application/json" : "text/plain"),
  });
  res.end(body);
}

export async function startFakeServer(): Promise<FakeServer> {
  const routes = new Map<string, Route>();
  const requests: RecordedRequest[] = [];
  const server = createServer((req, res) => {
    let body = "";
    req.setEncoding("utf8");
    req.on("data", (piece: string) => (body += piece));
    req.on("end", () => {
      const url = req.url ?? "/";
      const recorded: RecordedRequest = {
        method: req.method ?? "GET",
        url,
        path: url.split("?")[0],
        headers: req.headers,
        body,
      };
      if (recorded.method === "OPTIONS") {
        res.writeHead(204, {
          "Access-Control-Allow-Origin": "*",
          "Access-Control-Allow-Headers": "*",
          "Access-Control-Allow-Methods": "*",
        });
        res.end();
        return;
      }
      requests.push(recorded);
      const route = routes.get(`${recorded.method} ${recorded.path}`);
      const answer = !route
        ? Promise.resolve<Reply>({ status: 404, statusText: "Not Found", json: { detail: "" } })
        : Promise.resolve(typeof route === "function" ? route(recorded) : route);
      answer.then(
        (reply) => send(res, reply),
        (err: unknown) => send(res, { status: 500, text: String(err) }),
      );
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    routes,
    on(key, route) {
      routes.set(key, route);
    },
    dropHung() {
      for (const res of hung) res.destroy();
      hung.clear();
    },
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

/**
 * Waits, without touching timers (fake ones included), until `check` holds;
 * gives up after a bounded number of turns of the event loop.
 */
export async function eventually(check: () => boolean, turns = 20_000): Promise<void> {
  for (let i = 0; i < turns; i++) {
    if (check()) return;
    await new Promise((resolve) => setImmediate(resolve));
  }
  throw new Error("condition not reached");
}
