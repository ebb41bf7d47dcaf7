// Turns a file of the work folder into what the viewer shows. Sizes are
// checked before any byte is fetched.

import type { FileEntry } from "../../core/api";
import { readDelimited } from "../readers/delimited";
import { readDocx } from "../readers/docx";
import { extensionOf, tooLargeLimit } from "../readers/limits";
import type { DocBlock, Sheet } from "../readers/types";
import { readXlsx } from "../readers/xlsx";

export type ViewState =
  | { kind: "loading" }
  | { kind: "tooLarge"; limit: string }
  | { kind: "none" }
  | { kind: "error"; message: string }
  | { kind: "markdown"; text: string }
  | { kind: "text"; text: string }
  | { kind: "document"; blocks: DocBlock[] }
  | { kind: "image"; url: string }
  | { kind: "pdf"; url: string }
  | { kind: "html"; html: string }
  | { kind: "tables"; sheets: Sheet[] };

export interface FileSource {
  fsRawBlob(path: string): Promise<Blob>;
  fsPreview(path: string): Promise<{ type?: string; content?: string }>;
}

export const OPEN_FAILED = "Não foi possível abrir o arquivo.";
const IMAGES = new Set(["png", "jpg", "jpeg", "gif", "webp", "bmp", "svg"]);

async function bytesOf(source: FileSource, path: string): Promise<Uint8Array> {
  return new Uint8Array(await (await source.fsRawBlob(path)).arrayBuffer());
}

async function textOf(source: FileSource, path: string): Promise<string> {
  return new TextDecoder("utf-8").decode(await bytesOf(source, path));
}

/** The object type a PDF or image is shown with. */
function objectType(extension: string, served: string): string {
  if (extension === "pdf") return "application/pdf";
  if (extension === "svg") return "image/svg+xml";
  return served;
}

/**
 * Reads the file into its view. Object addresses are created with
 * `createUrl`, so that the caller can release them.
 */
export async function loadFile(
  file: FileEntry,
  source: FileSource,
  createUrl: (blob: Blob) => string,
): Promise<ViewState> {
  const limit = tooLargeLimit(file.name, file.size);
  if (limit) return { kind: "tooLarge", limit };
  const extension = extensionOf(file.name);
  try {
    if (extension === "pdf" || IMAGES.has(extension)) {
      const blob = await source.fsRawBlob(file.path);
      const url = createUrl(new Blob([blob], { type: objectType(extension, blob.type) }));
      return { kind: extension === "pdf" ? "pdf" : "image", url };
    }
    switch (extension) {
      case "xlsx":
        return { kind: "tables", sheets: await readXlsx(await bytesOf(source, file.path)) };
      case "docx":
        return { kind: "document", blocks: await readDocx(await bytesOf(source, file.path)) };
      case "csv":
      case "tsv": {
        const rows = readDelimited(await textOf(source, file.path));
        return { kind: "tables", sheets: [{ name: file.name, rows, cut: false }] };
      }
      case "md":
      case "markdown":
        return { kind: "markdown", text: await textOf(source, file.path) };
      case "html":
      case "htm":
        // Shown as the page it is, in a frame that runs and fetches nothing.
        return { kind: "html", html: await textOf(source, file.path) };
    }
    const preview = await source.fsPreview(file.path);
    return preview?.type === "text"
      ? { kind: "text", text: preview.content ?? "" }
      : { kind: "none" };
  } catch (err) {
    const message = err instanceof Error ? err.message : "";
    return { kind: "error", message: message || OPEN_FAILED };
  }
}
