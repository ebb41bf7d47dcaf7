// The strip of figures under the tab strip while a work folder is set.

import { useEffect, useState } from "react";
import { useAppStore } from "../store";
import { isKnownBusy } from "../taskRules/status";
import { formatNumber } from "./formats";

export function pendingChangeCount(staged: { status: string; type: string }[]): number {
  return staged.filter((c) => c.status === "pending" && c.type !== "question").length;
}

export function WorkspaceCards() {
  const scope = useAppStore((s) => s.scope);
  const busyCount = useAppStore((s) => s.tasks.filter((t) => isKnownBusy(t.status)).length);
  const pending = useAppStore((s) => pendingChangeCount(s.staged));
  const packageMode = useAppStore((s) => s.status?.modo_pacote === true);
  const saldo = useAppStore((s) => s.saldo);
  const [mode, setMode] = useState<"expert" | "normal" | null>(null);
  const getWorkingMode = useAppStore((s) => s.getWorkingMode);

  useEffect(() => {
    if (!packageMode) return;
    let live = true;
    getWorkingMode().then(
      (answer) => live && setMode(answer === "expert" ? "expert" : "normal"),
      () => live && setMode(null),
    );
    return () => {
      live = false;
    };
  }, [packageMode, getWorkingMode]);

  if (!scope?.root_path) return null;
  return (
    <div className="workspace-cards">
      <div className="workspace-card">
        <div className="workspace-card-label">Pasta de trabalho</div>
        <div className="workspace-card-value mono ellipsis" title={scope.root_path}>
          {scope.root_path}
        </div>
      </div>
      <div className="workspace-card">
        <div className="workspace-card-label">Tarefas em andamento</div>
        <div className="workspace-card-value">{busyCount}</div>
      </div>
      <div className={pending > 0 ? "workspace-card amber" : "workspace-card"}>
        <div className="workspace-card-label">Aguardando aprovação</div>
        <div className="workspace-card-value">{pending}</div>
      </div>
      {packageMode && (
        <div className="workspace-card">
          <div className="workspace-card-label">
            Créditos{mode && ` · modo ${mode === "expert" ? "Expert" : "Normal"}`}
          </div>
          <div className="workspace-card-value">{saldo === null ? "—" : formatNumber(saldo)}</div>
        </div>
      )}
    </div>
  );
}
