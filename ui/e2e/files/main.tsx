// A page with the explorer beside the file viewer, on the application store,
// for the browser tests against a real local worker.

import "@vscode/codicons/dist/codicon.css";
import "../../assets/style.css";
import { createRoot } from "react-dom/client";
import { setChannelMode } from "../../core/api";
import { appStore, useAppStore } from "../../core/store";
import { Explorer } from "../../tasks/explorer/Explorer";
import { FileViewer } from "../../tasks/viewer/FileViewer";

function Workspace() {
  const preview = useAppStore((s) => s.preview);
  const file = preview?.kind === "file" ? preview.file : null;
  const pdf = file !== null && file.name.toLowerCase().endsWith(".pdf");
  return (
    <main
      className={pdf ? "workspace-body pdf-mode" : "workspace-body"}
      style={{ flex: 1, overflow: pdf ? "hidden" : "auto", padding: pdf ? 0 : 16 }}
    >
      {file ? <FileViewer file={file} /> : <p>Área de trabalho</p>}
    </main>
  );
}

declare global {
  interface Window {
    zavo: { store: typeof appStore; setChannelMode: typeof setChannelMode };
  }
}
window.zavo = { store: appStore, setChannelMode };

createRoot(document.getElementById("root")!).render(
  <div
    style={{
      display: "flex",
      height: "100vh",
      background: "var(--editor-background)",
      color: "var(--editor-foreground)",
    }}
  >
    <Explorer />
    <Workspace />
  </div>,
);
