// The message list follows its end like a terminal: it sticks to the bottom
// while the user is near it, lets go when they scroll up, and jumps to what
// needs them (a question, an error).

import { useEffect, useLayoutEffect, useRef } from "react";

/** Closer to the end than this, the list keeps following new content. */
export const STICK_DISTANCE_PX = 120;

export function distanceToEnd(el: HTMLElement): number {
  return el.scrollHeight - el.scrollTop - el.clientHeight;
}

export interface ScrollTriggers {
  /** A new task (or a fresh mount after a mode switch) starts at the end. */
  activeTaskId: string | null;
  questionPending: boolean;
  error: string | null;
  /** The element to bring to the top when a question arrives. */
  questionSelector: string;
}

/** Gives the ref to put on the scrolling list. */
export function useStickyScroll<T extends HTMLElement>(triggers: ScrollTriggers) {
  const list = useRef<T>(null);
  const stick = useRef(true);
  const { activeTaskId, questionPending, error, questionSelector } = triggers;

  useLayoutEffect(() => {
    const el = list.current;
    if (!el) return;
    stick.current = true;
    el.scrollTop = el.scrollHeight;
  }, [list, activeTaskId]);

  useEffect(() => {
    const el = list.current;
    if (!el) return;
    const onScroll = () => {
      stick.current = distanceToEnd(el) < STICK_DISTANCE_PX;
    };
    // streamed text changes the list many times a second: follow once a frame
    let frame = 0;
    const follow = () => {
      frame = 0;
      if (stick.current) el.scrollTop = el.scrollHeight;
    };
    const observer = new MutationObserver(() => {
      if (stick.current && frame === 0) frame = requestAnimationFrame(follow);
    });
    el.addEventListener("scroll", onScroll, { passive: true });
    observer.observe(el, { childList: true, subtree: true, characterData: true });
    return () => {
      el.removeEventListener("scroll", onScroll);
      observer.disconnect();
      cancelAnimationFrame(frame);
    };
  }, [list]);

  useEffect(() => {
    if (!questionPending) return;
    const target = list.current?.querySelector(questionSelector);
    if (!target) return;
    // the question leads now; new content must not drag the view away from it
    stick.current = false;
    target.scrollIntoView?.({ behavior: "smooth", block: "start" });
  }, [list, questionPending, questionSelector]);

  useEffect(() => {
    const el = list.current;
    if (!error || !el) return;
    el.scrollTo?.({ top: el.scrollHeight, behavior: "smooth" });
  }, [list, error]);
  return list;
}
