// The two JSON clients and the two binary downloads. No cache, no retry:
// callers decide what a failure means.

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
