// Unpacks Office files. Large entries are inflated on worker threads by the
// ZIP library itself, so the window stays responsive.

import { unzip, type UnzipFileInfo } from "fflate";

export type Parts = Record<string, Uint8Array>;

export function unpack(bytes: Uint8Array, only?: (name: string) => boolean): Promise<Parts> {
  const filter = only ? (file: UnzipFileInfo) => only(file.name) : undefined;
  return new Promise((resolve, reject) => {
    unzip(bytes, filter ? { filter } : {}, (err, parts) => (err ? reject(err) : resolve(parts)));
  });
}

const utf8 = new TextDecoder("utf-8");

export function decodeUtf8(bytes: Uint8Array | undefined): string {
  return bytes ? utf8.decode(bytes) : "";
}
