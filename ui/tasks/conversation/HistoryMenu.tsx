// The "Histórico" drop-down of the panel header: earlier sessions, a search
// over all tasks (300 ms after the last key) and the colour legend.

import { useEffect, useRef, useState } from "react";
import { useCloseOnOutsidePress } from "../../core/workbench/useCloseOnOutsidePress";
import type { Task, TaskSearchGroup, TaskSearchHit } from "../../core/api";
import { useAppStore } from "../../core/store";
import { isKnownBusy } from "../../core/taskRules/status";
import { StatusDot, VerdictBadge } from "./badges";
import { clockTime } from "./clock";
import { ColorLegend } from "./ColorLegend";

export const SEARCH_DELAY_MS = 300;

type Search =
  | { state: "idle" }
  | { state: "searching"; text: string }
  | { state: "done"; text: string; groups: TaskSearchGroup[] };

function SessionRow({ task, onChoose }: { task: Task; onChoose: (id: string) => void }) {
  const auditTask = useAppStore((s) => s.auditTask);
  const deleteSession = useAppStore((s) => s.deleteSession);
  const busy = isKnownBusy(task.status);
  const remove = () => {
    if (window.confirm("Remover esta sessão do histórico?")) void deleteSession(task.id);
  };
  return (
    <li className="history-row">
      <button type="button" className="history-choose" onClick={() => onChoose(task.id)}>
        <StatusDot status={task.status} />
        <span className="history-description">{task.description}</span>
      </button>
      {task.status === "done" && (
        <button
          type="button"
          className="icon-button"
          title="Auditoria técnica: dispara o crítico pesado contra esta tarefa já concluída, sem reabri-la"
          onClick={() => void auditTask(task.id)}
        >
          <i className="codicon codicon-checklist" aria-hidden="true" />
        </button>
      )}
      <button
        type="button"
        className="icon-button"
        disabled={busy}
        title={
          busy
            ? "Tarefa em execução/pausada/aguardando resposta — resolva isso antes de remover"
            : "Remover do histórico"
        }
        onClick={remove}
      >
        <i className="codicon codicon-trash" aria-hidden="true" />
      </button>
    </li>
  );
}

function HitRow({
  hit,
  child,
  onChoose,
}: {
  hit: TaskSearchHit;
  child: boolean;
  onChoose: (id: string) => void;
}) {
  return (
    <li className={child ? "history-row history-child" : "history-row"}>
      <button type="button" className="history-choose" onClick={() => onChoose(hit.task_id)}>
        {child && <i className="codicon codicon-arrow-small-right" aria-hidden="true" />}
        <StatusDot status={hit.status} />
        <span className="history-description">
          {child && hit.role_id ? `(${hit.role_id}) ` : ""}
          {hit.description}
        </span>
        <VerdictBadge verdict={hit.verdict} />
        <span className="history-time">{clockTime(hit.created_at)}</span>
      </button>
    </li>
  );
}

function SearchResults({ search, onChoose }: { search: Search; onChoose: (id: string) => void }) {
  if (search.state === "searching") return <p className="history-note">Buscando…</p>;
  if (search.state !== "done") return null;
  if (search.groups.length === 0) {
    return <p className="history-note">Nada encontrado para "{search.text}".</p>;
  }
  return (
    <ul className="history-list">
      {search.groups.map((group) => (
        <li key={group.raiz.task_id} className="history-group">
          <ul>
            <HitRow hit={group.raiz} child={false} onChoose={onChoose} />
            {(group.filhas ?? []).map((hit) => (
              <HitRow key={hit.task_id} hit={hit} child onChoose={onChoose} />
            ))}
          </ul>
        </li>
      ))}
    </ul>
  );
}

function HistoryBody({ onChoose }: { onChoose: (id: string) => void }) {
  const tasks = useAppStore((s) => s.tasks);
  const searchTasks = useAppStore((s) => s.searchTasks);
  const [query, setQuery] = useState("");
  const [search, setSearch] = useState<Search>({ state: "idle" });
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // answers of an older query are dropped
  const latest = useRef(0);

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
      latest.current++;
    },
    [],
  );

  const type = (value: string) => {
    setQuery(value);
    if (timer.current) clearTimeout(timer.current);
    const mine = ++latest.current;
    const text = value.trim();
    if (text === "") {
      setSearch({ state: "idle" });
      return;
    }
    timer.current = setTimeout(() => {
      setSearch({ state: "searching", text: value });
      searchTasks(text)
        .catch(() => [] as TaskSearchGroup[])
        .then((groups) => {
          if (mine === latest.current) setSearch({ state: "done", text: value, groups });
        });
    }, SEARCH_DELAY_MS);
  };

  const roots = tasks.filter((task) => !task.parent_task_id);
  return (
    <>
      <div className="history-search">
        <input
          type="search"
          placeholder="Buscar no histórico"
          autoComplete="off"
          aria-label="Buscar no histórico"
          value={query}
          onChange={(event) => type(event.target.value)}
        />
        <ColorLegend />
      </div>
      {query.trim() !== "" ? (
        <SearchResults search={search} onChoose={onChoose} />
      ) : roots.length === 0 ? (
        <p className="history-note">Nenhuma sessão ainda.</p>
      ) : (
        <ul className="history-list">
          {roots.map((task) => (
            <SessionRow key={task.id} task={task} onChoose={onChoose} />
          ))}
        </ul>
      )}
    </>
  );
}

export function HistoryMenu() {
  const resumeSession = useAppStore((s) => s.resumeSession);
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);

  useCloseOnOutsidePress(box, open, setOpen);

  // the body is rebuilt on every opening, so the search starts empty again
  const choose = (taskId: string) => {
    resumeSession(taskId);
    setOpen(false);
  };

  return (
    <div className="history-menu" ref={box}>
      <button
        type="button"
        className="header-button"
        title="Sessões anteriores"
        aria-haspopup="dialog"
        aria-expanded={open}
        onClick={() => setOpen((was) => !was)}
      >
        <i className="codicon codicon-history" aria-hidden="true" />
        Histórico
      </button>
      {open && (
        <div className="history-popup" role="dialog" aria-label="Histórico">
          <HistoryBody onChoose={choose} />
        </div>
      )}
    </div>
  );
}
