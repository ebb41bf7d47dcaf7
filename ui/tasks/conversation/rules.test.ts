import { describe, expect, it } from "vitest";
import type { ChatTurn, Task, TaskEvent } from "../../core/api";
import { clockTime } from "./clock";
import { continueIndex } from "./Conversation";
import { resultBanner } from "./resultBanner";
import { riskLines, summaryText } from "./summary";
import { activeTaskBusy, composerDisabled, type ActiveTaskFacts } from "./taskState";
import { resumesAfterGap } from "./Turn";

const task = (fields: Partial<Task> = {}): Task => ({
  id: "t1",
  status: "done",
  description: "Resumir",
  created_at: "2026-03-05T10:00:00",
  updated_at: "2026-03-05T10:00:00",
  ...fields,
});

const statusEvent = (
  status: string,
  detail: Record<string, unknown> = {},
  verb = "",
): TaskEvent => ({
  tool_name: "",
  status,
  detail,
  verb_human: verb,
});

describe("busy rule and the composer's disabled rule", () => {
  const facts = (fields: Partial<ActiveTaskFacts>): ActiveTaskFacts => ({
    activeTaskId: "t1",
    tasks: [],
    events: {},
    busy: false,
    ...fields,
  });
  it.each<[string, Partial<ActiveTaskFacts>, boolean, boolean]>([
    ["no active task", { activeTaskId: null }, false, false],
    ["no active task while creating", { activeTaskId: null, busy: true }, false, true],
    ["listed running: writable", { tasks: [task({ status: "running" })] }, true, false],
    [
      "listed background job: writable",
      { tasks: [task({ status: "background_job" })] },
      true,
      false,
    ],
    ["listed pending", { tasks: [task({ status: "pending" })] }, true, true],
    [
      "listed waiting for approval",
      { tasks: [task({ status: "awaiting_confirmation" })] },
      true,
      true,
    ],
    ["listed paused", { tasks: [task({ status: "paused" })] }, true, true],
    ["listed waiting for the worker", { tasks: [task({ status: "awaiting_worker" })] }, true, true],
    ["listed done", { tasks: [task({ status: "done" })] }, false, false],
    [
      "listed running but creating",
      { tasks: [task({ status: "running" })], busy: true },
      true,
      true,
    ],
    ["unlisted, creation running", { busy: true }, true, true],
    ["unlisted, stream says running", { events: { t1: [statusEvent("running")] } }, true, true],
    [
      "unlisted, stream finished after running",
      { events: { t1: [statusEvent("running"), statusEvent("done")] } },
      false,
      false,
    ],
    [
      "unlisted, tool events after the question count",
      {
        events: {
          t1: [statusEvent("done"), { tool_name: "ask_user", status: "awaiting_confirmation" }],
        },
      },
      true,
      true,
    ],
    ["unlisted, no events", {}, false, false],
  ])("%s", (_name, fields, busy, disabled) => {
    expect(activeTaskBusy(facts(fields))).toBe(busy);
    expect(composerDisabled(facts(fields))).toBe(disabled);
  });
});

