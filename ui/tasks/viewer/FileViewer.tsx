// The read-only view of one file of the work folder, rebuilt from scratch
// whenever its path, size or name changes.

import { lazy, Suspense, useEffect, useRef, useState } from "react";
import type { FileEntry } from "../../core/api";
import { fileSource } from "../../core/store";
import type { Sheet } from "../readers/types";
import { DocumentView } from "./DocumentView";
import { framedDocument } from "./htmlFrame";
import { loadFile, type FileSource, type ViewState } from "./load";
import { revealInFolder } from "./reveal";
import { SearchControl } from "./SearchBar";
import { TableView } from "./TableView";
import { ZoomContainer } from "./ZoomContainer";
import "./viewer.css";

const MarkdownText = lazy(() => import("./MarkdownText"));

export interface FileViewerProps {
  file: FileEntry;
  source?: FileSource;
  reveal?: (path: string) => Promise<void>;
}

const LOADING_NOTE = <p className="viewer-note">Carregando…</p>;

export function FileViewer(props: FileViewerProps) {
  const { path, name, size } = props.file;
  return <FileView key={`${path}\n${name}\n${size ?? ""}`} {...props} />;
}

function FileView({ file, source = fileSource, reveal = revealInFolder }: FileViewerProps) {
  const [state, setState] = useState<ViewState>({ kind: "loading" });
  const { path, name, size } = file;

  useEffect(() => {
    let current = true;
    const urls: string[] = [];
    const createUrl = (blob: Blob) => {
      const url = URL.createObjectURL(blob);
      urls.push(url);
      return url;
    };
    const release = () => urls.splice(0).forEach((url) => URL.revokeObjectURL(url));
    void loadFile({ path, name, size }, source, createUrl).then((next) => {
      // An answer for a file no longer shown is dropped with its addresses.
      if (current) setState(next);
      else release();
    });
    return () => {
      current = false;
      release();
    };
  }, [path, name, size, source]);

  const openInFolder = () => void reveal(path).catch(() => undefined);
  return (
    <div className="file-viewer" data-view={state.kind}>
      <ViewBody state={state} name={name} openInFolder={openInFolder} />
    </div>
  );
}

function Notice({
  icon,
  text,
  openInFolder,
}: {
  icon: string;
  text: string;
  openInFolder: () => void;
}) {
  return (
    <div className="viewer-notice">
      <i className={`codicon codicon-${icon}`} aria-hidden="true" />
      <p>{text}</p>
      <button type="button" onClick={openInFolder}>
        <i className="codicon codicon-folder" aria-hidden="true" /> Abrir na pasta
      </button>
    </div>
  );
}

function Searchable({ children }: { children: React.ReactNode }) {
  const content = useRef<HTMLDivElement>(null);
  return (
    <>
      <SearchControl target={content} />
      <ZoomContainer>
        <div ref={content} className="viewer-content">
          {children}
        </div>
      </ZoomContainer>
    </>
  );
}

function ViewBody({
  state,
  name,
  openInFolder,
}: {
  state: ViewState;
  name: string;
  openInFolder: () => void;
}) {
  switch (state.kind) {
    case "loading":
      return LOADING_NOTE;
    case "tooLarge":
      return (
        <Notice
          icon="file-binary"
          text={`Arquivo grande demais para visualizar aqui (limite de ${state.limit}). Abra na pasta.`}
          openInFolder={openInFolder}
        />
      );
    case "none":
      return (
        <Notice
          icon="file-binary"
          text="Sem visualização para este tipo de arquivo."
          openInFolder={openInFolder}
        />
      );
    case "error":
      return <Notice icon="warning" text={state.message} openInFolder={openInFolder} />;
    case "markdown":
      return (
        <Searchable>
          <Suspense fallback={LOADING_NOTE}>
            <MarkdownText text={state.text} />
          </Suspense>
        </Searchable>
      );
    case "text":
      return (
        <Searchable>
          <pre className="text-view">{state.text}</pre>
        </Searchable>
      );
    case "document":
      return (
        <Searchable>
          <DocumentView blocks={state.blocks} />
        </Searchable>
      );
    case "image":
      return (
        <ZoomContainer pannable>
          <img className="image-view" src={state.url} alt={name} draggable={false} />
        </ZoomContainer>
      );
    case "pdf":
      return <iframe className="pdf-view" src={state.url} title={name} />;
    case "html":
      // An empty sandbox: no scripts, forms, pop-ups nor an origin of its own.
      return (
        <iframe
          className="html-view"
          sandbox=""
          referrerPolicy="no-referrer"
          srcDoc={framedDocument(state.html)}
          title={name}
        />
      );
    case "tables":
      return <Tables sheets={state.sheets} />;
  }
}

function Tables({ sheets }: { sheets: Sheet[] }) {
  const [selected, setSelected] = useState(0);
  const content = useRef<HTMLDivElement>(null);
  if (sheets.length === 0) return <p className="viewer-note">Planilha vazia.</p>;
  const index = Math.min(selected, sheets.length - 1);
  return (
    <>
      <SearchControl target={content} />
      {sheets.length > 1 && (
        <div className="sheet-tabs" role="tablist">
          {sheets.map((sheet, i) => (
            <button
              key={i}
              type="button"
              role="tab"
              aria-selected={i === index}
              className={i === index ? "active" : undefined}
              onClick={() => setSelected(i)}
            >
              {sheet.name}
            </button>
          ))}
        </div>
      )}
      <ZoomContainer>
        <div ref={content} className="viewer-content">
          <TableView sheet={sheets[index]} />
        </div>
      </ZoomContainer>
    </>
  );
}
