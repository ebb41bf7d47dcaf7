// Size, row and column limits that keep a preview from freezing the window.

export const MB = 1048576;
/** Rows under the header that a table shows. */
export const ROW_LIMIT = 1000;
/** Rows a table holds in all: the header and the rows under it. */
export const TABLE_ROWS = ROW_LIMIT + 1;
export const COLUMN_LIMIT = 100;

/** The text after the last point of the name, in lower case (the whole name without one). */
export function extensionOf(name: string): string {
  return name.slice(name.lastIndexOf(".") + 1).toLowerCase();
}

const LIMIT_MB: Record<string, number> = {
  md: 5,
  markdown: 5,
  csv: 5,
  tsv: 5,
  xlsx: 15,
  docx: 15,
  pdf: 25,
  png: 25,
  jpg: 25,
  jpeg: 25,
  gif: 25,
  webp: 25,
  bmp: 25,
  svg: 25,
};
const DEFAULT_LIMIT_MB = 5;

export function sizeLimitMb(extension: string): number {
  return LIMIT_MB[extension] ?? DEFAULT_LIMIT_MB;
}

/** The limit's text when a file of this size may not be read, else null. A missing size counts as 0. */
export function tooLargeLimit(name: string, size: number | undefined | null): string | null {
  const limit = sizeLimitMb(extensionOf(name));
  return (size ?? 0) > limit * MB ? `${limit} MB` : null;
}
