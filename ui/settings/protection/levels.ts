// The protection levels as the control shows them, in their order.

import type { ProtectionLevel } from "../../core/api";

export const LEVELS: Record<ProtectionLevel, { label: string; description: string }> = {
  desligada: {
    label: "Desligada",
    description: "Nada é trocado: o texto vai à nuvem como está.",
  },
  padrao: {
    label: "Padrão",
    description:
      "CPF, CNPJ, cartão, e-mail, telefone, documentos (RG, CNH, CRM, OAB, processo, conta...) e nomes são trocados por chaves antes de ir à nuvem.",
  },
  rigoroso: {
    label: "Rigoroso",
    description:
      "Como o Padrão, mais data de nascimento, endereço, local, organização e placa. Você confere o texto protegido antes do envio. Recomendado para saúde e jurídico.",
  },
};

export const LEVEL_ORDER: ProtectionLevel[] = ["desligada", "padrao", "rigoroso"];

/** The levels the worker offers, known ones only, in their order; all three when it names none. */
export function offeredLevels(niveis: readonly string[] | undefined): ProtectionLevel[] {
  const offered = LEVEL_ORDER.filter((level) => niveis?.includes(level));
  return offered.length > 0 ? offered : LEVEL_ORDER;
}

/** A byte count as people read it: "512 KB", "3,4 MB". */
export function readableSize(bytes: number): string {
  if (bytes < 1024 * 1024)
    return `${Math.max(0, Math.round(bytes / 1024)).toLocaleString("pt-BR")} KB`;
  const mb = bytes / (1024 * 1024);
  return `${mb.toLocaleString("pt-BR", { minimumFractionDigits: 1, maximumFractionDigits: 1 })} MB`;
}

/** "1,2 MB de 4,0 MB (30%)", or only what arrived while the size is unknown. */
export function progressText(recebidos: number, total: number): string {
  if (total <= 0) return `${readableSize(recebidos)} recebidos`;
  const percent = Math.min(100, Math.floor((recebidos / total) * 100));
  return `${readableSize(recebidos)} de ${readableSize(total)} (${percent}%)`;
}
