import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { StagedChange } from "../../core/api";
import { AppStoreProvider } from "../../core/store";
import { AppliedChanges } from "./AppliedChanges";
import { followPendingChanges } from "./pending";
import { ReviewPane } from "./ReviewPane";
import { change, storeOn, testCloud, type TestCloud } from "./testCloud";

const stops: (() => void)[] = [];
afterEach(() => {
  cleanup();
  while (stops.length) stops.pop()!();
});

/** The workspace's review and the conversation's list, on one store, as one window has them. */
async function showBoth(cloud: TestCloud) {
  const store = storeOn(cloud);
  store.setState({ activeTaskId: "t1" });
  await store.getState().refreshStaged();
  stops.push(followPendingChanges(store));
  render(
    <AppStoreProvider store={store}>
      <ReviewPane />
      <AppliedChanges />
    </AppStoreProvider>,
  );
  return store;
}

const list = () => screen.queryByRole("region", { name: "Alterações aplicadas nesta tarefa" });
const rows = () =>
  within(list()!)
    .getAllByRole("listitem")
    .map((row) => ({
      text: row.textContent,
      undo: within(row).queryByRole("button", { name: "Desfazer (undo)" }) !== null,
    }));

describe("applied changes in the conversation", () => {
  it("lists the active task's applied file changes, with undo only where it can work", async () => {
    const at = (path: string) => ({ scope_path: path }) as Partial<StagedChange>;
    await showBoth(
      testCloud([
        change("w1", { status: "applied", ...at("C:/w/a.txt") }),
        change("s1", { status: "applied", tool_name: "shell_execute" }),
        change("p1", { status: "applied", type: "plan", tool_name: "propose_plan" }),
        change("w2", { status: "pending" }),
        change("w3", { status: "reverted", ...at("C:/w/b.txt") }),
        change("w4", { status: "rejected" }),
        change("q1", { status: "applied", type: "question", tool_name: "ask_user" }),
        change("o1", { status: "applied", task_id: "t2" }),
      ]),
    );
    expect(rows()).toEqual([
      { text: "Escrevendo arquivo · C:/w/a.txtaplicadoDesfazer (undo)", undo: true },
      { text: "Executando comandoaplicado", undo: false },
      { text: "Escrevendo arquivo · C:/w/b.txtdesfeito", undo: false },
    ]);
  });

  it("shows nothing without an active task or an applied change", async () => {
    const cloud = testCloud([change("w1", { status: "pending" })]);
    const store = await showBoth(cloud);
    expect(list()).toBeNull();
    store.setState({ activeTaskId: null, staged: [change("w1", { status: "applied" })] });
    expect(list()).toBeNull();
  });

  it("the window that approved can undo: the card goes, the list offers Desfazer", async () => {
    const cloud = testCloud([change("c1")]);
    const store = await showBoth(cloud);
    fireEvent.click(screen.getByRole("button", { name: "Aprovar" }));
    await waitFor(() => expect(screen.queryByRole("article")).toBeNull());
    expect(store.getState().preview).toBeNull();
    await waitFor(() => expect(rows()).toEqual([expect.objectContaining({ undo: true })]));
    fireEvent.click(within(list()!).getByRole("button", { name: "Desfazer (undo)" }));
    await waitFor(() => expect(within(list()!).getByText("desfeito")).toBeTruthy());
    expect(cloud.decisions).toEqual(["approve c1", "revert c1"]);
    expect(rows()[0].undo).toBe(false);
  });

  it("an undo another window already did is silent; a refused one shows in the error line", async () => {
    const cloud = testCloud([
      change("c1", { status: "applied" }),
      change("c2", { status: "applied" }),
    ]);
    const store = await showBoth(cloud);
    cloud.staged[0].status = "reverted";
    fireEvent.click(within(list()!).getAllByRole("button", { name: "Desfazer (undo)" })[0]);
    await waitFor(() => expect(cloud.decisions).toEqual(["revert c1"]));
    await waitFor(() => expect(rows()[0].text).toContain("desfeito"));
    expect(store.getState().error).toBeNull();

    cloud.staged[1].status = "rejected";
    fireEvent.click(within(list()!).getByRole("button", { name: "Desfazer (undo)" }));
    await waitFor(() =>
      expect(store.getState().error).toBe(
        "Esta alteração já tinha sido resolvida por outro caminho (situação: rejected).",
      ),
    );
  });

  it("a row opens its change in the workspace", async () => {
    const store = await showBoth(testCloud([change("c1", { status: "applied" })]));
    fireEvent.click(screen.getByTitle("Ver esta alteração na área de trabalho"));
    const preview = store.getState().preview;
    expect(preview?.kind === "staged" && preview.change.id).toBe("c1");
    expect(within(screen.getByRole("article")).getByText("aplicado")).toBeTruthy();
  });
});
