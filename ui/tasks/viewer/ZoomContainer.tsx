// Scales its content as a whole (0.4x to 4x) with Ctrl + wheel or a small
// floating bar; with panning, dragging scrolls the workspace area.

import { useEffect, useRef, useState, type ReactNode } from "react";

export const MIN_ZOOM = 0.4;
export const MAX_ZOOM = 4;
const WHEEL_STEP = 1.1;
const BUTTON_STEP = 1.25;

/** The zoom times the factor, rounded to two decimals and held within the bounds. */
export function nextZoom(zoom: number, factor: number): number {
  const rounded = Math.round(zoom * factor * 100) / 100;
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, rounded));
}

/** The area that scrolls the viewer: the workspace body, else the nearest scrolling ancestor. */
function scrollArea(from: HTMLElement): HTMLElement | null {
  const body = from.closest<HTMLElement>(".workspace-body");
  if (body) return body;
  for (let el = from.parentElement; el; el = el.parentElement) {
    const { overflowX, overflowY } = getComputedStyle(el);
    if (/(auto|scroll)/.test(overflowX + overflowY)) return el;
  }
  return document.scrollingElement as HTMLElement | null;
}

export function ZoomContainer({
  children,
  pannable = false,
}: {
  children: ReactNode;
  pannable?: boolean;
}) {
  const [zoom, setZoom] = useState(1);
  const [panning, setPanning] = useState(false);
  const view = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const el = view.current;
    if (!el) return;
    // React's wheel handlers are passive; keeping the page from zooming needs an active one.
    const onWheel = (e: WheelEvent) => {
      if (!e.ctrlKey) return;
      e.preventDefault();
      setZoom((z) => nextZoom(z, e.deltaY < 0 ? WHEEL_STEP : 1 / WHEEL_STEP));
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, []);

  const startPan = (e: React.MouseEvent) => {
    if (!pannable || zoom <= 1 || e.button !== 0 || !view.current) return;
    const area = scrollArea(view.current);
    if (!area) return;
    e.preventDefault();
    let x = e.clientX;
    let y = e.clientY;
    setPanning(true);
    const move = (m: MouseEvent) => {
      area.scrollLeft -= m.clientX - x;
      area.scrollTop -= m.clientY - y;
      x = m.clientX;
      y = m.clientY;
    };
    const stop = () => {
      setPanning(false);
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", stop);
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", stop);
  };

  const classes = ["zoom-container"];
  if (pannable && zoom > 1) classes.push("pan-ready");
  if (panning) classes.push("panning");
  return (
    <div ref={view} className={classes.join(" ")} onMouseDown={startPan} data-zoom={zoom}>
      <div className="zoom-bar" onMouseDown={(e) => e.stopPropagation()}>
        <button
          type="button"
          title="Diminuir (Ctrl + roda do mouse)"
          onClick={() => setZoom((z) => nextZoom(z, 1 / BUTTON_STEP))}
        >
          −
        </button>
        <button type="button" title="Tamanho original" onClick={() => setZoom(1)}>
          {Math.round(zoom * 100)}%
        </button>
        <button
          type="button"
          title="Aumentar (Ctrl + roda do mouse)"
          onClick={() => setZoom((z) => nextZoom(z, BUTTON_STEP))}
        >
          +
        </button>
      </div>
      {/* The width grows with the zoom, so that the content keeps its layout
          and the workspace area scrolls over the enlarged result. */}
      <div className="zoom-content" style={{ zoom, width: `${zoom * 100}%` }}>
        {children}
      </div>
    </div>
  );
}
