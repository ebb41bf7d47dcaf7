// The context menu of a tree row: reveal the entry in the file manager or
// copy its path. It closes on a choice, a click elsewhere or loss of focus.

import { useEffect, useRef } from "react";

export interface MenuAt {
  path: string;
  x: number;
  y: number;
}

export function EntryMenu({
  at,
  onClose,
  onReveal,
  onCopy,
}: {
  at: MenuAt;
  onClose: () => void;
  onReveal: (path: string) => void;
  onCopy: (path: string) => void;
}) {
  const menu = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onClick = (e: MouseEvent) => {
      if (!menu.current?.contains(e.target as Node)) onClose();
    };
    window.addEventListener("click", onClick);
    window.addEventListener("blur", onClose);
    return () => {
      window.removeEventListener("click", onClick);
      window.removeEventListener("blur", onClose);
    };
  }, [onClose]);

  const choose = (action: (path: string) => void) => () => {
    onClose();
    action(at.path);
  };
  return (
    <div
      ref={menu}
      className="entry-menu"
      role="menu"
      style={{ left: at.x, top: at.y }}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
      }}
    >
      <button type="button" role="menuitem" onClick={choose(onReveal)}>
        <i className="codicon codicon-folder" aria-hidden="true" /> Visualizar na pasta
      </button>
      <button type="button" role="menuitem" onClick={choose(onCopy)}>
        <i className="codicon codicon-copy" aria-hidden="true" /> Copiar como caminho
      </button>
    </div>
  );
}
