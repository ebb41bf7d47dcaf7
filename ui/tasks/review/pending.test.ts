import { describe, expect, it } from "vitest";
import type { PreviewTarget } from "../../core/store";
import { followPendingChanges, nextPreview } from "./pending";
import { change, storeOn, testCloud } from "./testCloud";

const shown = (id: string, status = "pending"): PreviewTarget => ({
  kind: "staged",
  change: change(id, { status }),
});
const file: PreviewTarget = { kind: "file", file: { path: "C:/w/a.txt", name: "a.txt" } };

describe("which change the workspace shows", () => {
  const c1 = change("c1");
  const c2 = change("c2");
  const question = change("q1", { type: "question" });
  it.each([
    ["nothing shown: the first pending change", [c1, c2], null, "c1 pending"],
    ["a file open: the pending change takes over", [c1], file, "c1 pending"],
    ["a pending change shown stays", [c1, c2], shown("c2"), undefined],
    [
      "the shown change got decided: its fresh record, nothing else",
      [change("c1", { status: "applied" }), c2],
      shown("c1"),
      "c1 applied",
    ],
    [
      "the shown change is decided and shown so: the next pending one",
      [change("c1", { status: "applied" }), c2],
      shown("c1", "applied"),
      "c2 pending",
    ],
    ["the shown change is gone: the next pending one", [c2], shown("c1"), "c2 pending"],
    ["nothing pending: a file stays", [change("c1", { status: "applied" })], file, undefined],
    ["nothing pending: an empty workspace stays", [], null, undefined],
    ["a question is not a change to review", [question], null, undefined],
    [
      "a shown question is replaced by a pending change",
      [question, c1],
      { kind: "staged", change: question },
      "c1 pending",
    ],
  ] as const)("%s", (_name, staged, preview, expected) => {
    const result = nextPreview(staged, preview);
    const text =
      result && result.kind === "staged" ? `${result.change.id} ${result.change.status}` : result;
    expect(text).toBe(expected);
  });
});

describe("pending changes in the store", () => {
  it("opening a file while a change is pending goes back to the change; once decided, the file stays", () => {
    const store = storeOn(testCloud());
    store.setState({ staged: [change("c1")] });
    const stop = followPendingChanges(store);
    expect(store.getState().preview).toMatchObject({ kind: "staged", change: { id: "c1" } });

    store.getState().setPreview(file);
    expect(store.getState().preview).toMatchObject({ kind: "staged", change: { id: "c1" } });
    expect(store.getState().fileTabs.map((f) => f.path)).toEqual(["C:/w/a.txt"]);

    store.setState({ staged: [change("c1", { status: "applied" })] });
    expect(store.getState().preview).toMatchObject({ change: { id: "c1", status: "applied" } });
    store.getState().setPreview(null);
    expect(store.getState().preview).toBeNull();
    store.getState().setPreview(file);
    expect(store.getState().preview).toEqual(file);
    stop();
  });
});
