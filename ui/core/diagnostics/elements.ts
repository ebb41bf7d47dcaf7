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
    if (button.getClientRects().length === 0) continue;
    result.buttons++;
    if (button.disabled) result.disabled++;
    const box = button.getBoundingClientRect();
    if (box.width <= 0 || box.height <= 0 || !hitTest) continue;
    const hit = doc.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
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
