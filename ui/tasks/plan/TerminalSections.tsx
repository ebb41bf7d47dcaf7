// Why a terminal command needs the user, and the script it would run.

export const TERMINAL_WARNING =
  "Este comando roda na sua sessão de terminal, ao vivo, com os mesmos privilégios do seu usuário do Windows — como se você tivesse digitado no PowerShell. Comandos de terminal NÃO têm undo (o Zavo não guarda snapshot deles); efeitos fora do disco (rede, processos, outros programas) também não são cobertos. Prefira as ferramentas de arquivo com undo (file_delete/move/rename) quando cobrirem o que você precisa.";

export function MotiveSection({ motivo }: { motivo: string }) {
  return (
    <div className="review-section">
      <strong>Pede sua aprovação porque {motivo}.</strong>
    </div>
  );
}

export function ScriptSection({ script }: { script: string }) {
  return (
    <div className="review-section">
      <strong>Script proposto para aprovação:</strong>
      <pre className="review-block script-block">{script}</pre>
      <div className="review-info" role="note">
        <i className="codicon codicon-info" aria-hidden="true" />
        <span>{TERMINAL_WARNING}</span>
      </div>
    </div>
  );
}
