// Operations whose target depends on channel mode: while the local worker is
// linked to the cloud service, the work folder's files are read on this
// machine and the worker's authorised folders follow the work folder.

import { cloudBlob, cloudRequest, workerBlob, workerRequest } from "./http";
import { jsonBody } from "./query";
import { channelRootFolder, isChannelActive } from "./session";
import type { FsEntry, Scope } from "./types";
import { workerApi } from "./workerApi";

const pathQuery = (path: string) => `?path=${encodeURIComponent(path)}`;

export function fsList(path: string): Promise<{ entries: FsEntry[] }> {
  return isChannelActive()
    ? workerRequest(`/local/fs/list${pathQuery(path)}`)
    : cloudRequest(`/api/fs/list${pathQuery(path)}`);
}

export function fsMkdir(name: string, parent: string): Promise<{ path: string }> {
  return isChannelActive()
    ? workerRequest("/local/fs/mkdir", {
        method: "POST",
        body: jsonBody({ name, parent, raiz: channelRootFolder() }),
      })
    : cloudRequest("/api/fs/mkdir", { method: "POST", body: jsonBody({ name, parent }) });
}

export function fsPreview(path: string): Promise<{ type: string; content: string }> {
  return isChannelActive()
    ? workerRequest(`/local/fs/preview${pathQuery(path)}`)
    : cloudRequest(`/api/fs/preview${pathQuery(path)}`);
}

export function fsRawBlob(path: string): Promise<Blob> {
  return isChannelActive()
    ? workerBlob(`/local/fs/raw${pathQuery(path)}`)
    : cloudBlob(`/api/fs/raw${pathQuery(path)}`);
}

/**
 * In channel mode the worker must already allow the new root when the cloud
 * service checks it; if the cloud refuses, the worker goes back to the old one.
 */
export async function setScope(scope: Scope): Promise<Scope> {
  const post = () =>
    cloudRequest<Scope>("/api/scope", {
      method: "POST",
      body: jsonBody({
        root_path: scope.root_path,
        allowed_paths: scope.allowed_paths,
        autonomy_level: scope.autonomy_level,
      }),
    });
  if (!isChannelActive()) return post();
  await workerApi.pastasCanal([scope.root_path]);
  try {
    return await post();
  } catch (err) {
    const previous = channelRootFolder();
    await workerApi.pastasCanal(previous ? [previous] : []).catch(() => undefined);
    throw err;
  }
}

/** Adds a folder beside the channel root (a granted request for a wider scope). */
export async function authorizeChannelFolder(folder: string): Promise<void> {
  if (!isChannelActive()) return;
  const pastas = [channelRootFolder(), folder].filter((p): p is string => !!p);
  await workerApi.pastasCanal(pastas);
}
