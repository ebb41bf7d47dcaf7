// A 4-pixel strip between two regions: a drag passes each horizontal step
// of the pointer to the bound resize action, which clamps and stores it.

import { useEffect, useRef } from "react";

export function ResizeHandle({ onDelta, label }: { onDelta: (dx: number) => void; label: string }) {
  const lastX = useRef<number | null>(null);
  const bound = useRef(onDelta);
  useEffect(() => {
    bound.current = onDelta;
  }, [onDelta]);

  useEffect(() => {
    const move = (e: PointerEvent) => {
      if (lastX.current === null) return;
      const dx = e.clientX - lastX.current;
      if (dx !== 0) {
        bound.current(dx);
        lastX.current = e.clientX;
      }
    };
    const end = () => {
      lastX.current = null;
      document.body.classList.remove("resizing");
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", end);
    window.addEventListener("pointercancel", end);
    return () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", end);
      window.removeEventListener("pointercancel", end);
    };
  }, []);

  return (
    <div
      className="resize-handle"
      role="separator"
      aria-orientation="vertical"
      aria-label={label}
      tabIndex={0}
      onPointerDown={(e) => {
        e.preventDefault();
        lastX.current = e.clientX;
        document.body.classList.add("resizing");
      }}
      onKeyDown={(e) => {
        if (e.key === "ArrowLeft") onDelta(-10);
        if (e.key === "ArrowRight") onDelta(10);
      }}
    />
  );
}
