// The status-bar invitation to set up scanned-document reading, asked once
// per start until the user dismisses it for good.

import { useEffect, useState } from "react";
import { readStorage, writeStorage } from "../../core/storage";
import { useAppStore } from "../../core/store";
import "./ocrPrompt.css";

export const OCR_DISMISSED_KEY = "zavo:ocr-aviso-dispensado";

export function OcrPrompt() {
  const dependencyStatus = useAppStore((s) => s.dependencyStatus);
  const setSidebarView = useAppStore((s) => s.setSidebarView);
  const [shown, setShown] = useState(false);

  useEffect(() => {
    if (readStorage(OCR_DISMISSED_KEY) === "1") return;
    let open = true;
    dependencyStatus().then(
      (found) => open && setShown(!found.tesseract),
      () => undefined,
    );
    return () => {
      open = false;
    };
  }, [dependencyStatus]);

  if (!shown) return null;
  const dismiss = () => {
    writeStorage(OCR_DISMISSED_KEY, "1");
    setShown(false);
  };
  return (
    <span className="status-item pending-question-alert ocr-prompt">
      <button
        type="button"
        className="status-button"
        title="A leitura de documentos escaneados ainda não foi instalada neste computador — clique para configurar"
        onClick={() => setSidebarView("settings")}
      >
        <i className="codicon codicon-info" aria-hidden="true" /> Configurar leitura de documentos
      </button>
      <button
        type="button"
        className="status-button"
        title="Não perguntar de novo"
        aria-label="Não perguntar de novo"
        onClick={dismiss}
      >
        ✕
      </button>
    </span>
  );
}
