// Unpacks Office files. Large entries are inflated on worker threads by the
// ZIP library itself, so the window stays responsive. The library is fetched
// with the first Office file, not with the workbench.

import type { UnzipFileInfo } from "fflate";

export type Parts = Record<string, Uint8Array>;

export async function unpack(bytes: Uint8Array, only?: (name: string) => boolean): Promise<Parts> {
  const { unzip } = await import("fflate");
  const filter = only ? (file: UnzipFileInfo) => only(file.name) : undefined;
  return new Promise((resolve, reject) => {
    unzip(bytes, filter ? { filter } : {}, (err, parts) => (err ? reject(err) : resolve(parts)));
  });
}

const utf8 = new TextDecoder("utf-8");

export function decodeUtf8(bytes: Uint8Array | undefined): string {
  return bytes ? utf8.decode(bytes) : "";
}