describe("result banner", () => {
  const perf = { total_turns: 4, cache_hit_tokens: 300, cache_miss_tokens: 100 };
  it.each<[string, Partial<Task>, TaskEvent | null, boolean | null, string | null, string]>([
    ["done", {}, statusEvent("done"), null, "Tarefa concluída", "result-banner done"],
    [
      "done with performance",
      { performance: perf },
      null,
      null,
      "Tarefa concluída — 4 turnos · 75% cache-hit",
      "done",
    ],
    [
      "one turn, no cache figures",
      { performance: { total_turns: 1, cache_hit_tokens: 0, cache_miss_tokens: 0 } },
      null,
      null,
      "Tarefa concluída — 1 turno",
      "done",
    ],
    [
      "critic rejected",
      {},
      statusEvent("done", { critic_approved: false, completion_verified: true }),
      null,
      "Resultado NÃO verificado — o crítico independente não aprovou a auditoria",
      "done unverified",
    ],
    [
      "completion not verified",
      { performance: perf },
      statusEvent("done", { completion_verified: false }),
      null,
      "Resultado NÃO verificado — a conclusão não foi confirmada com evidência",
      "done unverified",
    ],
    [
      "cancelled",
      { status: "cancelled" },
      statusEvent("cancelled"),
      null,
      "Tarefa cancelada",
      "cancelled",
    ],
    [
      "backend error with the account's own profile",
      { status: "error" },
      statusEvent(
        "error",
        { reason: "backend_error", error_kind: "connection" },
        "O modelo não respondeu",
      ),
      false,
      "O modelo não respondeu",
      "error switch",
    ],
    [
      "backend error in package mode",
      { status: "error" },
      statusEvent(
        "error",
        { reason: "backend_error", error_kind: "auth_or_credit" },
        "Sem crédito",
      ),
      true,
      "Sem crédito",
      "error",
    ],
    [
      "plain error with a verb",
      { status: "error" },
      statusEvent("error", {}, "Arquivo ilegível"),
      false,
      "A tarefa terminou com erro — Arquivo ilegível",
      "error",
    ],
    [
      "partial, no colour of its own",
      { status: "partial" },
      null,
      null,
      "A tarefa terminou com erro",
      "partial",
    ],
    ["still running", { status: "running" }, null, null, null, ""],
  ])("%s", (_name, fields, latest, modoPacote, text, classes) => {
    const banner = resultBanner(task(fields), true, false, latest, modoPacote);
    expect(banner?.text ?? null).toBe(text);
    if (!banner) return;
    const words = classes.split(" ").filter((w) => w !== "result-banner");
    expect(banner.status).toBe(words[0]);
    expect(banner.unverified).toBe(words.includes("unverified"));
    expect(banner.switchProfile).toBe(words.includes("switch"));
  });

  it.each([
    ["no turns", task(), false, false],
    ["task counted busy", task(), true, true],
    ["task not listed", null, true, false],
  ])("hidden: %s", (_name, listed, hasTurns, busy) => {
    expect(resultBanner(listed, hasTurns, busy, null, null)).toBeNull();
  });
});

