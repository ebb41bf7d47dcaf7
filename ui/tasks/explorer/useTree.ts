// The lazily loaded tree of the work folder. It is rebuilt from scratch when
// the root, the refresh counter or the focus path changes.

import { useCallback, useEffect, useRef, useState } from "react";
import type { FsEntry } from "../../core/api";
import { focusChain } from "./paths";

export type ListFolder = (path: string) => Promise<{ entries: FsEntry[] }>;

export const ROOT_LIST_FAILED = "não foi possível listar esta pasta";

export interface Tree {
  expanded: ReadonlySet<string>;
  listings: ReadonlyMap<string, FsEntry[]>;
  highlighted: string | null;
  rootError: string | null;
  toggle(path: string): void;
  highlight(path: string): void;
}

export function useTree(
  root: string | null,
  refresh: number,
  focus: string | null,
  list: ListFolder,
): Tree {
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set(root ? [root] : []));
  const [listings, setListings] = useState<ReadonlyMap<string, FsEntry[]>>(new Map());
  const [highlighted, setHighlighted] = useState<string | null>(null);
  const [rootError, setRootError] = useState<string | null>(null);
  // Answers of an earlier build are dropped.
  const build = useRef(0);
  const loaded = useRef(new Map<string, FsEntry[]>());

  const load = useCallback(
    async (path: string, force: boolean, generation: number): Promise<void> => {
      if (!force && loaded.current.has(path)) return;
      const { entries } = await list(path);
      if (generation !== build.current) return;
      loaded.current.set(path, Array.isArray(entries) ? entries : []);
      setListings(new Map(loaded.current));
    },
    [list],
  );

  // A new build starts from the root alone, with nothing loaded.
  const buildKey = JSON.stringify([root, refresh, focus]);
  const [builtFor, setBuiltFor] = useState(buildKey);
  if (builtFor !== buildKey) {
    setBuiltFor(buildKey);
    setListings(new Map());
    setExpanded(new Set(root ? [root] : []));
    setHighlighted(null);
  }

  useEffect(() => {
    const generation = ++build.current;
    loaded.current = new Map();
    if (!root) return;
    void (async () => {
      try {
        await load(root, true, generation);
        if (generation === build.current) setRootError(null);
      } catch (err) {
        if (generation !== build.current) return;
        setRootError((err instanceof Error && err.message) || ROOT_LIST_FAILED);
        return;
      }
      const chain = focus ? focusChain(root, focus) : null;
      if (!chain) return;
      for (const folder of chain.folders) {
        await load(folder, true, generation).catch(() => undefined);
      }
      if (generation !== build.current) return;
      setExpanded(new Set([root, ...chain.folders]));
      setHighlighted(chain.target);
    })();
  }, [root, refresh, focus, load]);

  const toggle = useCallback(
    (path: string) => {
      setExpanded((current) => {
        const next = new Set(current);
        if (next.has(path)) next.delete(path);
        else next.add(path);
        return next;
      });
      // Failures of folders other than the root leave them without children.
      load(path, false, build.current).catch(() => undefined);
    },
    [load],
  );

  return { expanded, listings, highlighted, rootError, toggle, highlight: setHighlighted };
}
