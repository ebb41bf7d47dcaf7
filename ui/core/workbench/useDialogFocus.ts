// Keyboard behaviour of a modal dialog: it takes the focus when it opens
// (unless a field inside already has it), Tab and Shift+Tab cycle inside it,
// Escape closes it when the dialog allows, and on closing the focus goes
// back to whatever had it before.

import { useEffect, useRef, useState, type RefObject } from "react";

const FOCUSABLE = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled]):not([type='hidden'])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "iframe",
  "[tabindex]:not([tabindex='-1'])",
  "[contenteditable='true']",
].join(",");

/** The elements of `box` that Tab reaches, in order, leaving hidden ones out. */
export function focusableIn(box: HTMLElement): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => !el.closest("[hidden], [inert]") && el.getClientRects().length > 0,
  );
}

/**
 * `onEscape`, when given, is called on Escape (and the key goes no further);
 * without it Escape does nothing here.
 */
export function useDialogFocus(
  dialog: RefObject<HTMLElement | null>,
  onEscape?: (() => void) | null,
): void {
  // read while the dialog first renders: a field's autofocus moves the focus
  // into the dialog before any effect runs
  const [opener] = useState(() =>
    document.activeElement instanceof HTMLElement ? document.activeElement : null,
  );
  const escape = useRef(onEscape);
  useEffect(() => {
    escape.current = onEscape;
  }, [onEscape]);

  useEffect(() => {
    const box = dialog.current;
    if (!box) return;
    if (!box.contains(document.activeElement)) {
      (focusableIn(box)[0] ?? box).focus();
    }

    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && escape.current) {
        event.preventDefault();
        event.stopPropagation();
        escape.current();
        return;
      }
      if (event.key !== "Tab") return;
      const items = focusableIn(box);
      if (items.length === 0) {
        event.preventDefault();
        box.focus();
        return;
      }
      const first = items[0];
      const last = items[items.length - 1];
      const inside = box.contains(document.activeElement);
      if (event.shiftKey && (!inside || document.activeElement === first)) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (!inside || document.activeElement === last)) {
        event.preventDefault();
        first.focus();
      }
    };
    document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("keydown", onKey, true);
      // back to the opener, unless the user has already moved on elsewhere
      const stayedInside = !document.activeElement || document.activeElement === document.body;
      if (opener?.isConnected && (stayedInside || box.contains(document.activeElement))) {
        opener.focus();
      }
    };
  }, [dialog, opener]);
}
