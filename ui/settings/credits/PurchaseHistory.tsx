// The purchase history: credits used since the last top-up, the next expiry
// and one row per purchase.

import { useEffect, useState } from "react";
import { useAppStore, type CreditHistory } from "../../core/store";
import {
  credits,
  creditsUsed,
  creditUseLine,
  dateAndTime,
  dateOnly,
  purchaseMethodLabel,
  reaisWithCents,
} from "./creditRules";

export function PurchaseHistory() {
  const loadCreditHistory = useAppStore((s) => s.loadCreditHistory);
  const [history, setHistory] = useState<CreditHistory | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    loadCreditHistory().then(
      (answer) => live && setHistory(answer),
      (err: unknown) =>
        live &&
        setError(
          err instanceof Error && err.message
            ? err.message
            : "Não foi possível carregar o histórico.",
        ),
    );
    return () => {
      live = false;
    };
  }, [loadCreditHistory]);

  if (error) return <p className="viewer-note">{error}</p>;
  if (!history) return <p className="viewer-note">Carregando…</p>;
  const { compras, extrato, vencimento } = history;
  return (
    <div className="compra-historico">
      <p className="viewer-note">{creditUseLine(creditsUsed(extrato))}</p>
      {vencimento && (
        <p className="viewer-note">
          {credits(vencimento.creditos)} créditos vencem em {dateOnly(vencimento.vence_em)}{" "}
          (validade de 30 dias).
        </p>
      )}
      {compras.length === 0 ? (
        <p className="viewer-note">Nenhuma compra ainda.</p>
      ) : (
        <ul className="compra-historico-lista" aria-label="Compras">
          {compras.map((c) => (
            <li key={c.id} className="history-dropdown-item">
              <span className="history-dropdown-item-main">
                {purchaseMethodLabel(c.forma)} · {c.status}
              </span>
              <span>{reaisWithCents(c.valor_reais)}</span>
              <span className="compra-creditos">+{credits(c.creditos)}</span>
              <span className="history-search-data">{dateAndTime(c.created_at)}</span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
