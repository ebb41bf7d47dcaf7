// Table rows drawn a screenful first and the rest in short slices, so that a
// 1000 x 100 sheet shows at once and the window stays responsive while the
// remaining cells are built. A search must see every row: it finishes the
// drawing of the tables under it first.

/** Rows drawn before the table is first shown: more than a tall window holds. */
export const FIRST_ROWS = 60;

const pending = new Map<HTMLElement, () => void>();

function buildRows(rows: string[][], columns: number): DocumentFragment {
  const fragment = document.createDocumentFragment();
  for (const row of rows) {
    const tr = document.createElement("tr");
    for (let c = 0; c < columns; c++) {
      const td = document.createElement("td");
      const text = row[c];
      if (text) td.textContent = text;
      tr.append(td);
    }
    fragment.append(tr);
  }
  return fragment;
}

/**
 * Fills `body` with `rows`: the first screenful now, the rest in later tasks.
 * Returns a function that stops the drawing (the table changed or went away).
 */
export function drawRows(body: HTMLElement, rows: string[][], columns: number): () => void {
  body.replaceChildren(buildRows(rows.slice(0, FIRST_ROWS), columns));
  let next = Math.min(FIRST_ROWS, rows.length);
  let timer: ReturnType<typeof setTimeout> | undefined;

  const stop = () => {
    clearTimeout(timer);
    pending.delete(body);
  };
  const finish = () => {
    stop();
    body.append(buildRows(rows.slice(next), columns));
    next = rows.length;
  };
  // The browser lays out the whole table again after every slice, so each
  // slice doubles the rows drawn: small fixed slices cost many times more.
  let size = FIRST_ROWS;
  const slice = () => {
    size *= 2;
    const end = Math.min(next + size, rows.length);
    body.append(buildRows(rows.slice(next, end), columns));
    next = end;
    if (next < rows.length) timer = setTimeout(slice, 0);
    else pending.delete(body);
  };

  if (next < rows.length) {
    pending.set(body, finish);
    timer = setTimeout(slice, 0);
  }
  return stop;
}

/** Draws at once every row still waiting in the tables under `root`. */
export function finishRowsUnder(root: Node): void {
  for (const [body, finish] of [...pending]) {
    if (root.contains(body)) finish();
  }
}
