import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cloudApi } from "../testing/storeServices";
import { appStore } from "../store";
import { initialState } from "../store/state";
import { ContextMenu } from "./ContextMenu";
import { edgeStep } from "./TabStrip";
import { Workbench } from "./Workbench";
import { signedInUser } from "../testUser";

const user = signedInUser;

beforeEach(() => {
  appStore.setState({ ...initialState(), user });
  vi.spyOn(cloudApi, "resumoTarefasRecentes").mockResolvedValue([]);
  vi.spyOn(cloudApi, "getPacoteEquipe").mockResolvedValue({ modo: "normal" });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const sidebar = (container: HTMLElement) => container.querySelector<HTMLElement>(".sidebar");

describe("activity bar", () => {
  it("the shown view's button hides the side bar; another view's button switches", () => {
    const { container } = render(<Workbench />);
    const explorer = screen.getByRole("button", { name: "Alternar Explorador" });
    expect(explorer.getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(explorer);
    expect(sidebar(container)).toBeNull();
    expect(explorer.getAttribute("aria-pressed")).toBe("false");
    fireEvent.click(explorer);
    expect(sidebar(container)).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Alternar Toolbox" }));
    expect(appStore.getState()).toMatchObject({ sidebarVisible: true, sidebarView: "toolbox" });
    expect(screen.getByRole("region", { name: "Toolbox" })).toBeTruthy();
  });

  it.each([
    [null, true, false],
    [false, true, false],
    [true, false, true],
  ])("with package mode %s the assistant shows: %s, the $ button: %s", (modo, assistant, buy) => {
    appStore.setState({ modoPacote: modo });
    render(<Workbench />);
    expect(screen.queryByRole("button", { name: "Alternar Assistente de Setup" }) !== null).toBe(
      assistant,
    );
    expect(screen.queryByRole("button", { name: "Comprar créditos" }) !== null).toBe(buy);
  });
});

describe("panel widths", () => {
  it("a 1000-pixel window limits the side bar and the agent panel to 300 pixels", () => {
    const width = window.innerWidth;
    Object.defineProperty(window, "innerWidth", { configurable: true, value: 1000 });
    try {
      const { container } = render(<Workbench />);
      const [sideHandle, agentHandle] = screen.getAllByRole("separator");
      for (const [handle, dx] of [
        [sideHandle, 900],
        [agentHandle, -900],
      ] as const) {
        // jsdom's pointer events carry no coordinates; mouse events of the same type do
        const pointer = (target: EventTarget, type: string, clientX: number) =>
          act(() => void target.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX })));
        pointer(handle, "pointerdown", 500);
        pointer(window, "pointermove", 500 + dx);
        pointer(window, "pointerup", 500 + dx);
      }
      expect(sidebar(container)?.style.getPropertyValue("--sidebar-width")).toBe("300px");
      const panel = container.querySelector<HTMLElement>(".agent-panel");
      expect(panel?.style.getPropertyValue("--agent-panel-width")).toBe("300px");
    } finally {
      Object.defineProperty(window, "innerWidth", { configurable: true, value: width });
    }
  });
});

