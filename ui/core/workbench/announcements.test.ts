import { describe, expect, it } from "vitest";
import type { StagedChange } from "../api";
import { announcement, type AnnounceInput } from "./announcements";

const change = (id: string, extra: Partial<StagedChange> = {}): StagedChange => ({
  id,
  task_id: "t1",
  type: "file",
  tool_name: "file_write",
  status: "pending",
  ...extra,
});

const at = (status: string | null, staged: StagedChange[] = [], id = "t1"): AnnounceInput => ({
  activeTask: status === null ? null : { id, status: status as never },
  staged,
});

describe("announcement", () => {
  it.each([
    ["a status change of the active task", at("running"), at("done"), "Tarefa: Concluída."],
    ["the same status", at("running"), at("running"), null],
    ["another task becoming active", at("running", [], "t0"), at("done"), null],
    ["no active task", at(null), at(null), null],
    [
      "a new pending change",
      at("running"),
      at("running", [change("a")]),
      "Nova mudança aguardando aprovação: Escrevendo arquivo. 1 aguardando.",
    ],
    [
      "a second pending change",
      at("running", [change("a")]),
      at("running", [change("a"), change("b", { tool_name: "file_delete" })]),
      "Nova mudança aguardando aprovação: Apagando arquivo. 2 aguardando.",
    ],
    [
      "two at once",
      at("running"),
      at("running", [change("a"), change("b")]),
      "Nova mudança aguardando aprovação: 2 mudanças. 2 aguardando.",
    ],
    [
      "a question is not a change",
      at("running"),
      at("running", [change("q", { type: "question" })]),
      null,
    ],
    [
      "a decided change",
      at("running", [change("a")]),
      at("running", [change("a", { status: "approved" })]),
      null,
    ],
    [
      "both at once",
      at("running"),
      at("awaiting_confirmation", [change("a")]),
      "Tarefa: Esperando sua aprovação. Nova mudança aguardando aprovação: Escrevendo arquivo. 1 aguardando.",
    ],
  ])("%s", (_, before, after, expected) => {
    expect(announcement(before, after)).toBe(expected);
  });
});
