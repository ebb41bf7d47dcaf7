import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RevealHold } from "./revealHold";

let now = 0;
let frames: FrameRequestCallback[] = [];
const runFrame = () => {
  const due = frames;
  frames = [];
  due.forEach((frame) => frame(now));
};

beforeEach(() => {
  now = 0;
  frames = [];
  vi.spyOn(performance, "now").mockImplementation(() => now);
  vi.stubGlobal("requestAnimationFrame", (frame: FrameRequestCallback) => frames.push(frame));
  vi.stubGlobal("cancelAnimationFrame", () => (frames = []));
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

function held() {
  const view = document.createElement("div");
  const redraw = vi.fn();
  const hold = new RevealHold(view, redraw);
  view.scrollTop = 500;
  view.scrollLeft = 40;
  hold.start();
  // a smooth scroll under way carries the view on
  view.scrollTop = 300;
  view.scrollLeft = 0;
  return { view, redraw, hold };
}

describe("reveal hold", () => {
  it("puts the view back before each frame until the hold ends after a second", () => {
    const { view, redraw, hold } = held();
    now = 999;
    runFrame();
    expect([view.scrollTop, view.scrollLeft, redraw.mock.calls.length]).toEqual([500, 40, 1]);
    view.scrollTop = 200;
    now = 1001;
    runFrame();
    expect([view.scrollTop, frames.length, hold.keep()]).toEqual([200, 0, false]);
    hold.destroy();
  });

  it.each(["keydown", "wheel", "pointerdown", "touchstart"])(
    "the user's own %s ends the hold",
    (type) => {
      const { view, redraw, hold } = held();
      document.dispatchEvent(new Event(type));
      runFrame();
      expect([view.scrollTop, redraw.mock.calls.length, hold.keep()]).toEqual([300, 0, false]);
      hold.destroy();
    },
  );

  it("stops listening once destroyed", () => {
    const { view, hold } = held();
    hold.destroy();
    expect(frames).toEqual([]);
    document.dispatchEvent(new Event("wheel"));
    // the input no longer reaches it: only the time limit ends the hold now
    expect(hold.keep()).toBe(true);
    expect(view.scrollTop).toBe(500);
  });
});
