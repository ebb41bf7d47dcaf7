// A sheet as a table: the first row is the header, at most 1000 rows and 100
// columns follow, and a note says when the sheet holds more. The body is
// built straight into the DOM, several times faster than as elements.

import { useLayoutEffect, useRef } from "react";
import { COLUMN_LIMIT, ROW_LIMIT, TABLE_ROWS } from "../readers/limits";
import type { Sheet } from "../readers/types";
import { drawRows } from "./progressiveRows";

export const TRUNCATION_NOTE = `Mostrando as primeiras ${ROW_LIMIT} linhas. Abra na pasta para ver tudo.`;

export function TableView({ sheet }: { sheet: Sheet }) {
  const body = useRef<HTMLTableSectionElement>(null);
  const shown = sheet.rows.slice(0, TABLE_ROWS);
  const columns = Math.min(
    COLUMN_LIMIT,
    shown.reduce((most, row) => Math.max(most, row.length), 0),
  );
  const header = shown[0];

  useLayoutEffect(() => {
    if (!body.current) return;
    return drawRows(body.current, sheet.rows.slice(1, TABLE_ROWS), columns);
  }, [sheet, columns]);

  const headerCells = header ? header.slice(0, columns) : [];
  while (header && headerCells.length < columns) headerCells.push("");
  return (
    <>
      <div className="table-view">
        <table>
          {header && (
            <thead>
              <tr>
                {headerCells.map((cell, c) => (
                  <th key={c}>{cell}</th>
                ))}
              </tr>
            </thead>
          )}
          <tbody ref={body} />
        </table>
      </div>
      {(sheet.cut || sheet.rows.length > TABLE_ROWS) && (
        <p className="table-note">{TRUNCATION_NOTE}</p>
      )}
    </>
  );
}
