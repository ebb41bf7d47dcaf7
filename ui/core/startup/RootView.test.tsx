// The root view against a throw-away cloud service: which screen is drawn
// first, with and without a stored session.

import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startHarness, type Harness } from "../store/testHarness";
import { signedInUser } from "../testUser";

let h: Harness;
let RootView: typeof import("./RootView").RootView;
let AppStoreProvider: typeof import("../store").AppStoreProvider;
beforeAll(async () => {
  h = await startHarness();
  ({ RootView } = await import("./RootView"));
  ({ AppStoreProvider } = await import("../store"));
});
afterAll(() => h.close());
beforeEach(() => h.reset());
afterEach(cleanup);

const user = signedInUser;

const screens = {
  SignIn: () => <p>tela de entrada</p>,
  Completion: () => <p>tela de cadastro</p>,
  Workbench: () => <p>bancada</p>,
};

const shownState = () => document.querySelector(".root-view")?.getAttribute("data-state");

describe("RootView", () => {
  it("without a stored token the sign-in screen is the first one drawn, and nothing is asked", async () => {
    const store = h.newStore();
    render(
      <AppStoreProvider store={store}>
        <RootView screens={screens} />
      </AppStoreProvider>,
    );
    expect(shownState()).toBe("signed-out");
    expect(screen.getByText("tela de entrada")).toBeTruthy();
    expect(screen.queryByText("Conectando…")).toBeNull();
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(shownState()).toBe("signed-out");
    expect(h.cloud.requests.filter((r) => r.path === "/api/auth/me")).toEqual([]);
  });

  it("a stored token shows 'Conectando…' until the service accepts it, then the workbench", async () => {
    localStorage.setItem("zavo:token", "tk");
    let release = () => {};
    const answered = new Promise<void>((resolve) => (release = resolve));
    h.cloud.on("GET /api/auth/me", async () => {
      await answered;
      return { json: user };
    });
    const store = h.newStore();
    render(
      <AppStoreProvider store={store}>
        <RootView screens={screens} />
      </AppStoreProvider>,
    );
    expect(shownState()).toBe("restoring");
    expect(screen.getByText("Conectando…")).toBeTruthy();
    await waitFor(() => expect(h.cloud.requests.some((r) => r.path === "/api/auth/me")).toBe(true));
    expect(shownState()).toBe("restoring");
    release();
    await waitFor(() => expect(shownState()).toBe("workbench"));
    expect(screen.getByText("bancada")).toBeTruthy();
  });
});
