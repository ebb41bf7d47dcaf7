import { buildHarness, launchChromium, serveDir } from "../ui/e2e/support.mjs";
const harness = await buildHarness("http://127.0.0.1:9");
const site = await serveDir(harness.dir);
const browser = await launchChromium();
const page = await browser.newPage();
await page.goto(site.url);
await page.waitForFunction(() => window.harness !== undefined);
const r = await page.evaluate(() => {
  for (let i = 0; i < 500; i++) {
    const b = document.createElement("button");
    b.textContent = "B" + i;
    document.body.append(b);
  }
  const time = (fn, n = 200) => {
    for (let i = 0; i < 20; i++) fn();
    const t = performance.now();
    for (let i = 0; i < n; i++) fn();
    return (performance.now() - t) / n;
  };
  const btns = [...document.querySelectorAll("button")];
  const out = {};
  out.loopA = time(() => {
    for (const b of document.querySelectorAll("button")) {
      if (b.getClientRects().length === 0) continue;
      const box = b.getBoundingClientRect();
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      b.contains(hit);
    }
  });
  out.loopB = time(() => {
    for (const b of btns) {
      const box = b.getBoundingClientRect();
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      b.contains(hit);
    }
  });
  out.loopC = time(() => {
    for (const b of btns) {
      const box = b.getBoundingClientRect();
      document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    }
  });
  out.loopD = time(() => {
    for (const b of btns) {
      b.getBoundingClientRect();
    }
  });
  out.cs = time(() => getComputedStyle(document.body).pointerEvents);
  out.hasFocus = time(() => document.hasFocus());
  out.snapshot = time(() => window.harness.snapshot());
  return out;
});
console.log(r);
await browser.close();
await site.close();
await harness.remove();
