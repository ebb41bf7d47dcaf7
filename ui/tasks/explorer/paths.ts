// Path and icon rules of the explorer's tree.

import { extensionOf } from "../readers/limits";

const ICONS: Record<string, string> = {
  pdf: "file-pdf",
  txt: "file-code",
  md: "markdown",
  json: "json",
  png: "file-media",
  jpg: "file-media",
  jpeg: "file-media",
  webp: "file-media",
  gif: "file-media",
  xlsx: "table",
  csv: "table",
};

/** The glyph of a file row; a name without a point has no extension. */
export function fileIcon(name: string): string {
  if (!name.includes(".")) return "file";
  return ICONS[extensionOf(name)] ?? "file";
}

/** The root row's label: its last path segment, or the whole root when it has none. */
export function lastSegment(path: string): string {
  const pieces = path.split(/[\\/]/).filter((piece) => piece !== "");
  return pieces.at(-1) ?? path;
}

/**
 * The folders to open, in order, so that `focus` shows under `root`, and the
 * focus path rebuilt with the root's letters and separator. Null when the
 * focus does not lie below the root (compared without regard to case).
 */
export function focusChain(
  root: string,
  focus: string,
): { folders: string[]; target: string } | null {
  if (focus.length <= root.length || !focus.toLowerCase().startsWith(root.toLowerCase())) {
    return null;
  }
  const pieces = focus
    .slice(root.length)
    .split(/[\\/]/)
    .filter((piece) => piece !== "");
  if (pieces.length === 0) return null;
  const separator = root.includes("\\") ? "\\" : "/";
  let path = root.endsWith("\\") || root.endsWith("/") ? root.slice(0, -1) : root;
  const folders: string[] = [];
  pieces.forEach((piece, i) => {
    path = `${path}${separator}${piece}`;
    if (i < pieces.length - 1) folders.push(path);
  });
  return { folders, target: path };
}
