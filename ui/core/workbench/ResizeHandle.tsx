// A 4-pixel strip between two regions: a drag passes each horizontal step
// of the pointer to the bound resize action, which clamps and stores it. The
// strip is also a focusable separator: the arrow keys move it by 10 pixels
// (50 with Shift), and it tells assistive technology the width it sets.

import { useEffect, useRef, type KeyboardEvent } from "react";

const KEY_STEP = 10;
const BIG_KEY_STEP = 50;

export interface ResizeHandleProps {
  /** Called with the pointer's (or the keys') horizontal step, in pixels. */
  onDelta: (dx: number) => void;
  label: string;
  /** The width of the region this handle sizes, and its limits. */
  value: number;
  min: number;
  max: number;
}

export function ResizeHandle({ onDelta, label, value, min, max }: ResizeHandleProps) {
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

  const onKeyDown = (e: KeyboardEvent) => {
    const step = e.shiftKey ? BIG_KEY_STEP : KEY_STEP;
    if (e.key === "ArrowLeft") onDelta(-step);
    else if (e.key === "ArrowRight") onDelta(step);
    else return;
    e.preventDefault();
  };

  return (
    <div
      className="resize-handle"
      role="separator"
      aria-orientation="vertical"
      aria-label={label}
      aria-valuenow={Math.round(value)}
      aria-valuemin={min}
      aria-valuemax={Math.max(min, max)}
      tabIndex={0}
      onPointerDown={(e) => {
        e.preventDefault();
        lastX.current = e.clientX;
        document.body.classList.add("resizing");
      }}
      onKeyDown={onKeyDown}
    />
  );
}
