import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CloudApi, FsEntry, Scope } from "../../core/api";
import { AppStoreProvider } from "../../core/store";
import { createAppStore } from "../../core/store/createAppStore";
import { Explorer } from "./Explorer";
import type { ExplorerHost } from "./host";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const dir = (path: string): FsEntry => ({ name: path.split(/[\\/]/).at(-1)!, path, type: "dir" });
const file = (path: string, size = 10): FsEntry => ({ ...dir(path), type: "file", size });

/**
 * A store whose cloud client holds a folder tree in memory: `asked` records
 * every listing in order, `scopes` every scope sent.
 */
function newStore(tree: Record<string, FsEntry[]> = {}, client: Partial<CloudApi> = {}) {
  const scopes: Scope[] = [];
  const asked: string[] = [];
  const cloud = {
    setScope: vi.fn(async (scope: Scope) => {
      scopes.push(scope);
      return scope;
    }),
    listTasks: vi.fn(async () => []),
    fsList: vi.fn(async (path: string) => {
      asked.push(path);
      if (!(path in tree)) throw new Error("");
      return { entries: tree[path] };
    }),
    ...client,
  } as unknown as CloudApi;
  const store = createAppStore({ cloudApi: cloud });
  return { store, scopes, asked };
}

const flush = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
const q = <T extends Element = HTMLElement>(selector: string) =>
  container.querySelector<T & HTMLElement>(selector);
const byTitle = (title: string) => q<HTMLButtonElement>(`[title="${title}"]`)!;
const row = (path: string) =>
  [...container.querySelectorAll<HTMLElement>("[data-path]")].find(
    (el) => el.dataset.path === path,
  ) ?? null;
const host = (over: Partial<ExplorerHost> = {}): ExplorerHost => ({
  pickFolder: vi.fn(async () => null),
  reveal: vi.fn(async () => undefined),
  copyText: vi.fn(async () => undefined),
  ...over,
});

