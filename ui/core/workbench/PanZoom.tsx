// A zoomable (and optionally pannable) view for images, drawings and
// documents, with a small floating bar.

import { useEffect, useRef, useState, type ReactNode } from "react";

export const MIN_ZOOM = 0.4;
export const MAX_ZOOM = 4;
const WHEEL_STEP = 1.1;
const BUTTON_STEP = 1.25;

export function nextZoom(zoom: number, factor: number): number {
  const rounded = Math.round(zoom * factor * 100) / 100;
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, rounded));
}

export function PanZoom({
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
    const onWheel = (e: WheelEvent) => {
      if (!e.ctrlKey) return;
      e.preventDefault();
      setZoom((z) => nextZoom(z, e.deltaY < 0 ? WHEEL_STEP : 1 / WHEEL_STEP));
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, []);

  const startPan = (e: React.MouseEvent) => {
    if (!pannable || zoom <= 1 || e.button !== 0) return;
    const body = view.current?.closest<HTMLElement>(".workspace-body");
    if (!body) return;
    e.preventDefault();
    let x = e.clientX;
    let y = e.clientY;
    setPanning(true);
    const move = (m: MouseEvent) => {
      body.scrollLeft -= m.clientX - x;
      body.scrollTop -= m.clientY - y;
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

  const classes = ["pan-zoom"];
  if (pannable && zoom > 1) classes.push("pan-ready");
  if (panning) classes.push("panning");
  return (
    <div ref={view} className={classes.join(" ")} onMouseDown={startPan}>
      <div className="pan-zoom-bar" onMouseDown={(e) => e.stopPropagation()}>
        <button
          type="button"
          title="Diminuir (Ctrl + roda do mouse)"
          aria-label="Diminuir"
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
          aria-label="Aumentar"
          onClick={() => setZoom((z) => nextZoom(z, BUTTON_STEP))}
        >
          +
        </button>
      </div>
      <div className="pan-zoom-content" style={{ zoom }}>
        {children}
      </div>
    </div>
  );
}
