// The workspace's tabs: the review of a staged change, then the open files.
// The strip hides its scroll bar; fades show hidden content, the mouse near
// an edge scrolls towards it, and the wheel scrolls it sideways.

import { useCallback, useEffect, useRef } from "react";
import { toolLabel } from "../taskRules/toolLabels";
import { useAppStore } from "../store";

const FADE_SLACK = 2;
const EDGE_ZONE = 56;
const EDGE_SPEED = 14;

/** Pixels to scroll on one animation frame for a mouse at x in a strip of this box. */
export function edgeStep(
  x: number,
  left: number,
  width: number,
  scrollLeft: number,
  overflow: number,
): number {
  const fromLeft = x - left;
  const fromRight = left + width - x;
  if (fromLeft >= 0 && fromLeft < EDGE_ZONE && scrollLeft > 0) {
    return -EDGE_SPEED * (1 - fromLeft / EDGE_ZONE);
  }
  if (fromRight >= 0 && fromRight < EDGE_ZONE && overflow > 0) {
    return EDGE_SPEED * (1 - fromRight / EDGE_ZONE);
  }
  return 0;
}

export function TabStrip() {
  const preview = useAppStore((s) => s.preview);
  const fileTabs = useAppStore((s) => s.fileTabs);
  const setPreview = useAppStore((s) => s.setPreview);
  const closeFileTab = useAppStore((s) => s.closeFileTab);
  const strip = useRef<HTMLDivElement>(null);

  const updateFades = useCallback(() => {
    const el = strip.current;
    if (!el) return;
    el.classList.toggle("fade-l", el.scrollLeft > FADE_SLACK);
    el.classList.toggle("fade-r", el.scrollWidth - el.clientWidth - el.scrollLeft > FADE_SLACK);
  }, []);

  useEffect(() => {
    const el = strip.current;
    if (!el) return;
    let frame: number | null = null;
    let mouseX: number | null = null;
    const stop = () => {
      mouseX = null;
      if (frame !== null) cancelAnimationFrame(frame);
      frame = null;
    };
    const step = () => {
      frame = null;
      if (mouseX === null) return;
      const box = el.getBoundingClientRect();
      const overflow = el.scrollWidth - el.clientWidth - el.scrollLeft;
      const pixels = edgeStep(mouseX, box.left, box.width, el.scrollLeft, overflow);
      if (pixels === 0) return;
      el.scrollLeft += pixels;
      frame = requestAnimationFrame(step);
    };
    const onMove = (e: MouseEvent) => {
      mouseX = e.clientX;
      if (frame === null) frame = requestAnimationFrame(step);
    };
    const onWheel = (e: WheelEvent) => {
      if (el.scrollWidth <= el.clientWidth) return;
      e.preventDefault();
      el.scrollLeft += e.deltaY + e.deltaX;
    };
    el.addEventListener("mousemove", onMove);
    el.addEventListener("mouseleave", stop);
    el.addEventListener("wheel", onWheel, { passive: false });
    window.addEventListener("resize", updateFades);
    return () => {
      stop();
      el.removeEventListener("mousemove", onMove);
      el.removeEventListener("mouseleave", stop);
      el.removeEventListener("wheel", onWheel);
      window.removeEventListener("resize", updateFades);
    };
  }, [updateFades]);

  const shownKey =
    preview?.kind === "file" ? `f:${preview.file.path}` : preview ? `s:${preview.change.id}` : "";
  useEffect(() => {
    strip.current
      ?.querySelector<HTMLElement>("[aria-selected='true']")
      ?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
    updateFades();
  }, [shownKey, fileTabs.length, updateFades]);

  const reviewing = preview?.kind === "staged" ? preview.change : null;
  // A tab list may hold only tabs, so the close buttons live beside it; both
  // lists are laid out as one row (the list itself has `display: contents`)
  // and `order` puts each close button right after its tab.
  return (
    <div ref={strip} className="tab-strip" onScroll={updateFades}>
      <div className="tab-list" role="tablist" aria-label="Abas da área de trabalho">
        {reviewing && (
          <div className="tab active" role="tab" aria-selected="true" tabIndex={0}>
            <i className="codicon codicon-diff" aria-hidden="true" />
            <span className="tab-name">Revisar: {toolLabel(reviewing.tool_name)}</span>
          </div>
        )}
        {fileTabs.map((file, index) => {
          const active = preview?.kind === "file" && preview.file.path === file.path;
          return (
            <div
              key={file.path}
              className={active ? "tab with-close active" : "tab with-close"}
              role="tab"
              aria-selected={active}
              aria-keyshortcuts="Delete"
              tabIndex={0}
              title={file.path}
              style={{ order: 2 * index + 1 }}
              onClick={() => setPreview({ kind: "file", file })}
              onKeyDown={(e) => {
                if (e.key === "Enter" || e.key === " ") setPreview({ kind: "file", file });
                if (e.key === "Delete") closeFileTab(file.path);
              }}
              onAuxClick={(e) => e.button === 1 && closeFileTab(file.path)}
              onMouseDown={(e) => e.button === 1 && e.preventDefault()}
            >
              <i className="codicon codicon-file" aria-hidden="true" />
              <span className="tab-name">{file.name}</span>
            </div>
          );
        })}
        {!reviewing && fileTabs.length === 0 && (
          // the workspace itself is what shows while no tab is open
          <span className="tab-placeholder" role="tab" aria-selected="true">
            Área de trabalho
          </span>
        )}
      </div>
      {fileTabs.map((file, index) => {
        const active = preview?.kind === "file" && preview.file.path === file.path;
        return (
          <button
            key={file.path}
            type="button"
            className={active ? "tab-close active" : "tab-close"}
            style={{ order: 2 * index + 2 }}
            title="Fechar"
            aria-label={`Fechar ${file.name}`}
            onClick={() => closeFileTab(file.path)}
          >
            <i className="codicon codicon-close" aria-hidden="true" />
          </button>
        );
      })}
    </div>
  );
}