let container: HTMLDivElement;
let root: Root;
beforeEach(() => {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

describe("explorer tree", () => {
  it("opens the way to a focus path with the root's letters and highlights it", async () => {
    const { store, asked } = newStore({
      "C:\\Dados": [dir("C:\\Dados\\Clientes"), file("C:\\Dados\\leia.txt")],
      "C:\\Dados\\Clientes": [dir("C:\\Dados\\Clientes\\2024")],
      "C:\\Dados\\Clientes\\2024": [file("C:\\Dados\\Clientes\\2024\\nota.pdf")],
    });
    store.setState({
      scope: { root_path: "C:\\Dados", allowed_paths: [], autonomy_level: "ask_on_irreversible" },
    });
    await act(async () =>
      root.render(
        <AppStoreProvider store={store}>
          <Explorer host={host()} />
        </AppStoreProvider>,
      ),
    );
    await flush();
    expect(asked).toEqual(["C:\\Dados"]);
    expect(q(".tree-row.root")?.textContent).toBe("Dados");
    expect(row("C:\\Dados\\leia.txt")?.querySelector(".codicon-file-code")).not.toBeNull();

    await act(async () => store.getState().setFocusPath("C:\\dados\\Clientes\\2024\\nota.pdf"));
    await flush();
    expect(store.getState().focusPath).toBeNull();
    expect(asked.slice(1)).toEqual([
      "C:\\Dados",
      "C:\\Dados\\Clientes",
      "C:\\Dados\\Clientes\\2024",
    ]);
    expect(row("C:\\Dados\\Clientes\\2024\\nota.pdf")?.className).toContain("highlighted");

    // A focus path outside the root only reloads the root.
    await act(async () => store.getState().setFocusPath("D:\\Outra\\x.txt"));
    await flush();
    expect(asked.slice(4)).toEqual(["C:\\Dados"]);
  });

  it("shows a root failure as the whole tree, and clicking a file previews it", async () => {
    const tree: Record<string, FsEntry[]> = {};
    const { store } = newStore(tree);
    store.setState({
      scope: { root_path: "/sumiu", allowed_paths: [], autonomy_level: "ask_on_irreversible" },
    });
    await act(async () =>
      root.render(
        <AppStoreProvider store={store}>
          <Explorer host={host()} />
        </AppStoreProvider>,
      ),
    );
    await flush();
    expect(q(".explorer-error")?.textContent).toContain("não foi possível listar esta pasta");
    expect(q(".tree-row")).toBeNull();

    Object.assign(tree, { "/w": [file("/w/a.csv", 33), dir("/w/sub")], "/w/sub": [] });
    await act(async () =>
      store.setState({
        scope: { root_path: "/w", allowed_paths: [], autonomy_level: "ask_on_irreversible" },
      }),
    );
    await flush();
    expect(q(".explorer-error")).toBeNull();
    await act(async () => row("/w/a.csv")!.click());
    expect(store.getState().preview).toEqual({
      kind: "file",
      file: { path: "/w/a.csv", name: "a.csv", size: 33 },
    });
    await act(async () => row("/w/sub")!.click());
    await flush();
    expect(store.getState().preview).toBeNull();
    expect(row("/w/sub")?.getAttribute("aria-expanded")).toBe("true");
  });

  it("refreshes once when the active task's newest event is a finished destructive step", async () => {
    const { store, asked } = newStore({ "/w": [] });
    store.setState({
      scope: { root_path: "/w", allowed_paths: [], autonomy_level: "ask_on_irreversible" },
      activeTaskId: "t1",
      events: { t1: [{ status: "running" }] },
    });
    await act(async () =>
      root.render(
        <AppStoreProvider store={store}>
          <Explorer host={host()} />
        </AppStoreProvider>,
      ),
    );
    await flush();
    const step = { id: "e2", tool_name: "delete_file", status: "done", destructive: true };
    await act(async () => store.setState({ events: { t1: [{ status: "running" }, step] } }));
    await flush();
    await act(async () => store.setState({ busy: true })); // unrelated change: no refresh
    await flush();
    expect(asked).toEqual(["/w", "/w"]);
  });

  it("lists a refused root again once the local worker has received the work folder", async () => {
    const tree: Record<string, FsEntry[]> = {};
    const { store, asked } = newStore(tree);
    store.setState({
      scope: { root_path: "/w", allowed_paths: [], autonomy_level: "ask_on_irreversible" },
    });
    await act(async () =>
      root.render(
        <AppStoreProvider store={store}>
          <Explorer host={host()} />
        </AppStoreProvider>,
      ),
    );
    await flush();
    expect(q(".explorer-error")).not.toBeNull();
    tree["/w"] = [file("/w/a.txt")];
    await act(async () => store.getState().noteWorkerFoldersSent());
    await flush();
    expect(asked).toEqual(["/w", "/w"]);
    expect(q(".explorer-error")).toBeNull();
    expect(row("/w/a.txt")).not.toBeNull();
  });
});

describe("choosing and creating work folders", () => {
  it("moves the scope to a picked folder and starts a fresh conversation; a cancelled pick changes nothing", async () => {
    const { store, scopes } = newStore({ "/w": [], "/novo": [] });
    store.setState({
      scope: { root_path: "/w", allowed_paths: ["/x"], autonomy_level: "autonomous_log" },
      activeTaskId: "t1",
      error: "antigo",
    });
    const picks = ["", "/novo"];
    const explorerHost = host({ pickFolder: vi.fn(async () => picks.shift() || null) });
    await act(async () =>
      root.render(
        <AppStoreProvider store={store}>
          <Explorer host={explorerHost} />
        </AppStoreProvider>,
      ),
    );
    await act(async () => byTitle("Abrir pasta (trocar escopo)").click());
    await flush();
    expect(scopes).toEqual([]);
    expect(store.getState().activeTaskId).toBe("t1");
    await act(async () => byTitle("Abrir pasta (trocar escopo)").click());
    await flush();
    expect(scopes).toEqual([
      { root_path: "/novo", allowed_paths: [], autonomy_level: "autonomous_log" },
    ]);
    expect(store.getState().activeTaskId).toBeNull();
    expect(store.getState().error).toBeNull();
    expect(q(".scope-path")?.textContent).toBe("Escopo: /novo");
  });

  it("a folder the service refuses keeps the scope and the conversation, and says why", async () => {
    const refusal = "Caminho fora das pastas liberadas neste servidor: /etc.";
    const { store } = newStore(
      { "/w": [file("/w/leia.txt")] },
      {
        setScope: vi.fn(async () => {
          throw new Error(refusal);
        }),
      },
    );
    const scope: Scope = { root_path: "/w", allowed_paths: [], autonomy_level: "autonomous_log" };
    store.setState({ scope, activeTaskId: "t1" });
    const explorerHost = host({ pickFolder: vi.fn(async () => "/etc") });
    await act(async () =>
      root.render(
        <AppStoreProvider store={store}>
          <Explorer host={explorerHost} />
        </AppStoreProvider>,
      ),
    );
    await flush();
    await act(async () => byTitle("Abrir pasta (trocar escopo)").click());
    await flush();
    expect(store.getState()).toMatchObject({ scope, activeTaskId: "t1", error: refusal });
    expect(q(".scope-path")?.textContent).toBe("Escopo: /w");
    expect(row("/w/leia.txt")).not.toBeNull();
  });

  it("creates a folder in the work folder, opens the tree to it, and moves the scope when asked", async () => {
    const tree: Record<string, FsEntry[]> = { "/w": [] };
    const mkdir = vi.fn(async (name: string, parent: string) => {
      if (name === "ruim") throw new Error("Nome inválido");
      const path = `${parent}/${name}`;
      tree[parent] = [...tree[parent], dir(path)];
      tree[path] = [];
      return { path };
    });
    const { store, scopes } = newStore(tree, { fsMkdir: mkdir });
    store.setState({
      scope: { root_path: "/w", allowed_paths: [], autonomy_level: "ask_on_irreversible" },
      activeTaskId: "t1",
    });
    await act(async () =>
      root.render(
        <AppStoreProvider store={store}>
          <Explorer host={host()} />
        </AppStoreProvider>,
      ),
    );
    await flush();
    const type = async (text: string) => {
      const input = q<HTMLInputElement>('input[placeholder="Nome da pasta"]')!;
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      await act(async () => {
        setValue.call(input, text);
        input.dispatchEvent(new Event("input", { bubbles: true }));
      });
    };
    const button = (text: string) =>
      [...container.querySelectorAll("button")].find((b) => b.textContent === text)!;

    await act(async () => byTitle("Nova pasta dentro da pasta selecionada").click());
    expect(q(".new-folder-parent")?.textContent).toBe("Será criada em: /w");
    expect(button("Criar").disabled).toBe(true);
    await type("ruim");
    await act(async () => button("Criar").click());
    expect(q(".new-folder-error")?.textContent).toBe("Nome inválido");

    await type("  Contratos ");
    await act(async () => button("Criar").click());
    await flush();
    expect(mkdir).toHaveBeenLastCalledWith("Contratos", "/w");
    expect(q(".new-folder")).toBeNull();
    expect(row("/w/Contratos")?.className).toContain("highlighted");
    expect(scopes).toEqual([]);

    await act(async () => byTitle("Nova pasta dentro da pasta selecionada").click());
    const box = q<HTMLInputElement>('input[type="checkbox"]')!;
    expect(box.checked).toBe(false);
    await type("2025");
    await act(async () => box.click());
    await act(async () => button("Criar").click());
    await flush();
    // Opening a new folder does not select it: the parent is still the work folder.
    expect(mkdir).toHaveBeenLastCalledWith("2025", "/w");
    expect(scopes.at(-1)).toEqual({
      root_path: "/w/2025",
      allowed_paths: [],
      autonomy_level: "ask_on_irreversible",
    });
    expect(store.getState().activeTaskId).toBeNull();
  });

  it("reports reveal and copy failures in the error line", async () => {
    const { store } = newStore({ "/w": [file("/w/a.txt")] });
    store.setState({
      scope: { root_path: "/w", allowed_paths: [], autonomy_level: "ask_on_irreversible" },
    });
    const failing = host({
      reveal: vi.fn(async () => {
        throw new Error("Caminho não encontrado");
      }),
      copyText: vi.fn(async () => {
        throw new Error("negado");
      }),
    });
    await act(async () =>
      root.render(
        <AppStoreProvider store={store}>
          <Explorer host={failing} />
        </AppStoreProvider>,
      ),
    );
    await flush();
    const menuItem = async (text: string) => {
      await act(async () =>
        row("/w/a.txt")!.querySelector<HTMLButtonElement>(".tree-more")!.click(),
      );
      const item = [...container.querySelectorAll(".entry-menu button")].find((b) =>
        b.textContent?.includes(text),
      ) as HTMLButtonElement;
      await act(async () => item.click());
      await flush();
      expect(q(".entry-menu")).toBeNull();
    };
    await menuItem("Visualizar na pasta");
    expect(failing.reveal).toHaveBeenCalledWith("/w/a.txt");
    expect(store.getState().error).toBe("Não foi possível abrir na pasta: Caminho não encontrado");
    await menuItem("Copiar como caminho");
    expect(store.getState().error).toBe("Não foi possível copiar o caminho.");
  });
});
