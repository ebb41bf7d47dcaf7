// The terminal panel as the browser tests and the benchmark use it: the
// panel's button, its tabs, and the text the widget shows.

/** What the widget shows, one line per row, trailing blanks dropped. */
export function screenText(page) {
  return page
    .locator(".terminal-host .xterm-rows")
    .evaluate((rows) =>
      [...rows.children].map((row) => row.textContent.replace(/\u00a0/g, " ").trimEnd()).join("\n"),
    );
}

export function terminalPanel(page) {
  const panel = () => page.locator(".bottom-panel");
  return {
    panel,
    tabs: () => panel().getByRole("tab"),
    tab: (label) => panel().getByRole("tab", { name: label, exact: true }),
    badge: () => panel().locator(".terminal-status-badge"),
    screen: () => screenText(page),
    async open() {
      await page.getByRole("button", { name: "Alternar Terminal" }).click();
      await panel().waitFor();
    },
    /** Waits until the active session's socket is open (the badge goes away). */
    async connected() {
      await panel().locator(".terminal-host .xterm-rows").waitFor();
      await this.badge().waitFor({ state: "detached" });
    },
    async labels() {
      return panel().getByRole("tab").allTextContents();
    },
  };
}
