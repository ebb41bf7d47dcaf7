import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { appStore } from "../../core/store";
import { sidebarViews } from "../../core/workbench/slots";
import "./register";

const pristine = appStore.getState();

afterEach(() => {
  cleanup();
  appStore.setState(pristine, true);
});

describe("settings slot", () => {
  it.each([
    [false, true],
    [null, true],
    [true, false],
  ])("package mode %s shows the profiles: %s", (modoPacote, shown) => {
    act(() =>
      appStore.setState({ modoPacote, refreshModelProfiles: async () => {}, modelProfiles: [] }),
    );
    const Settings = sidebarViews.settings;
    render(<Settings />);
    expect(screen.queryByText("Configurações — perfis de modelo") !== null).toBe(shown);
  });
});
