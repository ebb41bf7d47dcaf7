// The side bar's explorer: header buttons, the scope badge and the lazily
// loaded tree of the work folder, with its context menu and the new-folder
// dialog.

import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import type { FsEntry } from "../../core/api";
import { useAppStore, useAppStoreApi } from "../../core/store";
import { defaultHost, type ExplorerHost } from "./host";
import { NewFolderDialog } from "./NewFolderDialog";
import { fileIcon, lastSegment } from "./paths";
import { EntryMenu, type MenuAt } from "./EntryMenu";
import { useTree } from "./useTree";
import "./explorer.css";

export interface ExplorerProps {
  host?: ExplorerHost;
}

const SCOPE_TITLE = "Escopo ativo: o que o Zavo tem permissão de tocar";
const messageOf = (err: unknown) => (err instanceof Error ? err.message : String(err));

/** Raises the counter whenever the active task's newest event is a finished destructive step. */
function useDestructiveRefresh(raise: () => void) {
  const newest = useAppStore((s) =>
    s.activeTaskId ? (s.events[s.activeTaskId]?.at(-1) ?? null) : null,
  );
  const seen = useRef<unknown>(undefined);
  useEffect(() => {
    if (!newest) return;
    const id = (newest as { id?: unknown }).id ?? newest;
    if (Object.is(id, seen.current)) return;
    seen.current = id;
    if ((newest as { destructive?: unknown }).destructive && newest.status === "done") raise();
  }, [newest, raise]);
}

