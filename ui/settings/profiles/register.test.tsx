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

const never = () => new Promise<never>(() => {});
const OUTSIDE_PACKAGE = [
  "Configurações — perfis de modelo",
  "Hardware local",
  "Configurações — Equipe Dinâmica (papéis)",
  "Processamento visual (imagens/PDF)",
];

describe("settings slot", () => {
  it.each([
    [false, OUTSIDE_PACKAGE],
    [null, OUTSIDE_PACKAGE],
    [true, ["Configurações — equipe"]],
  ])("package mode %s shows %j", (modoPacote, titles) => {
    act(() =>
      appStore.setState({
        modoPacote,
        refreshModelProfiles: async () => {},
        modelProfiles: [],
        getWorkingMode: never,
        hardwareStatus: never,
        loadTeam: never,
        getVisionRouting: never,
        dependencyStatus: never,
      }),
    );
    const Settings = sidebarViews.settings;
    render(<Settings />);
    expect(screen.getAllByRole("heading", { level: 2 }).map((h) => h.textContent)).toEqual(titles);
  });
});
