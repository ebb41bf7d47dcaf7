// The credits chip of the status bar. It refreshes the balance whenever the
// window gains focus and, after a payment page opened, every few seconds
// until the balance moves; a click opens the purchase dialog.

import { useEffect, useState } from "react";
import { PURCHASE_EVENT, useAppStore, useAppStoreApi } from "../../core/store";
import { chipView } from "./creditRules";
import { PurchaseDialog } from "./PurchaseDialog";

export const FAST_REFRESH_MS = 4_000;
export const FAST_REFRESH_FOR_MS = 15 * 60_000;

function useBalanceRefresh() {
  const store = useAppStoreApi();
  useEffect(() => {
    const refresh = () => void store.getState().refreshBalance();
    let timer: ReturnType<typeof setInterval> | null = null;
    let stopWatching: (() => void) | null = null;
    const stopFast = () => {
      if (timer) clearInterval(timer);
      timer = null;
      stopWatching?.();
      stopWatching = null;
    };
    const startFast = () => {
      stopFast();
      const baseline = store.getState().saldo;
      const until = Date.now() + FAST_REFRESH_FOR_MS;
      timer = setInterval(() => {
        if (Date.now() > until) stopFast();
        else refresh();
      }, FAST_REFRESH_MS);
      stopWatching = store.subscribe((state) => {
        if (state.saldo !== baseline) stopFast();
      });
    };
    window.addEventListener("focus", refresh);
    window.addEventListener(PURCHASE_EVENT, startFast);
    return () => {
      window.removeEventListener("focus", refresh);
      window.removeEventListener(PURCHASE_EVENT, startFast);
      stopFast();
    };
  }, [store]);
}

export function CreditBalance() {
  const saldo = useAppStore((s) => s.saldo);
  const falhas = useAppStore((s) => s.saldoFalhas);
  const [buying, setBuying] = useState(false);
  useBalanceRefresh();
  const view = chipView(saldo, falhas);
  if (!view) return null;
  if (view.kind === "unavailable") {
    return (
      <span
        className="status-item credit-chip unavailable"
        title="Não foi possível consultar o saldo de créditos agora"
      >
        <i className="codicon codicon-credit-card" aria-hidden="true" /> saldo indisponível
      </span>
    );
  }
  return (
    <>
      <button
        type="button"
        className={`status-item status-button credit-chip ${view.tone}`}
        title={view.title}
        onClick={() => setBuying(true)}
      >
        <i className={`codicon codicon-${view.icon}`} aria-hidden="true" /> {view.text}
      </button>
      {buying && <PurchaseDialog onClose={() => setBuying(false)} />}
    </>
  );
}