export function Explorer({ host = defaultHost }: ExplorerProps) {
  const store = useAppStoreApi();
  const listFolder = useAppStore((s) => s.listFolder);
  const makeFolder = useAppStore((s) => s.createFolder);
  const scope = useAppStore((s) => s.scope);
  const width = useAppStore((s) => s.sidebarWidth);
  const root = scope?.root_path || null;

  const [refresh, setRefresh] = useState(0);
  const [selected, setSelected] = useState<string | null>(null);
  const [focus, setFocus] = useState<string | null>(null);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [menu, setMenu] = useState<MenuAt | null>(null);
  const [raise] = useState(() => () => setRefresh((n) => n + 1));
  const tree = useTree(root, refresh, focus, listFolder);

  useEffect(() => {
    void store.getState().refreshTasks();
  }, [store]);

  // Another view asks for a path to be revealed: take it and clear the request.
  useEffect(() => {
    const take = (path: string | null) => {
      if (!path) return;
      setFocus(path);
      setSelected(path);
      store.getState().setFocusPath(null);
    };
    let live = true;
    void Promise.resolve().then(() => live && take(store.getState().focusPath));
    const stop = store.subscribe((state, previous) => {
      if (state.focusPath !== previous.focusPath) take(state.focusPath);
    });
    return () => {
      live = false;
      stop();
    };
  }, [store]);

  useDestructiveRefresh(raise);

  // The tree is built again once the local worker holds the work folder: a
  // listing asked a moment before (at sign-in, the channel is configured while
  // the tree loads) was refused by the worker and would stay an error.
  const workerFoldersSent = useAppStore((s) => s.workerFoldersSent);
  const foldersSeen = useRef(workerFoldersSent);
  useEffect(() => {
    if (workerFoldersSent === foldersSeen.current) return;
    foldersSeen.current = workerFoldersSent;
    raise();
  }, [workerFoldersSent, raise]);

  /**
   * Saves the new work folder and starts over. A folder the service refused
   * changes nothing: the conversation stays, and the refusal stays in the
   * error line (a fresh conversation would clear it).
   */
  const moveScopeTo = async (path: string) => {
    const state = store.getState();
    const before = state.scope;
    await state.updateScope({
      root_path: path,
      allowed_paths: [],
      autonomy_level: state.scope?.autonomy_level ?? state.autonomy,
    });
    const after = store.getState();
    // a saved scope is always the service's fresh answer
    if (after.scope === before) return;
    after.startNewConversation();
    after.setPreview(null);
    setSelected(null);
    setFocus(null);
    raise();
    void after.refreshTasks();
  };

  const chooseFolder = async () => {
    try {
      const path = await host.pickFolder();
      if (path) await moveScopeTo(path);
    } catch (err) {
      store.getState().setError(messageOf(err));
    }
  };

  const createFolder = async (name: string, moveScope: boolean) => {
    const parent = selected ?? root;
    if (!parent || !name) return;
    const { path } = await makeFolder(name, parent);
    setDialogOpen(false);
    setFocus(path);
    raise();
    if (moveScope) await moveScopeTo(path);
  };

  const openEntry = (entry: FsEntry) => {
    tree.highlight(entry.path);
    if (entry.type === "dir") {
      tree.toggle(entry.path);
      setSelected(entry.path);
      store.getState().setPreview(null);
    } else {
      store.getState().setPreview({
        kind: "file",
        file: { path: entry.path, name: entry.name, size: entry.size ?? undefined },
      });
    }
  };

  // One row takes Tab (the highlighted one when shown, else the root); the
  // arrow keys move between the rows shown, as in any tree.
  const shownPaths = (folder: string): string[] =>
    (tree.listings.get(folder) ?? []).flatMap((entry) =>
      entry.type === "dir" && tree.expanded.has(entry.path)
        ? [entry.path, ...shownPaths(entry.path)]
        : [entry.path],
    );
  const tabStop =
    (root !== null &&
      tree.expanded.has(root) &&
      tree.highlighted !== null &&
      shownPaths(root).find((path) => path.toLowerCase() === tree.highlighted?.toLowerCase())) ||
    root;

  const renderEntries = (folder: string, depth: number) =>
    (tree.listings.get(folder) ?? []).map((entry) => {
      const isDir = entry.type === "dir";
      const open = isDir && tree.expanded.has(entry.path);
      const highlighted =
        tree.highlighted !== null && tree.highlighted.toLowerCase() === entry.path.toLowerCase();
      return (
        <li key={entry.path} role="none">
          <div
            role="treeitem"
            aria-expanded={isDir ? open : undefined}
            aria-selected={highlighted}
            tabIndex={entry.path === tabStop ? 0 : -1}
            className={highlighted ? "tree-row highlighted" : "tree-row"}
            style={{ paddingLeft: 8 + depth * 12 }}
            title={entry.path}
            data-path={entry.path}
            onClick={() => openEntry(entry)}
            onContextMenu={(e) => {
              e.preventDefault();
              e.stopPropagation();
              setMenu({ path: entry.path, x: e.clientX, y: e.clientY });
            }}
          >
            <span
              className={`codicon codicon-${isDir ? (open ? "chevron-down" : "chevron-right") : "blank"}`}
            />
            <span className={`codicon codicon-${isDir ? "folder" : fileIcon(entry.name)}`} />
            <span className="tree-name">{entry.name}</span>
            <button
              type="button"
              className="tree-more"
              title="Mais opções"
              // the keyboard opens the same menu with the menu key or Shift+F10 on the row
              tabIndex={-1}
              onClick={(e) => {
                e.stopPropagation();
                const box = e.currentTarget.getBoundingClientRect();
                setMenu({ path: entry.path, x: box.left, y: box.bottom });
              }}
            >
              <i className="codicon codicon-ellipsis" aria-hidden="true" />
            </button>
          </div>
          {open && <ul role="group">{renderEntries(entry.path, depth + 1)}</ul>}
        </li>
      );
    });

  const rootOpen = root !== null && tree.expanded.has(root);
  return (
    <aside className="explorer" aria-label="Explorador" style={{ width }}>
      <header className="explorer-header">
        <span>Explorador</span>
        <div className="explorer-actions">
          <button
            type="button"
            title="Nova pasta dentro da pasta selecionada"
            disabled={!root}
            onClick={() => setDialogOpen(true)}
          >
            <i className="codicon codicon-new-folder" aria-hidden="true" />
          </button>
          <button
            type="button"
            title="Atualizar"
            onClick={() => {
              raise();
              void store.getState().refreshTasks();
            }}
          >
            <i className="codicon codicon-refresh" aria-hidden="true" />
          </button>
          <button type="button" title="Abrir pasta (trocar escopo)" onClick={chooseFolder}>
            <i className="codicon codicon-folder-opened" aria-hidden="true" />
          </button>
        </div>
      </header>

      {root ? (
        <button
          type="button"
          className="scope-badge"
          title={`${SCOPE_TITLE} — clique para voltar à área de trabalho`}
          onClick={() => store.getState().setPreview(null)}
        >
          <i className="codicon codicon-lock" aria-hidden="true" />
          <span className="scope-path">Escopo: {root}</span>
        </button>
      ) : (
        <div className="scope-badge none" title={SCOPE_TITLE}>
          <i className="codicon codicon-warning" aria-hidden="true" />
          <span>Nenhuma pasta de trabalho selecionada</span>
        </div>
      )}

      <div className="explorer-section">Arquivos</div>
      {!root ? (
        <p className="explorer-empty">
          <i className="codicon codicon-folder" aria-hidden="true" /> Clique em "Abrir pasta" para
          escolher onde o Zavo pode trabalhar
        </p>
      ) : tree.rootError !== null ? (
        <p className="explorer-error" role="alert">
          <i className="codicon codicon-warning" aria-hidden="true" /> {tree.rootError}
        </p>
      ) : (
        <div
          className="explorer-tree"
          onClick={(e) => {
            if (e.target === e.currentTarget) store.getState().setPreview(null);
          }}
        >
          <ul role="tree" aria-label="Arquivos" onKeyDown={moveInTree}>
            <li role="none">
              <div
                role="treeitem"
                aria-expanded={rootOpen}
                tabIndex={root === tabStop ? 0 : -1}
                className="tree-row root"
                title={root}
                data-path={root}
                onClick={() => {
                  tree.toggle(root);
                  setSelected(root);
                  store.getState().setPreview(null);
                }}
                onContextMenu={(e) => {
                  e.preventDefault();
                  e.stopPropagation();
                  setMenu({ path: root, x: e.clientX, y: e.clientY });
                }}
              >
                <span
                  className={`codicon codicon-${rootOpen ? "chevron-down" : "chevron-right"}`}
                />
                <span className="codicon codicon-root-folder" />
                <span className="tree-name">{lastSegment(root)}</span>
              </div>
              {rootOpen && <ul role="group">{renderEntries(root, 1)}</ul>}
            </li>
          </ul>
        </div>
      )}

      {menu && (
        <EntryMenu
          at={menu}
          onClose={() => setMenu(null)}
          onReveal={(path) =>
            host
              .reveal(path)
              .catch((err: unknown) =>
                store.getState().setError(`Não foi possível abrir na pasta: ${messageOf(err)}`),
              )
          }
          onCopy={(path) =>
            host
              .copyText(path)
              .catch(() => store.getState().setError("Não foi possível copiar o caminho."))
          }
        />
      )}
      {dialogOpen && (
        <NewFolderDialog
          parent={selected ?? root ?? ""}
          onCreate={createFolder}
          onClose={() => setDialogOpen(false)}
        />
      )}
    </aside>
  );
}

