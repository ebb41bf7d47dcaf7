import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { appStore } from "../../core/store";
import { initialState } from "../../core/store/state";
import { StatusBar } from "../../core/workbench/StatusBar";
import { Workspace } from "../../core/workbench/Workspace";
import "./register";
import { change } from "./testCloud";

afterEach(() => {
  cleanup();
  act(() => appStore.setState(initialState()));
});

describe("review in the workbench", () => {
  it("a pending change takes the workspace over under its review tab, even from an open file", () => {
    render(<Workspace />);
    act(() => appStore.setState({ staged: [change("c1", { tool_name: "docx_generate" })] }));
    const tab = screen.getByRole("tab", { selected: true });
    expect(tab.textContent).toBe("Revisar: Gerando documento");
    expect(screen.getByRole("article", { name: "Revisão: Gerando documento" })).toBeTruthy();

    act(() =>
      appStore.getState().setPreview({ kind: "file", file: { path: "C:/w/a.txt", name: "a.txt" } }),
    );
    expect(screen.getByRole("tab", { selected: true }).textContent).toBe(
      "Revisar: Gerando documento",
    );
    expect(screen.getByRole("tab", { name: /a\.txt/ })).toBeTruthy();
  });

  it("the status bar tells of a question waiting in another task", () => {
    act(() =>
      appStore.setState({
        activeTaskId: "t1",
        staged: [change("q1", { type: "question", task_id: "t2" })],
      }),
    );
    render(<StatusBar />);
    expect(screen.getByRole("button", { name: /1 pergunta aguardando/ })).toBeTruthy();
  });
});
