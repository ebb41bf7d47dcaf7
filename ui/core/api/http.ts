// The two JSON clients and the two binary downloads. No retry: callers decide
// what a failure means. The only memory is that of the polled lists
// (`cloudPoll`): their last answer, so an unchanged list costs a 304.

import { cloudBaseUrl, REQUEST_TIMEOUT_MS, workerBaseUrl } from "../config";
import { getSessionToken } from "./session";
import { workerAuthHeaders } from "./workerToken";

export interface RequestOptions {
  method?: string;
  /** A JSON text; omitted means no body at all. */
  body?: string;
}

/** A failed request. Worker failures carry the HTTP status. */
export class ServiceError extends Error {
  readonly status?: number;
  constructor(message: string, status?: number) {
    super(message);
    this.name = "ServiceError";
    this.status = status;
  }
}

const timeoutSeconds = Math.round(REQUEST_TIMEOUT_MS / 1000);
export const CLOUD_TIMEOUT_TEXT = `Sem resposta do servidor em ${timeoutSeconds}s — verifique se o Zavo está rodando e tente de novo.`;
export const WORKER_TIMEOUT_TEXT = `Sem resposta do worker local em ${timeoutSeconds}s — verifique se o Zavo está rodando e tente de novo.`;

export function statusLine(response: Response): string {
  return `${response.status} ${response.statusText}`;
}

/** The service's `detail` when the body is JSON with a non-empty one, else the status line. */
export async function errorText(response: Response): Promise<string> {
  let detail: unknown;
  try {
    detail = (JSON.parse(await response.text()) as { detail?: unknown } | null)?.detail;
  } catch {
    detail = undefined;
  }
  if (typeof detail === "string" && detail !== "") return detail;
  if (detail !== undefined && detail !== null && typeof detail === "object") {
    return JSON.stringify(detail);
  }
  return statusLine(response);
}

export function bearerHeaders(): Record<string, string> {
  const token = getSessionToken();
  return token ? { Authorization: `Bearer ${token}` } : {};
}

async function fetchWithTimeout(
  url: string,
  init: RequestInit,
  timeoutText: string,
): Promise<Response> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), REQUEST_TIMEOUT_MS);
  try {
    return await fetch(url, { ...init, signal: controller.signal });
  } catch (err) {
    if (controller.signal.aborted) throw new ServiceError(timeoutText);
    throw err;
  } finally {
    clearTimeout(timer);
  }
}

async function jsonRequest<T>(
  url: string,
  init: RequestOptions,
  headers: Record<string, string>,
  timeoutText: string,
  withStatus: boolean,
): Promise<T> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), REQUEST_TIMEOUT_MS);
  try {
    const response = await fetch(url, {
      method: init.method ?? "GET",
      body: init.body,
      headers: { "Content-Type": "application/json", ...headers },
      signal: controller.signal,
    });
    if (!response.ok) {
      throw new ServiceError(await errorText(response), withStatus ? response.status : undefined);
    }
    return (await response.json()) as T;
  } catch (err) {
    if (controller.signal.aborted) throw new ServiceError(timeoutText);
    throw err;
  } finally {
    clearTimeout(timer);
  }
}

export function cloudRequest<T = unknown>(path: string, init: RequestOptions = {}): Promise<T> {
  return jsonRequest<T>(cloudBaseUrl + path, init, bearerHeaders(), CLOUD_TIMEOUT_TEXT, false);
}

/** The last answer of each polled path, for the session token it was fetched with. */
const polled = new Map<string, { token: string | null; etag: string; text: string }>();

/**
 * A GET of a list the interface polls: sends the last answer's tag in
 * If-None-Match and, on 304, gives that answer again, parsed from the same
 * text, so an unchanged list compares equal to the stored one.
 */
export async function cloudPoll<T = unknown>(path: string): Promise<T> {
  const token = getSessionToken();
  const last = polled.get(path);
  const held = last && last.token === token ? last : undefined;
  const headers: Record<string, string> = {
    "Content-Type": "application/json",
    ...bearerHeaders(),
  };
  if (held) headers["If-None-Match"] = held.etag;
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), REQUEST_TIMEOUT_MS);
  try {
    // The tag is ours to send: the browser's cache must not answer for the service.
    const response = await fetch(cloudBaseUrl + path, {
      headers,
      signal: controller.signal,
      cache: "no-store",
    });
    if (response.status === 304 && held) return JSON.parse(held.text) as T;
    if (!response.ok) throw new ServiceError(await errorText(response));
    const text = await response.text();
    const value = JSON.parse(text) as T;
    const etag = response.headers.get("ETag");
    if (etag) polled.set(path, { token, etag, text });
    else polled.delete(path);
    return value;
  } catch (err) {
    if (controller.signal.aborted) throw new ServiceError(CLOUD_TIMEOUT_TEXT);
    throw err;
  } finally {
    clearTimeout(timer);
  }
}

/** Carries the worker's secret, never the session token. */
export async function workerRequest<T = unknown>(
  path: string,
  init: RequestOptions = {},
): Promise<T> {
  const headers = await workerAuthHeaders();
  return jsonRequest<T>(workerBaseUrl + path, init, headers, WORKER_TIMEOUT_TEXT, true);
}

/** The body as a Blob whose `type` is the response's content type. */
export async function cloudBlob(path: string): Promise<Blob> {
  const response = await fetchWithTimeout(
    cloudBaseUrl + path,
    { headers: bearerHeaders() },
    CLOUD_TIMEOUT_TEXT,
  );
  if (!response.ok) throw new ServiceError(statusLine(response));
  return response.blob();
}

/** A plain GET with only the worker's secret and without a time limit. */
export async function workerBlob(path: string): Promise<Blob> {
  const response = await fetch(workerBaseUrl + path, { headers: await workerAuthHeaders() });
  if (!response.ok) throw new ServiceError(statusLine(response), response.status);
  return response.blob();
}