/** Up, down, Home and End move between rows; right and left open, close and climb; Enter and Space act as a click. */
function moveInTree(event: KeyboardEvent<HTMLUListElement>) {
  const rows = [...event.currentTarget.querySelectorAll<HTMLElement>('[role="treeitem"]')];
  const row = document.activeElement as HTMLElement | null;
  const index = row ? rows.indexOf(row) : -1;
  if (!row || index < 0) return;
  const expanded = row.getAttribute("aria-expanded");
  const go = (target: HTMLElement | undefined | null) => target?.focus();
  switch (event.key) {
    case "ArrowDown":
      go(rows[index + 1]);
      break;
    case "ArrowUp":
      go(rows[index - 1]);
      break;
    case "Home":
      go(rows[0]);
      break;
    case "End":
      go(rows.at(-1));
      break;
    case "ArrowRight":
      if (expanded === "false") row.click();
      else if (expanded === "true") go(rows[index + 1]);
      break;
    case "ArrowLeft":
      if (expanded === "true") row.click();
      else go(row.closest('ul[role="group"]')?.previousElementSibling as HTMLElement | null);
      break;
    case "Enter":
    case " ":
      if (event.target !== row) return; // a button inside the row has its own keys
      row.click();
      break;
    default:
      return;
  }
  event.preventDefault();
}
