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

export type DocBlock =
  | { kind: "paragraph"; level: number; listItem: boolean; runs: Run[] }
  | { kind: "table"; rows: string[][] };