describe("context menu", () => {
  it("text fields keep the native menu; elsewhere 'Recarregar' opens and reloads", () => {
    const reload = vi.fn();
    render(
      <div>
        <input aria-label="campo" />
        <textarea aria-label="texto" />
        <div contentEditable suppressContentEditableWarning aria-label="editavel">
          x
        </div>
        <p>fundo</p>
        <ContextMenu reload={reload} />
      </div>,
    );
    for (const name of ["campo", "texto"]) {
      const event = fireEvent.contextMenu(screen.getByLabelText(name));
      expect(event).toBe(true);
      expect(screen.queryByRole("menu")).toBeNull();
    }
    fireEvent.contextMenu(screen.getByText("fundo"), { clientX: 30, clientY: 40 });
    const menu = screen.getByRole("menu");
    expect(menu.style.left).toBe("30px");
    fireEvent.mouseDown(menu);
    fireEvent.click(screen.getByRole("menuitem", { name: "Recarregar" }));
    expect(reload).toHaveBeenCalledOnce();
    fireEvent.mouseDown(screen.getByText("fundo"));
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("an event already handled keeps the native menu, and losing focus closes it", () => {
    render(
      <div>
        <p onContextMenu={(e) => e.preventDefault()}>tratado</p>
        <p>livre</p>
        <ContextMenu reload={() => undefined} />
      </div>,
    );
    fireEvent.contextMenu(screen.getByText("tratado"));
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.contextMenu(screen.getByText("livre"));
    expect(screen.getByRole("menu")).toBeTruthy();
    act(() => void window.dispatchEvent(new Event("blur")));
    expect(screen.queryByRole("menu")).toBeNull();
  });
});

describe("tab strip edge scrolling", () => {
  it.each([
    ["near the left edge while scrolled", 10, 50, 100, -14 * (1 - 10 / 56)],
    ["near the left edge at the start", 10, 0, 100, 0],
    ["near the right edge with more content", 390, 50, 100, 14 * (1 - 10 / 56)],
    ["near the right edge at the end", 390, 50, 0, 0],
    ["in the middle", 200, 50, 100, 0],
  ])("%s", (_case, x, scrollLeft, overflow, step) => {
    expect(edgeStep(x, 0, 400, scrollLeft, overflow)).toBeCloseTo(step);
  });
});

describe("tab strip", () => {
  it("file tabs preview on click and close by their button or a middle click", () => {
    const files = ["a.txt", "b.pdf", "c.md"].map((name) => ({ path: `/p/${name}`, name }));
    appStore.setState({ fileTabs: files, preview: { kind: "file", file: files[1] } });
    const { container } = render(<Workbench />);
    expect(screen.getByRole("tab", { selected: true }).getAttribute("title")).toBe("/p/b.pdf");
    expect(container.querySelector(".workspace-body.pdf-mode")).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Fechar b.pdf" }));
    expect(screen.getByRole("tab", { selected: true }).getAttribute("title")).toBe("/p/c.md");
    fireEvent(
      screen.getByTitle("/p/a.txt"),
      new MouseEvent("auxclick", { bubbles: true, button: 1 }),
    );
    expect(appStore.getState().fileTabs.map((f) => f.name)).toEqual(["c.md"]);
    fireEvent.click(screen.getByRole("button", { name: "Fechar c.md" }));
    expect(screen.getByRole("tablist").textContent).toBe("Área de trabalho");
  });
});

describe("memory use in the status bar", () => {
  it("is read every 3 s while the window shows, not while it is hidden, and at once on return", () => {
    vi.useFakeTimers();
    let reads = 0;
    Object.defineProperty(performance, "memory", {
      configurable: true,
      get: () => {
        reads++;
        return { usedJSHeapSize: 25, jsHeapSizeLimit: 100 };
      },
    });
    const setHidden = (hidden: boolean) => {
      Object.defineProperty(document, "hidden", { configurable: true, value: hidden });
      act(() => void document.dispatchEvent(new Event("visibilitychange")));
    };
    try {
      render(<Workbench />);
      expect(screen.getByTitle("Uso de memória do app").textContent).toContain("25% mem");
      const counted = (ms: number) => {
        const before = reads;
        act(() => void vi.advanceTimersByTime(ms));
        return reads - before;
      };
      expect(counted(9_000)).toBe(3);
      setHidden(true);
      expect(counted(30_000)).toBe(0);
      const before = reads;
      setHidden(false);
      expect(reads - before).toBe(1);
      expect(counted(3_000)).toBe(1);
    } finally {
      delete (performance as { memory?: unknown }).memory;
      delete (document as { hidden?: boolean }).hidden;
      vi.useRealTimers();
    }
  });
});
