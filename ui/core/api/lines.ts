// Splits a text that arrives in pieces into complete lines; the incomplete
// tail waits for the next piece.

export class LineSplitter {
  private tail = "";

  /** The lines completed by this piece, without their line feeds. */
  push(piece: string): string[] {
    const parts = (this.tail + piece).split("\n");
    this.tail = parts.pop() ?? "";
    return parts;
  }

  /** What is left after the last line feed. */
  rest(): string {
    const rest = this.tail;
    this.tail = "";
    return rest;
  }
}

/** Reads a byte stream of JSON lines, decoding UTF-8 across chunk boundaries. */
export async function readJsonLines(
  body: ReadableStream<Uint8Array>,
  onObject: (value: unknown) => void,
): Promise<void> {
  const reader = body.getReader();
  const decoder = new TextDecoder("utf-8");
  const splitter = new LineSplitter();
  const emit = (line: string) => {
    if (line.trim() !== "") onObject(JSON.parse(line));
  };
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    splitter.push(decoder.decode(value, { stream: true })).forEach(emit);
  }
  splitter.push(decoder.decode()).forEach(emit);
  emit(splitter.rest());
}
