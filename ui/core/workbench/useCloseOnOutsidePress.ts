// Closes a pop-up when the user presses anywhere outside it.

import { useEffect, type RefObject } from "react";

/** `setOpen` is the pop-up's state setter (stable, so listening starts once per opening). */
export function useCloseOnOutsidePress(
  box: RefObject<Element | null>,
  open: boolean,
  setOpen: (open: boolean) => void,
): void {
  useEffect(() => {
    if (!open) return;
    const closeOutside = (event: MouseEvent) => {
      if (!box.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", closeOutside);
    return () => document.removeEventListener("mousedown", closeOutside);
  }, [box, open, setOpen]);
}
