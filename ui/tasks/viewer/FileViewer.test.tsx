import { Blob as NodeBlob } from "node:buffer";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FileEntry } from "../../core/api";
import { FileViewer } from "./FileViewer";
import type { FileSource } from "./load";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** A source whose answers the test releases one by one. */
function heldSource() {
  const held = new Map<string, (blob: Blob) => void>();
  const previews = new Map<string, (answer: { type: string; content: string }) => void>();
  const source: FileSource = {
    fsRawBlob: (path) => new Promise((resolve) => held.set(path, resolve)),
    fsPreview: (path) => new Promise((resolve) => previews.set(path, resolve)),
  };
  const blob = (text: string) => new NodeBlob([text], { type: "image/png" }) as unknown as Blob;
  return { source, held, previews, blob };
}

let created: string[];
let revoked: string[];
let container: HTMLDivElement;
let root: Root;

beforeEach(() => {
  created = [];
  revoked = [];
  URL.createObjectURL = vi.fn(() => {
    created.push(`blob:obj/${created.length + 1}`);
    return created.at(-1)!;
  });
  URL.revokeObjectURL = vi.fn((url: string) => void revoked.push(url));
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

const png: FileEntry = { path: "/w/foto.png", name: "foto.png", size: 10 };
const txt: FileEntry = { path: "/w/log.txt", name: "log.txt", size: 5 };

describe("file viewer lifecycle", () => {
  it("ignores the late answer of an earlier file and releases its object address", async () => {
    const { source, held, previews, blob } = heldSource();
    await act(async () => root.render(<FileViewer file={png} source={source} />));
    expect(container.textContent).toContain("Carregando…");
    await act(async () => root.render(<FileViewer file={txt} source={source} />));
    await act(async () => previews.get(txt.path)!({ type: "text", content: "conteúdo do log" }));
    expect(container.querySelector("pre")?.textContent).toBe("conteúdo do log");

    await act(async () => held.get(png.path)!(blob("png")));
    expect(container.querySelector("img")).toBeNull();
    expect(container.querySelector("pre")?.textContent).toBe("conteúdo do log");
    expect(created).toHaveLength(1);
    expect(revoked).toEqual(created);
  });

  it("releases an image's address when the file changes or the viewer closes", async () => {
    const { source, held, blob } = heldSource();
    await act(async () => root.render(<FileViewer file={png} source={source} />));
    await act(async () => held.get(png.path)!(blob("a")));
    expect(container.querySelector("img")?.getAttribute("src")).toBe("blob:obj/1");
    expect(revoked).toEqual([]);

    const other = { ...png, size: 11 }; // same path, new size: rebuilt
    await act(async () => root.render(<FileViewer file={other} source={source} />));
    expect(revoked).toEqual(["blob:obj/1"]);
    expect(container.textContent).toContain("Carregando…");
    await act(async () => held.get(png.path)!(blob("b")));
    expect(container.querySelector("img")?.getAttribute("src")).toBe("blob:obj/2");
    act(() => root.render(<></>));
    expect(revoked).toEqual(["blob:obj/1", "blob:obj/2"]);
  });

  it("offers 'Abrir na pasta' for a too-large file and ignores a failed reveal", async () => {
    const { source } = heldSource();
    const reveal = vi.fn(() => Promise.reject(new Error("Caminho não encontrado")));
    const big: FileEntry = { path: "C:\\w\\notas.md", name: "notas.md", size: 6 * 1048576 };
    await act(async () => root.render(<FileViewer file={big} source={source} reveal={reveal} />));
    expect(container.textContent).toContain(
      "Arquivo grande demais para visualizar aqui (limite de 5 MB). Abra na pasta.",
    );
    const button = [...container.querySelectorAll("button")].find((b) =>
      b.textContent?.includes("Abrir na pasta"),
    )!;
    await act(async () => button.click());
    expect(reveal).toHaveBeenCalledWith("C:\\w\\notas.md");
    expect(container.textContent).toContain("Arquivo grande demais");
  });

  it("shows an HTML file in a sandboxed frame that runs no script and loads nothing", async () => {
    const { source, held } = heldSource();
    const page: FileEntry = { path: "/w/painel.html", name: "painel.html", size: 80 };
    const html =
      '<!DOCTYPE html><html><body><svg class="bar"></svg><script>x()</script></body></html>';
    await act(async () => root.render(<FileViewer file={page} source={source} />));
    await act(async () => held.get(page.path)!(new NodeBlob([html]) as unknown as Blob));
    const frame = container.querySelector("iframe")!;
    expect(frame.getAttribute("title")).toBe("painel.html");
    // present and empty: nothing is allowed, scripts least of all
    expect(frame.getAttribute("sandbox")).toBe("");
    expect(frame.getAttribute("src")).toBeNull();
    const doc = frame.getAttribute("srcdoc")!;
    expect(doc.startsWith('<!DOCTYPE html><meta http-equiv="Content-Security-Policy"')).toBe(true);
    expect(doc).toContain('<svg class="bar"></svg>');
    expect(container.querySelector("pre")).toBeNull();
  });
});
