import { describe, expect, it } from "vitest";
import type { TaskEvent } from "../../core/api";
import { activityView, eventIcon, isLive, thinkingVerb } from "./activityModel";
import { formatElapsed, nextWholeSecond } from "./elapsed";
import { nextThinkingChange, thinkingState } from "./thinking";

const at = (clock: string) => `2026-03-05T${clock}.000Z`;
let seq = 0;
const ev = (tool: string, fields: Partial<TaskEvent> = {}): TaskEvent => ({
  id: String(++seq),
  tool_name: tool,
  status: "done",
  timestamp: at("10:00:00"),
  ...fields,
});

describe("activity view", () => {
  it("cuts tool calls into runs of one tool and leaves markers out", () => {
    const events = [
      ev("__turn__"),
      ev("file_read"),
      ev("__stream__", { detail: { text: "a" } }),
      ev("file_read"),
      ev("__context__"),
      ev("file_write"),
      ev("__protecao_aviso__"),
      ev("file_read"),
      ev("__manchete__", { detail: { texto: "h" } }),
    ];
    const view = activityView(events);
    expect(view.groups.map((g) => [g.tool, g.events.length])).toEqual([
      ["file_read", 2],
      ["file_write", 1],
      ["file_read", 1],
    ]);
    expect(view.groups.map((g) => g.key)).toEqual([events[1].id, events[5].id, events[7].id]);
    // headlines and context figures are not activity
    expect(view.lastActivity).toBe(events[7]);
    expect(view.newestStream).toBe(events[2]);
  });

  it("gives the task's own status events no row but counts them as activity", () => {
    const events = [ev("file_read"), ev("", { status: "running" }), ev("file_read")];
    const status = ev("", { tool_name: undefined, status: "awaiting_confirmation" });
    const view = activityView([...events, status]);
    expect(view.groups.map((g) => [g.tool, g.events.length])).toEqual([["file_read", 2]]);
    expect(view.lastActivity).toBe(status);
  });

  it("skips events replayed under an id already seen, keying by position without ids", () => {
    const first = ev("file_read");
    const view = activityView([first, { ...first }, ev("dir_list")]);
    expect(view.groups.map((g) => g.events.length)).toEqual([1, 1]);
    const anonymous = activityView([
      { tool_name: "a", status: "done" },
      { tool_name: "b", status: "done" },
    ]);
    expect(anonymous.groups.map((g) => g.key)).toEqual(["#0", "#1"]);
  });

  it("folds appended events as a fresh pass would, keeping the groups that did not change", () => {
    const tools = [
      "file_read",
      "__stream__",
      "file_read",
      "__manchete__",
      "text_search",
      "__turn__",
    ];
    const events = Array.from({ length: 40 }, (_, i) =>
      ev(tools[(i * 7) % tools.length], { detail: { text: `t${i}`, texto: `h${i}` } }),
    );
    events.splice(20, 0, { ...events[10] });
    const views = events.map((_, i) => activityView(events.slice(0, i + 1)));
    const stepwise = views[views.length - 1];
    activityView([]);
    const whole = activityView(events.slice());
    expect(stepwise).toEqual(whole);

    const longer = [...events, ev("text_search")];
    const grown = activityView(longer);
    const untouched = whole.groups.length - 1;
    expect(grown.groups.length).toBeGreaterThan(untouched);
    grown.groups.slice(0, untouched).forEach((g, i) => expect(g).toBe(whole.groups[i]));
    const chunk = activityView([...longer, ev("__stream__")]);
    expect(chunk.groups).toBe(grown.groups);
  });

  it("sees an event replaced in place, as restored stream text is", () => {
    const chunk = ev("__stream__", { detail: { text: "[PESSOA_1] assinou" } });
    const list = [chunk, ev("file_read")];
    expect(activityView(list).newestStream?.detail?.text).toBe("[PESSOA_1] assinou");
    const restored = [{ ...chunk, detail: { text: "Ana assinou" } }, list[1]];
    expect(activityView(restored).newestStream?.detail?.text).toBe("Ana assinou");
  });

  const headline = (clock: string) =>
    ev("__manchete__", { timestamp: at(clock), detail: { texto: clock } });
  it.each([
    {
      name: "a non-thinking chunk after a headline retires it",
      events: [
        headline("10:00:05"),
        ev("__stream__", { timestamp: at("10:00:07"), detail: { text: "x" } }),
      ],
      current: [],
    },
    {
      name: "a headline after the chunk is current",
      events: [
        headline("10:00:05"),
        ev("__stream__", { timestamp: at("10:00:07"), detail: { text: "x" } }),
        headline("10:00:09"),
      ],
      current: ["10:00:09"],
    },
    {
      name: "a thinking chunk does not retire headlines",
      events: [
        headline("10:00:05"),
        ev("__stream__", { timestamp: at("10:00:07"), detail: { pensando: true } }),
      ],
      current: ["10:00:05"],
    },
    {
      name: "a newer tool step retires them; one of the same second does not",
      events: [
        headline("10:00:05"),
        headline("10:00:08"),
        ev("file_read", { timestamp: at("10:00:08") }),
      ],
      current: ["10:00:08"],
    },
    {
      name: "with no activity every headline is current",
      events: [headline("10:00:05"), headline("10:00:06")],
      current: ["10:00:05", "10:00:06"],
    },
  ])("headlines: $name", ({ events, current }) => {
    expect(activityView(events).headlines.map((h) => h.detail?.texto)).toEqual(current);
  });
});

