// Which rows and columns of a large table are drawn: those on screen, a
// margin around them and any the selection holds, with one spacer for every
// run of rows (or columns) left out.

/** Where each item starts: `starts[i]` is the sum of the sizes before item i; one more entry closes the last. */
export function startsOf(sizes: ArrayLike<number>): Float64Array {
  const starts = new Float64Array(sizes.length + 1);
  for (let i = 0; i < sizes.length; i++) starts[i + 1] = starts[i] + sizes[i];
  return starts;
}

/** The item under a position (the first or last one outside the span); -1 when there are none. */
export function indexAt(starts: Float64Array, position: number): number {
  const count = starts.length - 1;
  if (count <= 0) return -1;
  let low = 0;
  let high = count - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (starts[middle] <= position) low = middle;
    else high = middle - 1;
  }
  return low;
}

/** The items [first, end) that meet the span [from, from + size). */
export function itemsIn(starts: Float64Array, from: number, size: number): [number, number] {
  const first = indexAt(starts, from);
  if (first < 0) return [0, 0];
  const last = indexAt(starts, from + Math.max(size, 1) - 0.5);
  return [first, last + 1];
}

export type Segment = { index: number } | { gap: number };

/**
 * The items to draw, in order, with a spacer as large as every run between
 * them; `shown` is sorted and holds no repeats.
 */
export function segmentsOf(starts: Float64Array, shown: readonly number[]): Segment[] {
  const segments: Segment[] = [];
  let next = 0;
  for (const index of shown) {
    if (index > next) segments.push({ gap: starts[index] - starts[next] });
    segments.push({ index });
    next = index + 1;
  }
  const count = starts.length - 1;
  if (count > next) segments.push({ gap: starts[count] - starts[next] });
  return segments;
}

/** The range [first, end) with the extra items, sorted, without repeats, within [0, count). */
export function shownItems(
  first: number,
  end: number,
  extra: readonly number[],
  count: number,
): number[] {
  const set = new Set<number>();
  for (let i = Math.max(0, first); i < Math.min(end, count); i++) set.add(i);
  for (const i of extra) if (i >= 0 && i < count) set.add(i);
  return [...set].sort((a, b) => a - b);
}
