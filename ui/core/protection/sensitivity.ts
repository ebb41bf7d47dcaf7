// A rough test for text that may name people or carry document numbers even
// when the worker's protection replaced nothing.

const NUMBER_LIKE = /\d[\d./-]{4,}/;
const CAPITALISED = /[A-Z\u00C0-\u00DD][a-z\u00E0-\u00FF]{2,}/g;
const SENTENCE_END = new Set([".", "!", "?", ":"]);

function beginsSentence(text: string, start: number): boolean {
  let i = start - 1;
  let sawLineBreak = false;
  while (i >= 0 && /\s/.test(text[i])) {
    if (text[i] === "\n" || text[i] === "\r") sawLineBreak = true;
    i--;
  }
  if (i < 0) return true;
  return sawLineBreak || SENTENCE_END.has(text[i]);
}

export function looksSensitive(text: string): boolean {
  if (NUMBER_LIKE.test(text)) return true;
  for (const match of text.matchAll(CAPITALISED)) {
    if (!beginsSentence(text, match.index)) return true;
  }
  return false;
}
