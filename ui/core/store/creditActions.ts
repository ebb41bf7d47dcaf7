// Buying credits: the packages on offer, starting a purchase, checking for a
// confirmed payment, and the purchase history with the statement. The
// balance itself is `refreshBalance`'s.

import { cloudBaseUrl } from "../config";
import type { CreditActions } from "./contract";
import type { StoreContext } from "./context";

/** Window event of an opened payment page: the balance is watched closely for a while. */
export const PURCHASE_EVENT = "zavo:creditos-comprando";

const asNumber = (value: unknown) => (typeof value === "number" ? value : Number(value) || 0);
const asText = (value: unknown) => (typeof value === "string" ? value : String(value ?? ""));
const records = (value: unknown): Record<string, unknown>[] =>
  Array.isArray(value)
    ? value.filter((v): v is Record<string, unknown> => typeof v === "object" && v !== null)
    : [];

export function creditActions({ deps }: StoreContext): CreditActions {
  const api = deps.cloudApi;
  return {
    async loadCreditOffer() {
      const answer = await api.getPacotesCredito();
      return {
        pacotes: records(answer.pacotes).map((p) => ({
          id: asText(p.id),
          valor_reais: asNumber(p.valor_reais),
          creditos: asNumber(p.creditos),
        })),
        email_suporte: answer.email_suporte ? asText(answer.email_suporte) : null,
        formas: Array.isArray(answer.formas) ? answer.formas.map(asText) : null,
      };
    },

    async startCreditPurchase(pacote, forma) {
      const { url, caminho_zavo } = await api.comprarCreditos(pacote, forma);
      await deps.openInBrowser(caminho_zavo ? cloudBaseUrl + caminho_zavo : url);
      window.dispatchEvent(new Event(PURCHASE_EVENT));
    },

    async checkCreditPurchase() {
      const { atualizadas, ultima_compra } = await api.verificarCompras();
      const confirmed = asNumber(atualizadas) > 0 || ultima_compra?.status === "pago";
      const creditos = ultima_compra?.creditos ? asNumber(ultima_compra.creditos) : null;
      return { confirmed, creditos };
    },

    async loadCreditHistory() {
      const [compras, extrato] = await Promise.all([api.minhasCompras(), api.getExtratoCreditos()]);
      const vencimentos = records(extrato.vencimentos);
      return {
        compras: records(compras).map((c) => ({
          id: asText(c.id),
          created_at: asText(c.created_at),
          creditos: asNumber(c.creditos),
          forma: asText(c.forma),
          status: asText(c.status),
          valor_reais: asNumber(c.valor_reais),
        })),
        extrato: records(extrato.extrato).map((e) => ({
          tipo: asText(e.tipo),
          creditos: asNumber(e.creditos),
          created_at: asText(e.created_at),
        })),
        vencimento: vencimentos[0]
          ? {
              creditos: asNumber(vencimentos[0].creditos),
              vence_em: asText(vencimentos[0].vence_em),
            }
          : null,
      };
    },
  };
}
