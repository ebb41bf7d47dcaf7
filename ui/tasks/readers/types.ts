// What the readers produce and the table and document views draw.

/** One sheet of a table: rows of cell texts; `cut` when the reader stopped early. */
export interface Sheet {
  name: string;
  rows: string[][];
  cut: boolean;
}

export interface Run {
  text: string;
  bold: boolean;
  italic: boolean;
}

/** A paragraph's `listLevel` is the nesting of a list item, 0 for the outermost. */
export type DocBlock =
  | { kind: "paragraph"; level: number; listItem: boolean; listLevel: number; runs: Run[] }
  | { kind: "table"; rows: string[][] };