describe("summary card rules", () => {
  const turn = (role: string, parts: ChatTurn["parts"], id = role): ChatTurn => ({
    id,
    role,
    created_at: "2026-03-05T10:00:00",
    parts,
  });
  const complete = (summary: unknown) =>
    ({ type: "tool_call", tool_name: "task_complete", params: { summary } }) as never;

  it.each<[string, ChatTurn[], string | null]>([
    [
      "newest completion summary wins",
      [turn("agent", [complete("antigo")], "a1"), turn("agent", [complete("novo")], "a2")],
      "novo",
    ],
    [
      "a blank completion falls back to an older one",
      [turn("agent", [complete("antigo")], "a1"), turn("agent", [complete("  ")], "a2")],
      "antigo",
    ],
    [
      "the last completion of a turn is the one read",
      [turn("agent", [complete("primeiro"), complete(42)])],
      null,
    ],
    [
      "without completion: the last text of the newest agent turn",
      [
        turn("agent", [{ type: "text", text: "Feito: 3 arquivos" }]),
        turn("user", [{ type: "text", text: "ok" }]),
      ],
      "Feito: 3 arquivos",
    ],
    [
      "a stop after the text means no summary",
      [
        turn("agent", [
          { type: "text", text: "x" },
          { type: "parada", text: "parou" },
        ]),
      ],
      null,
    ],
    ["no agent turn", [turn("user", [{ type: "text", text: "oi" }])], null],
  ])("%s", (_name, turns, expected) => {
    expect(summaryText(turns)).toBe(expected);
  });

  it.each<[string, Partial<Task>, string[]]>([
    [
      "low risk",
      { criticidade: "baixa" },
      [
        "Risco: baixo",
        "Auditoria independente não recomendada para este risco.",
        "Em qualquer caso, a revisão final é sua.",
      ],
    ],
    [
      "medium risk with reason and tokens",
      {
        criticidade: "media",
        criticidade_motivo: "mexe em contratos",
        performance: { total_tokens: 12_600 },
      },
      [
        "Risco: médio — mexe em contratos",
        "Auditoria independente recomendada.",
        "Auditar: gasta tokens, tempo e créditos de uso (≈ 5 mil tokens e alguns minutos).",
        "Não auditar: risco médio de um erro não detectado seguir no resultado.",
        "Em qualquer caso, a revisão final é sua.",
      ],
    ],
    [
      "high risk, tiny task: at least one thousand",
      { criticidade: "alta", performance: { total_tokens: 100 } },
      [
        "Risco: alto",
        "Auditoria independente recomendada.",
        "Auditar: gasta tokens, tempo e créditos de uso (≈ 1 mil tokens e alguns minutos).",
        "Não auditar: risco alto de um erro não detectado seguir no resultado.",
        "Em qualquer caso, a revisão final é sua.",
      ],
    ],
    [
      "high risk without token figures",
      { criticidade: "alta", performance: { total_tokens: 0 } },
      [
        "Risco: alto",
        "Auditoria independente recomendada.",
        "Auditar: gasta tokens, tempo e créditos de uso.",
        "Não auditar: risco alto de um erro não detectado seguir no resultado.",
        "Em qualquer caso, a revisão final é sua.",
      ],
    ],
    [
      "unclassified",
      {},
      [
        "Risco: não classificado",
        "Auditoria independente não recomendada para este risco.",
        "Em qualquer caso, a revisão final é sua.",
      ],
    ],
  ])("risk: %s", (_name, fields, lines) => {
    expect(riskLines(task(fields))).toEqual(lines);
  });
});

describe("stop box continue rule", () => {
  const stopTurn: ChatTurn = {
    id: "a",
    role: "agent",
    created_at: "",
    parts: [{ type: "text", text: "x" }, { type: "parada" }],
  };
  const userTurn: ChatTurn = {
    id: "u",
    role: "user",
    created_at: "",
    parts: [{ type: "text", text: "y" }],
  };
  it.each<[string, ChatTurn[], boolean, number, number]>([
    ["last part of the last turn, idle", [stopTurn], false, 0, 1],
    ["task busy", [stopTurn], true, 0, -1],
    ["a message on its way", [stopTurn], false, 1, -1],
    ["the user wrote after the stop", [stopTurn, userTurn], false, 0, -1],
    [
      "the stop is not the last part",
      [{ ...stopTurn, parts: [{ type: "parada" }, { type: "text", text: "z" }] }],
      false,
      0,
      -1,
    ],
    ["no turns", [], false, 0, -1],
  ])("%s", (_name, turns, busy, pending, expected) => {
    expect(continueIndex(turns, busy, pending)).toBe(expected);
  });
});

describe("time texts", () => {
  const now = new Date(2026, 2, 5, 15, 0);
  it.each([
    [new Date(2026, 2, 5, 9, 7).toISOString(), "09:07"],
    [new Date(2026, 2, 4, 23, 59).toISOString(), "04/03 23:59"],
    ["não é data", ""],
    [undefined, ""],
  ])("clock of %j", (stamp, text) => {
    expect(clockTime(stamp, now)).toBe(text);
  });

  const at = (iso: string): ChatTurn => ({ id: iso, role: "user", created_at: iso, parts: [] });
  it.each([
    ["2026-03-05T10:00:00", "2026-03-05T10:31:00", true],
    ["2026-03-05T10:00:00", "2026-03-05T10:30:00", false],
    ["2026-03-05T10:00:00", "2026-03-05T10:30:01", true],
    ["?", "2026-03-05T12:00:00", false],
  ])("divider between %s and %s: %j", (before, after, divider) => {
    expect(resumesAfterGap(at(before), at(after))).toBe(divider);
  });
});
