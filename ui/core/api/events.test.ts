// The event stream's parsing, with a stand-in for the browser's EventSource.

import { afterEach, describe, expect, it, vi } from "vitest";
import { openTaskEventStream } from "./events";
import type { TaskEvent } from "./types";

class StandInSource extends EventTarget {
  static last: StandInSource | null = null;
  constructor(readonly url: string) {
    super();
    StandInSource.last = this;
  }
  close() {}
  send(data: string, lastEventId: string) {
    this.dispatchEvent(new MessageEvent("task_event", { data, lastEventId }));
  }
}

afterEach(() => vi.unstubAllGlobals());

describe("task event stream", () => {
  it.each([
    ["takes the stream's event number", { status: "running" }, "17", "17"],
    ["keeps the service's own id", { id: "e-1", status: "running" }, "17", "e-1"],
    ["leaves it out when neither has one", { status: "running" }, "", undefined],
  ])("an event %s as its id", (_, payload, streamId, id) => {
    vi.stubGlobal("EventSource", StandInSource);
    const seen: TaskEvent[] = [];
    openTaskEventStream(
      "t1",
      (event) => seen.push(event),
      () => undefined,
    );
    StandInSource.last!.send(JSON.stringify(payload), streamId);
    StandInSource.last!.send("{not json", "18");
    expect(seen).toEqual([{ ...payload, ...(id === undefined ? {} : { id }) }]);
  });

  it.each([
    ["done", 1],
    ["error", 1],
    ["cancelled", 1],
    ["partial", 1],
    ["paused", 0],
    ["awaiting_confirmation", 0],
  ])("a run ending %s closes the stream at the next error: %i", (status, closings) => {
    vi.stubGlobal("EventSource", StandInSource);
    let closed = 0;
    openTaskEventStream(
      "t1",
      () => undefined,
      () => closed++,
    );
    const source = StandInSource.last!;
    source.send(JSON.stringify({ tool_name: "file_read", status }), "1");
    source.dispatchEvent(new Event("error"));
    expect(closed).toBe(0);
    source.send(JSON.stringify({ tool_name: "", status }), "2");
    source.dispatchEvent(new Event("error"));
    source.dispatchEvent(new Event("error"));
    expect(closed).toBe(closings);
  });
});