describe("step rules", () => {
  it.each([
    ["file_read", "running", true, true],
    ["file_read", "running", false, false],
    ["file_read", "done", true, false],
    ["__critic_gate__", "running", true, false],
    ["", "running", true, true],
  ])("%s %s (active %s) is live: %s", (tool, status, active, live) => {
    expect(isLive({ tool_name: tool, status }, active)).toBe(live);
  });

  it.each([
    ["running", "check"],
    ["pending", "clock"],
    ["done", "check"],
    ["error", "error"],
    ["awaiting_confirmation", "question"],
    ["rejected", "circle-outline"],
    ["constructor", "circle-outline"],
  ])("a %s step shows the %s icon", (status, icon) => {
    expect(eventIcon(status)).toBe(icon);
  });

  it.each([
    [null, "Iniciando"],
    [{ tool_name: "__stream__", status: "running", detail: { pensando: true } }, "Pensando"],
    [{ tool_name: "__stream__", status: "running", detail: { text: "x" } }, "Gerando resposta"],
    [{ tool_name: "__turn__", status: "done" }, "Pensando"],
    [{ tool_name: "text_search", status: "running" }, "Buscando texto"],
    [{ tool_name: "ferramenta_nova", status: "running" }, "Processando"],
    [{ tool_name: "text_search", status: "done" }, "Avaliando o próximo passo"],
  ])("the verb of %j is %s", (event, verb) => {
    expect(thinkingVerb(event)).toBe(verb);
  });

  it.each([
    [Number.NaN, "0s"],
    [Number.POSITIVE_INFINITY, "0s"],
    [-1, "0s"],
    [0, "0s"],
    [42, "42s"],
    [59.9, "59s"],
    [60, "1min 00s"],
    [125, "2min 05s"],
    [3725.5, "62min 05s"],
  ])("%s seconds elapsed read %s", (seconds, text) => {
    expect(formatElapsed(seconds)).toBe(text);
  });

  it("wakes exactly when the whole seconds or the stale state change", () => {
    expect(nextWholeSecond(10_000, 12_400)).toBe(13_000);
    expect(nextWholeSecond(10_000, 9_000)).toBe(11_000);
    expect(nextWholeSecond(Number.NaN, 9_000)).toBeNull();
    const last = ev("file_read", { timestamp: new Date(0).toISOString() });
    expect(nextThinkingChange(last, 5_000)).toBe(20_001);
    expect(nextThinkingChange(last, 20_001)).toBe(20_500);
    expect(nextThinkingChange(last, 20_500)).toBe(21_500);
    expect(nextThinkingChange(null, 5_000)).toBeNull();
  });
});

describe("thinking indicator", () => {
  const start = Date.parse(at("10:00:00"));
  it.each([
    {
      name: "a streamed chunk with turn and characters",
      last: ev("__stream__", {
        detail: { text: "x", turn: 3, max_turns: 20, chars_received: 1234 },
      }),
      headline: null,
      seconds: 5,
      state: { stale: false, text: "Gerando resposta…", note: "turno 3/20 · 1.234 caracteres" },
    },
    {
      name: "a turn without characters",
      last: ev("__turn__", { detail: { turn: 1, max_turns: 8, chars_received: 0 } }),
      headline: null,
      seconds: 0,
      state: { stale: false, text: "Pensando…", note: "turno 1/8" },
    },
    {
      name: "a headline wins over the verb; tool steps carry no note",
      last: ev("file_read", { status: "running", detail: { turn: 1, max_turns: 8 } }),
      headline: "Lendo o contrato",
      seconds: 20,
      state: { stale: false, text: "Pensando: Lendo o contrato", note: null },
    },
    {
      name: "nothing yet never goes stale",
      last: null,
      headline: null,
      seconds: 500,
      state: { stale: false, text: "Iniciando…", note: null },
    },
    {
      name: "more than 20 s of silence",
      last: ev("file_read", { status: "running" }),
      headline: "Lendo",
      seconds: 21,
      state: {
        stale: true,
        text: "Sem atualização…",
        note: "21s sem novidade",
        title: "Nenhuma atividade nova reportada recentemente",
      },
    },
  ])("$name", ({ last, headline, seconds, state }) => {
    expect(thinkingState(last, headline, start + seconds * 1000)).toEqual(state);
  });
});
