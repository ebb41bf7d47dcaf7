// A sheet as a table: the first row is the header, at most 1000 rows and 100
// columns follow, and a note says when the sheet holds more. A small table
// (a document's, most sheets) is drawn whole and wraps long texts; a large
// one draws only the cells in view (see virtualTable.ts).

import { useLayoutEffect, useMemo, useRef } from "react";
import { COLUMN_LIMIT, ROW_LIMIT, TABLE_ROWS } from "../readers/limits";
import type { Sheet } from "../readers/types";
import { VirtualTable } from "./virtualTable";

export const TRUNCATION_NOTE = `Mostrando as primeiras ${ROW_LIMIT} linhas. Abra na pasta para ver tudo.`;

/** Cells up to which a table is drawn whole: laid out at once within a frame or two. */
export const WHOLE_TABLE_CELLS = 3000;

export function TableView({ sheet }: { sheet: Sheet }) {
  const rows = useMemo(() => sheet.rows.slice(0, TABLE_ROWS), [sheet]);
  const columns = Math.min(
    COLUMN_LIMIT,
    rows.reduce((most, row) => Math.max(most, row.length), 0),
  );
  return (
    <>
      {rows.length * columns <= WHOLE_TABLE_CELLS ? (
        <WholeTable rows={rows} columns={columns} />
      ) : (
        <DrawnInView rows={rows} columns={columns} />
      )}
      {(sheet.cut || sheet.rows.length > TABLE_ROWS) && (
        <p className="table-note">{TRUNCATION_NOTE}</p>
      )}
    </>
  );
}

function WholeTable({ rows, columns }: { rows: string[][]; columns: number }) {
  const cells = (row: string[]) => Array.from({ length: columns }, (_, c) => row[c] ?? "");
  return (
    <div className="table-view table-whole">
      <table aria-rowcount={rows.length} aria-colcount={columns}>
        {rows.length > 0 && (
          <thead>
            <tr aria-rowindex={1}>
              {cells(rows[0]).map((text, c) => (
                <th key={c} aria-colindex={c + 1}>
                  {text}
                </th>
              ))}
            </tr>
          </thead>
        )}
        <tbody>
          {rows.slice(1).map((row, r) => (
            <tr key={r} aria-rowindex={r + 2}>
              {cells(row).map((text, c) => (
                <td key={c} aria-colindex={c + 1}>
                  {text}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

function DrawnInView({ rows, columns }: { rows: string[][]; columns: number }) {
  const view = useRef<HTMLDivElement>(null);
  const table = useRef<HTMLTableElement>(null);

  useLayoutEffect(() => {
    if (!view.current || !table.current) return;
    const drawn = new VirtualTable(view.current, table.current, rows, columns);
    const resized =
      typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => drawn.draw());
    resized?.observe(view.current);
    return () => {
      resized?.disconnect();
      drawn.destroy();
    };
  }, [rows, columns]);

  // Focusable, so that the keys scroll it.
  return (
    <div ref={view} className="table-view" tabIndex={0}>
      <table ref={table} />
    </div>
  );
}
