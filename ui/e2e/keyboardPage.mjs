// Driving the page with the keyboard alone, as the keyboard-only browser
// test does: where the focus is, whether it can be seen, and Tab until it
// reaches a given control.
import { check } from "./support.mjs";

/** The focused element as a user meets it: its role, name and whether its focus shows. */
export function focused(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return { role: "body", name: "", visible: false };
    const implicit = {
      BUTTON: "button",
      A: "link",
      TEXTAREA: "textbox",
      SELECT: "combobox",
      INPUT: el.type === "checkbox" ? "checkbox" : "textbox",
    };
    const labelled = el.getAttribute("aria-labelledby");
    const name = (
      el.getAttribute("aria-label") ||
      (labelled && document.getElementById(labelled)?.textContent) ||
      el.labels?.[0]?.textContent ||
      el.getAttribute("placeholder") ||
      el.textContent ||
      el.getAttribute("title") ||
      ""
    )
      .replace(/\s+/g, " ")
      .trim();
    const style = getComputedStyle(el);
    const outlined = style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0;
    const shadowed = style.boxShadow !== "none";
    // fields show their focus by a border in the focus colour instead
    const probe = document.createElement("span");
    probe.style.color = "var(--focus-border)";
    document.body.append(probe);
    const focusColour = getComputedStyle(probe).color;
    probe.remove();
    const bordered = parseFloat(style.borderTopWidth) > 0 && style.borderTopColor === focusColour;
    return {
      role: el.getAttribute("role") ?? implicit[el.tagName] ?? el.tagName.toLowerCase(),
      name,
      title: el.getAttribute("title") ?? "",
      visible: (el.matches(":focus-visible") && (outlined || shadowed)) || bordered,
      inDialog: el.closest('[role="dialog"]')?.getAttribute("aria-label") ?? null,
    };
  });
}

const describe = (f) => `${f.role} "${f.name.slice(0, 50)}"`;

/**
 * Presses Tab (Shift+Tab with `back`) until the focus is on an element of
 * that role whose name is (or matches) `name`, then checks that the focus
 * shows. Returns the number of presses.
 */
export async function tabTo(page, role, name, { back = false, max = 120 } = {}) {
  const matches = (f) =>
    f.role === role && (name instanceof RegExp ? name.test(f.name) : f.name === name);
  const seen = [];
  for (let presses = 1; presses <= max; presses++) {
    await page.keyboard.press(back ? "Shift+Tab" : "Tab");
    const now = await focused(page);
    seen.push(describe(now));
    if (matches(now)) {
      check(now.visible, `the focus on ${describe(now)} does not show`);
      return presses;
    }
  }
  throw new Error(
    `Tab never reached ${role} "${name}" in ${max} presses; its last stops: ${seen.slice(-25).join(" → ")}`,
  );
}

/** Checks that the focus is on that element now. */
export async function focusIs(page, role, name) {
  const now = await focused(page);
  const ok =
    now.role === role && (name instanceof RegExp ? name.test(now.name) : now.name === name);
  check(ok, `the focus is on ${describe(now)}, not on ${role} "${name}"`);
  return now;
}
