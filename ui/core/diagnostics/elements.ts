// Short descriptions of elements and the clickability probe of the buttons.

export function describeElement(el: Element | null | undefined): string | null {
  if (!el || typeof el.tagName !== "string") return null;
  let text = el.tagName.toLowerCase();
  if (el.id) text += `#${el.id}`;
  const classes = (el.getAttribute("class") ?? "").trim();
  if (classes) text += `.${classes.split(/\s+/).join(".")}`;
  return text.slice(0, 120);
}

export interface ProbeResult {
  buttons: number;
  reachable: number;
  covered: number;
  outside: number;
  disabled: number;
  samples: string[];
  scrollWidth: number;
  scrollHeight: number;
  innerWidth: number;
  innerHeight: number;
  scrollX: number;
  scrollY: number;
}

const MAX_SAMPLES = 6;

function buttonText(button: HTMLElement): string {
  return (button.textContent ?? "").trim().slice(0, 24);
}

/** Which rendered buttons a click at their centre would actually reach. */
export function probeButtons(doc: Document, win: Window): ProbeResult {
  const result: ProbeResult = {
    buttons: 0,
    reachable: 0,
    covered: 0,
    outside: 0,
    disabled: 0,
    samples: [],
    scrollWidth: doc.documentElement?.scrollWidth ?? 0,
    scrollHeight: doc.documentElement?.scrollHeight ?? 0,
    innerWidth: win.innerWidth,
    innerHeight: win.innerHeight,
    scrollX: win.scrollX,
    scrollY: win.scrollY,
  };
  const hitTest = typeof doc.elementFromPoint === "function";
  for (const button of doc.querySelectorAll("button")) {
    const box = button.getBoundingClientRect();
    const empty = box.width <= 0 || box.height <= 0;
    // an empty box may still be rendered (zero width); no box at all is not
    if (empty && button.getClientRects().length === 0) continue;
    result.buttons++;
    if (button.disabled) result.disabled++;
    if (empty || !hitTest) continue;
    const x = box.left + box.width / 2;
    const y = box.top + box.height / 2;
    // a centre outside the viewport hits nothing; no need to ask the engine
    const inView = x >= 0 && y >= 0 && x < win.innerWidth && y < win.innerHeight;
    const hit = inView ? doc.elementFromPoint(x, y) : null;
    if (!hit) {
      result.outside++;
      if (result.samples.length < MAX_SAMPLES) {
        result.samples.push(
          `outside: "${buttonText(button)}" @${Math.round(box.left)},${Math.round(box.top)}`,
        );
      }
    } else if (button.contains(hit)) {
      result.reachable++;
    } else {
      result.covered++;
      if (result.samples.length < MAX_SAMPLES) {
        result.samples.push(`covered: "${buttonText(button)}" por ${describeElement(hit)}`);
      }
    }
  }
  return result;
}

export function clickableSummary(probe: ProbeResult): string {
  return `${probe.reachable}/${probe.buttons} ok · ${probe.covered} cobertos · ${probe.outside} fora · ${probe.disabled} desabilitados`;
}

/**
 * Hit-testing every button costs several milliseconds; the answer can only
 * change when the document, its scroll position, the window size or a running
 * animation changes, so the last result is reused until one of those happens.
 * A caller may also accept a result up to `maxAgeMs` old while the page keeps
 * changing (the heartbeat does, so that a busy page does not pay every second).
 */
export class ButtonProbe {
  private last: ProbeResult | null = null;
  private lastAt = 0;
  private dirty = true;
  private readonly observer: MutationObserver | null = null;

  constructor(
    private readonly doc: Document,
    private readonly win: Window,
  ) {
    const markDirty = () => {
      this.dirty = true;
    };
    if (typeof MutationObserver === "function") {
      this.observer = new MutationObserver(markDirty);
      this.observer.observe(doc.documentElement, {
        subtree: true,
        childList: true,
        attributes: true,
        characterData: true,
      });
    }
    const options = { capture: true, passive: true };
    win.addEventListener("resize", markDirty, options);
    for (const type of [
      "scroll",
      "transitionrun",
      "transitionend",
      "animationstart",
      "animationiteration",
      "animationend",
      "load",
    ]) {
      doc.addEventListener(type, markDirty, options);
    }
  }

  probe(maxAgeMs = 0, now = Date.now()): ProbeResult {
    if (this.observer && this.observer.takeRecords().length > 0) this.dirty = true;
    const stale = this.dirty && now - this.lastAt >= maxAgeMs;
    if (stale || !this.last || !this.observer) {
      this.last = probeButtons(this.doc, this.win);
      this.lastAt = now;
      this.dirty = false;
    }
    return this.last;
  }
}
