// The workbench chunk carries every task and settings view's registration: loading it
// fills the slots the workbench shows, and the sign-in screen's code fills
// none of them.

import { describe, expect, it } from "vitest";
import { sidebarViews, workbenchSlots } from "../core/workbench/slots";

const changed = (before: object, after: object) =>
  Object.keys(after).filter(
    (key) => (after as Record<string, unknown>)[key] !== (before as Record<string, unknown>)[key],
  );

describe("FilledWorkbench", () => {
  it("fills the side-bar views, agent panel, protection control, file viewer, review card, credits, terminal, account menu and status-bar slots", async () => {
    const views = { ...sidebarViews };
    const slots = { ...workbenchSlots };
    await import("../settings/account/SignInScreen");
    await import("../settings/account/CompletionScreen");
    expect(changed(views, sidebarViews)).toEqual([]);
    expect(changed(slots, workbenchSlots)).toEqual([]);

    const { Workbench } = await import("./FilledWorkbench");
    expect(typeof Workbench).toBe("function");
    expect(changed(views, sidebarViews).sort()).toEqual(
      ["assistant", "explorer", "procedures", "settings", "toolbox"].sort(),
    );
    expect(changed(slots, workbenchSlots).sort()).toEqual(
      [
        "AccountMenu",
        "AgentPanel",
        "CreditBalance",
        "FileViewer",
        "PurchaseDialog",
        "ProtectionControl",
        "QuestionAlert",
        "ReviewCard",
        "TaskIndicator",
        "TerminalPanel",
        "VisionPrompt",
      ].sort(),
    );
  });
});
