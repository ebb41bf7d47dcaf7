// A prepared text may hold a slot for the user to fill, such as
// "<caminho.pdf>": the first one is selected so that typing replaces it.

export interface TextRange {
  start: number;
  end: number;
}

export function placeholderRange(text: string): TextRange | null {
  const match = /<[^<>]+>/.exec(text);
  return match ? { start: match.index, end: match.index + match[0].length } : null;
}

/** Selects the first slot of the text, else puts the caret at its end. */
export function placeCaret(box: HTMLTextAreaElement, text: string): void {
  box.focus();
  const range = placeholderRange(text) ?? { start: text.length, end: text.length };
  box.setSelectionRange(range.start, range.end);
}
