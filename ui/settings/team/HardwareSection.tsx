// What the automatic team scale depends on: the GPU memory free right now.

import { useEffect, useState } from "react";
import { useAppStore, type LocalHardware } from "../../core/store";

const oneDecimal = (n: number) =>
  n.toLocaleString("pt-BR", { minimumFractionDigits: 1, maximumFractionDigits: 1 });

export function hardwareLine(hw: LocalHardware): string {
  if (!hw.gpu_detected) {
    return "Nenhuma GPU NVIDIA detectada — modelos locais via Ollama vão rodar em CPU (bem mais lentos) ou podem falhar. Considere usar perfis de nuvem.";
  }
  return `GPU NVIDIA detectada — ${oneDecimal(hw.free_vram_gb)} GB de VRAM livres agora.`;
}

export function HardwareSection() {
  const hardwareStatus = useAppStore((s) => s.hardwareStatus);
  const [hardware, setHardware] = useState<LocalHardware | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let open = true;
    hardwareStatus().then(
      (hw) => open && setHardware(hw),
      (err: unknown) => open && setError(err instanceof Error ? err.message : String(err)),
    );
    return () => {
      open = false;
    };
  }, [hardwareStatus]);

  return (
    <section className="settings-section" aria-label="Hardware local">
      <h2 className="section-title">Hardware local</h2>
      {error && <p className="chat-message settings-error">{error}</p>}
      {hardware && (
        <div className="toolbox-card">
          <p className="chat-message">{hardwareLine(hardware)}</p>
        </div>
      )}
    </section>
  );
}
