// How balances, prices, dates and the statement read in the credits chip,
// the purchase dialog and the purchase history.

import type { CreditStatementEntry } from "../../core/store";

export const LOW_BALANCE = 500;

export type ChipView =
  | { kind: "unavailable" }
  | { kind: "balance"; tone: "normal" | "low" | "out"; icon: string; text: string; title: string };

export function chipView(saldo: number | null, falhas: number): ChipView | null {
  if (falhas >= 2) return { kind: "unavailable" };
  if (saldo === null) return null;
  const tone = saldo <= 0 ? "out" : saldo < LOW_BALANCE ? "low" : "normal";
  return {
    kind: "balance",
    tone,
    icon: tone === "normal" ? "credit-card" : "warning",
    text: `${saldo} créditos${tone === "low" ? " (saldo baixo)" : ""}`,
    title:
      tone === "out"
        ? "Sem créditos: novas mensagens ficam bloqueadas — clique para comprar"
        : tone === "low"
          ? "Saldo baixo: uma tarefa maior pode parar no meio — clique para comprar mais"
          : "Créditos Zavo disponíveis — clique para comprar mais",
  };
}

export const METHOD_LABELS: Record<string, string> = { pix: "PIX", cartao: "Cartão" };
export const BOTH_METHODS = ["pix", "cartao"];
export const PRESELECTED_PACKAGE = "50";

/** "pix" when offered (or nothing is said), else the first method offered. */
export function preselectedMethod(formas: string[] | null): string {
  if (formas && formas.length > 0 && !formas.includes("pix")) return formas[0];
  return "pix";
}

export const purchaseMethodLabel = (forma: string) => (forma === "pix" ? "PIX" : "Cartão");

const thousands = new Intl.NumberFormat("pt-BR", { maximumFractionDigits: 0 });
export const credits = (value: number) => thousands.format(value);
export const wholeReais = (value: number) => `R$ ${Math.round(value)}`;
export const reaisWithCents = (value: number) => `R$ ${value.toFixed(2)}`;

const two = (n: number) => String(n).padStart(2, "0");

function parsed(text: string): Date | null {
  const date = new Date(text);
  return text && !Number.isNaN(date.getTime()) ? date : null;
}

export function dateOnly(text: string): string {
  const date = parsed(text);
  if (!date) return text;
  return `${two(date.getDate())}/${two(date.getMonth() + 1)}/${date.getFullYear()}`;
}

export function dateAndTime(text: string): string {
  const date = parsed(text);
  if (!date) return text;
  return `${dateOnly(text)} ${two(date.getHours())}:${two(date.getMinutes())}`;
}

export interface CreditUse {
  /** When the last top-up was; null when there was none. */
  since: string | null;
  used: number;
}

/** Credits used since the last top-up, found as the statement's first grant. */
export function creditsUsed(extrato: CreditStatementEntry[]): CreditUse {
  const topUp = extrato.find((e) => e.tipo === "compra" || e.tipo === "boas_vindas");
  const from = topUp ? (parsed(topUp.created_at)?.getTime() ?? null) : null;
  const used = extrato
    .filter((e) => e.creditos < 0 && e.tipo !== "expiracao")
    .filter((e) => {
      if (!topUp) return true;
      const time = parsed(e.created_at)?.getTime();
      return from !== null && time !== undefined && time > from;
    })
    .reduce((sum, e) => sum - e.creditos, 0);
  return { since: topUp?.created_at ?? null, used };
}

export function creditUseLine({ since, used }: CreditUse): string {
  return since !== null
    ? `Créditos usados desde a última recarga (${dateAndTime(since)}): ${credits(used)}`
    : `Créditos usados até agora: ${credits(used)}`;
}

export function confirmedText(creditos: number | null): string {
  const gain = creditos ? `: +${credits(creditos)} créditos` : "";
  return `Pagamento confirmado${gain}. Seu saldo já foi atualizado.`;
}
