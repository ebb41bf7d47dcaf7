// The workbench's own right-click menu with one entry, "Recarregar". Text
// fields and editable content keep the native menu.

import { useEffect, useRef, useState } from "react";

export function keepsNativeMenu(event: MouseEvent): boolean {
  if (event.defaultPrevented) return true;
  const target = event.target;
  if (!(target instanceof Element)) return false;
  if (target.closest("input, textarea")) return true;
  return target instanceof HTMLElement && target.isContentEditable;
}

export function ContextMenu({ reload = () => window.location.reload() }: { reload?: () => void }) {
  const [position, setPosition] = useState<{ x: number; y: number } | null>(null);
  const menu = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const onContextMenu = (e: MouseEvent) => {
      if (keepsNativeMenu(e)) return;
      e.preventDefault();
      setPosition({ x: e.clientX, y: e.clientY });
    };
    const close = () => setPosition(null);
    const onPress = (e: MouseEvent) => {
      if (!menu.current?.contains(e.target as Node)) close();
    };
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && close();
    window.addEventListener("contextmenu", onContextMenu);
    window.addEventListener("mousedown", onPress);
    window.addEventListener("blur", close);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("contextmenu", onContextMenu);
      window.removeEventListener("mousedown", onPress);
      window.removeEventListener("blur", close);
      window.removeEventListener("keydown", onKey);
    };
  }, []);

  useEffect(() => {
    if (position) menu.current?.querySelector<HTMLElement>("[role='menuitem']")?.focus();
  }, [position]);

  if (!position) return null;
  return (
    <div
      ref={menu}
      className="context-menu"
      role="menu"
      style={{ left: position.x, top: position.y }}
    >
      <button type="button" role="menuitem" className="context-menu-item" onClick={reload}>
        <i className="codicon codicon-refresh" aria-hidden="true" /> Recarregar
      </button>
    </div>
  );
}
