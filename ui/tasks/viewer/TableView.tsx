// A sheet as a table: the first row is the header, at most 1000 rows and 100
// columns follow, and a note says when the sheet holds more.

import { COLUMN_LIMIT, ROW_LIMIT, TABLE_ROWS } from "../readers/limits";
import type { Sheet } from "../readers/types";

export const TRUNCATION_NOTE = `Mostrando as primeiras ${ROW_LIMIT} linhas. Abra na pasta para ver tudo.`;

export function TableView({ sheet }: { sheet: Sheet }) {
  const shown = sheet.rows.slice(0, TABLE_ROWS);
  const columns = Math.min(
    COLUMN_LIMIT,
    shown.reduce((most, row) => Math.max(most, row.length), 0),
  );
  const cells = (row: string[]) => {
    const out = row.slice(0, columns);
    while (out.length < columns) out.push("");
    return out;
  };
  const [header, ...body] = shown;
  return (
    <>
      <div className="table-view">
        <table>
          {header && (
            <thead>
              <tr>
                {cells(header).map((cell, c) => (
                  <th key={c}>{cell}</th>
                ))}
              </tr>
            </thead>
          )}
          <tbody>
            {body.map((row, r) => (
              <tr key={r}>
                {cells(row).map((cell, c) => (
                  <td key={c}>{cell}</td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {(sheet.cut || sheet.rows.length > TABLE_ROWS) && (
        <p className="table-note">{TRUNCATION_NOTE}</p>
      )}
    </>
  );
}
