// The lazily loaded workbench: a chunk already fetched draws at once, without
// a spinner frame in between.

import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { signedInUser } from "../core/testUser";

const user = signedInUser;
// Each case loads the whole workbench chunk from a fresh module graph, which
// takes seconds of transforming on a loaded machine.
const CHUNK_LOAD_MS = 30_000;

/** A module graph of its own per test: nothing of the chunk loaded yet. */
async function fresh() {
  vi.resetModules();
  const { cloudApi } = await import("../core/api");
  const { appStore } = await import("../core/store");
  const { initialState } = await import("../core/store/state");
  appStore.setState({ ...initialState(), user });
  vi.spyOn(cloudApi, "resumoTarefasRecentes").mockResolvedValue([]);
  vi.spyOn(cloudApi, "getPacoteEquipe").mockResolvedValue({ modo: "normal" });
  return import("./LazyWorkbench");
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("LazyWorkbench", () => {
  it(
    "shows the spinner until the chunk is in, then the workbench",
    async () => {
      const { LazyWorkbench, loadWorkbench } = await fresh();
      const { container } = render(<LazyWorkbench />);
      expect(screen.getByRole("status")).toBeTruthy();
      expect(container.querySelector(".workbench")).toBeNull();
      await act(() => loadWorkbench());
      await vi.waitFor(() => expect(container.querySelector(".workbench")).not.toBeNull());
    },
    CHUNK_LOAD_MS,
  );

  it(
    "once the chunk is in, the first render is already the workbench",
    async () => {
      const { LazyWorkbench, loadWorkbench } = await fresh();
      await loadWorkbench();
      const { container } = render(<LazyWorkbench />);
      expect(container.querySelector(".workbench .status-bar")).not.toBeNull();
      expect(container.querySelector(".root-connecting")).toBeNull();
    },
    CHUNK_LOAD_MS,
  );
});
