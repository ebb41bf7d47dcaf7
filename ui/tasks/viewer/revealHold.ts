// Keeps a revealed cell in view against a scroll that was already under way:
// a key's smooth scroll glides on for a moment and would carry the view away
// from the cell a search just brought to the middle.

/** How long the view is held where the reveal left it, unless the user scrolls again. */
const REVEAL_HOLD_MS = 1000;
/** Input by which the user scrolls on their own, ending the hold. */
const USER_SCROLL_EVENTS = ["keydown", "wheel", "pointerdown", "touchstart"] as const;

export class RevealHold {
  private revealed: { top: number; left: number; until: number } | null = null;
  private frame = 0;

  /** `redraw` draws what the view shows after the hold moved it back. */
  constructor(
    private readonly view: HTMLElement,
    private readonly redraw: () => void,
  ) {
    for (const type of USER_SCROLL_EVENTS)
      document.addEventListener(type, this.release, { capture: true, passive: true });
  }

  destroy(): void {
    for (const type of USER_SCROLL_EVENTS)
      document.removeEventListener(type, this.release, { capture: true });
    if (this.frame) cancelAnimationFrame(this.frame);
  }

  /** Holds the view where it stands now. */
  start(): void {
    this.revealed = {
      top: this.view.scrollTop,
      left: this.view.scrollLeft,
      until: performance.now() + REVEAL_HOLD_MS,
    };
    if (!this.frame && typeof requestAnimationFrame === "function")
      this.frame = requestAnimationFrame(this.onFrame);
  }

  /** Puts the view back where the reveal left it, while the hold lasts; whether it still does. */
  keep(): boolean {
    const revealed = this.revealed;
    if (!revealed) return false;
    if (performance.now() > revealed.until) {
      this.revealed = null;
      return false;
    }
    if (this.view.scrollTop !== revealed.top) this.view.scrollTop = revealed.top;
    if (this.view.scrollLeft !== revealed.left) this.view.scrollLeft = revealed.left;
    return true;
  }

  // A smooth scroll moves the view in each frame after the scroll events are
  // handled: the position is set again before every frame is drawn.
  private onFrame = () => {
    this.frame = 0;
    if (!this.keep()) return;
    this.redraw();
    this.frame = requestAnimationFrame(this.onFrame);
  };

  private release = () => {
    this.revealed = null;
  };
}
