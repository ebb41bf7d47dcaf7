// Markdown written with single line breaks would run its lines together into
// one paragraph; an empty line after each plain line keeps them apart.

const STRUCTURAL = [
  /^\s*[#>|*+-] /,
  /^\s*\d+[.)] /,
  /^ {4}/,
  /^\t/,
  /^```/,
  /^~~~/,
  /^---/,
  /^===/,
];
const FENCE = /^\s*(```|~~~)/;

function isPlain(line: string): boolean {
  return line.trim() !== "" && !STRUCTURAL.some((pattern) => pattern.test(line));
}

export function withSoftBreaks(text: string): string {
  const lines = text.replace(/\r\n/g, "\n").split("\n");
  const out: string[] = [];
  let inFence = false;
  lines.forEach((line, i) => {
    out.push(line);
    if (FENCE.test(line)) {
      inFence = !inFence;
      return;
    }
    if (!inFence && isPlain(line) && i + 1 < lines.length && isPlain(lines[i + 1])) out.push("");
  });
  return out.join("\n");
}
