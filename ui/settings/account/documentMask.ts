// The Brazilian taxpayer number typed at registration: CPF (11 digits) or
// CNPJ (14 letters or digits). Only the length is checked, never the digits.

const MAX_LENGTH = 14;
const CPF_LENGTH = 11;

/** Separator inserted before the character at each position. */
const CPF_BREAKS: Record<number, string> = { 3: ".", 6: ".", 9: "-" };
const CNPJ_BREAKS: Record<number, string> = { 2: ".", 5: ".", 8: "/", 12: "-" };

export function normalizeDocument(raw: string): string {
  return raw
    .replace(/[^0-9A-Za-z]/g, "")
    .toUpperCase()
    .slice(0, MAX_LENGTH);
}

function withBreaks(text: string, breaks: Record<number, string>): string {
  let out = "";
  for (let i = 0; i < text.length; i++) out += (breaks[i] ?? "") + text[i];
  return out;
}

/** The masked text, built progressively as the user types; this is what is sent. */
export function maskDocument(raw: string): string {
  const plain = normalizeDocument(raw);
  const isCpf = plain.length <= CPF_LENGTH && /^\d*$/.test(plain);
  return withBreaks(plain, isCpf ? CPF_BREAKS : CNPJ_BREAKS);
}

export function isDocumentValid(text: string): boolean {
  const length = normalizeDocument(text).length;
  return length === CPF_LENGTH || length === MAX_LENGTH;
}
