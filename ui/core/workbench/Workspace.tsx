// The middle region: tab strip, then cards, review, file viewer or home.

import { useAppStore } from "../store";
import { HomeView } from "./HomeView";
import { workbenchSlots } from "./slots";
import { TabStrip } from "./TabStrip";
import { pendingChangeCount, WorkspaceCards } from "./WorkspaceCards";

export function Workspace() {
  const preview = useAppStore((s) => s.preview);
  const anyPending = useAppStore((s) => pendingChangeCount(s.staged) > 0);
  const { ReviewCard, FileViewer } = workbenchSlots;
  const file = preview?.kind === "file" ? preview.file : null;
  const pdf = file !== null && file.name.toLowerCase().endsWith(".pdf");
  return (
    <main className="workspace" aria-label="Área de trabalho">
      <div className="workspace-toolbar">
        <TabStrip />
      </div>
      {/* focusable, so that the keys scroll it when its content overflows */}
      <div
        className={pdf ? "workspace-body pdf-mode" : "workspace-body"}
        role="region"
        aria-label="Conteúdo da área de trabalho"
        tabIndex={0}
      >
        {!file && <WorkspaceCards />}
        {preview?.kind === "staged" && <ReviewCard />}
        {file && <FileViewer />}
        {!preview && !anyPending && <HomeView />}
      </div>
    </main>
  );
}
