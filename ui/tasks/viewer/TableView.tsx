// A sheet as a table: the first row is the header, at most 1000 rows and 100
// columns follow, and a note says when the sheet holds more. Only the cells
// in view are drawn (see virtualTable.ts).

import { useLayoutEffect, useRef } from "react";
import { COLUMN_LIMIT, ROW_LIMIT, TABLE_ROWS } from "../readers/limits";
import type { Sheet } from "../readers/types";
import { VirtualTable } from "./virtualTable";

export const TRUNCATION_NOTE = `Mostrando as primeiras ${ROW_LIMIT} linhas. Abra na pasta para ver tudo.`;

export function TableView({ sheet }: { sheet: Sheet }) {
  const view = useRef<HTMLDivElement>(null);
  const table = useRef<HTMLTableElement>(null);

  useLayoutEffect(() => {
    if (!view.current || !table.current) return;
    const rows = sheet.rows.slice(0, TABLE_ROWS);
    const columns = Math.min(
      COLUMN_LIMIT,
      rows.reduce((most, row) => Math.max(most, row.length), 0),
    );
    const drawn = new VirtualTable(view.current, table.current, rows, columns);
    const resized =
      typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => drawn.draw());
    resized?.observe(view.current);
    return () => {
      resized?.disconnect();
      drawn.destroy();
    };
  }, [sheet]);

  return (
    <>
      {/* Focusable, so that the keys scroll it. */}
      <div ref={view} className="table-view" tabIndex={0}>
        <table ref={table} />
      </div>
      {(sheet.cut || sheet.rows.length > TABLE_ROWS) && (
        <p className="table-note">{TRUNCATION_NOTE}</p>
      )}
    </>
  );
}
