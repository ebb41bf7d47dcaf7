// The in-file search: a button that opens a bar with a field and previous /
// next / close; Ctrl+F (or Command+F) opens it in place of the window's own.

import { useEffect, useRef, useState, type RefObject } from "react";
import { searchIn } from "./search";

export function SearchControl({ target }: { target: RefObject<HTMLElement | null> }) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const [notFound, setNotFound] = useState(false);
  const current = useRef(-1);
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "f") {
        e.preventDefault();
        setOpen(true);
        field.current?.focus();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  useEffect(() => {
    if (open) field.current?.focus();
  }, [open]);

  const search = (backwards: boolean) => {
    if (!target.current || query.trim() === "") return;
    const found = searchIn(target.current, query, current.current, backwards);
    if (found >= 0) current.current = found;
    setNotFound(found < 0);
  };

  const close = () => {
    setOpen(false);
    setNotFound(false);
  };

  if (!open) {
    return (
      <div className="search-toggle">
        <button type="button" title="Buscar no arquivo (Ctrl+F)" onClick={() => setOpen(true)}>
          <i className="codicon codicon-search" aria-hidden="true" />
        </button>
      </div>
    );
  }
  return (
    <div className="search-bar" role="search">
      <i className="codicon codicon-search" aria-hidden="true" />
      <input
        ref={field}
        type="text"
        placeholder="Buscar no arquivo…"
        value={query}
        onChange={(e) => {
          setQuery(e.target.value);
          setNotFound(false);
          current.current = -1;
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            search(e.shiftKey);
          } else if (e.key === "Escape") {
            e.preventDefault();
            close();
          }
        }}
      />
      {notFound && <span className="search-none">sem resultado</span>}
      <button type="button" title="Anterior (Shift+Enter)" onClick={() => search(true)}>
        <i className="codicon codicon-arrow-up" aria-hidden="true" />
      </button>
      <button type="button" title="Próximo (Enter)" onClick={() => search(false)}>
        <i className="codicon codicon-arrow-down" aria-hidden="true" />
      </button>
      <button type="button" title="Fechar (Esc)" onClick={close}>
        <i className="codicon codicon-close" aria-hidden="true" />
      </button>
    </div>
  );
}
