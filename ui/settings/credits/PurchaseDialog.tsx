// The purchase dialog: packages and payment methods, the payment page in the
// system browser, automatic and on-demand checks for the payment, and the
// purchase history.

import { useEffect, useRef, useState } from "react";
import { useAppStore, type CreditPackage } from "../../core/store";
import {
  BOTH_METHODS,
  confirmedText,
  METHOD_LABELS,
  PRESELECTED_PACKAGE,
  preselectedMethod,
  credits,
  wholeReais,
} from "./creditRules";
import { useDialogFocus } from "../../core/workbench/useDialogFocus";
import { PurchaseHistory } from "./PurchaseHistory";
import "./credits.css";

export const AUTO_CHECK_MS = 5_000;
export const AUTO_CHECK_FOR_MS = 15 * 60_000;

const OPENED_TEXT =
  "Pagamento aberto no navegador. Assim que ele for confirmado, os créditos entram sozinhos e esta janela avisa.";
const NOT_YET_TEXT = "Ainda não há pagamento confirmado. Tente novamente em instantes.";

const messageOf = (err: unknown, fallback: string) =>
  err instanceof Error && err.message ? err.message : fallback;

/** The automatic check: every 5 s until confirmed, for at most 15 minutes. */
function useAutoCheck(onConfirmed: (creditos: number | null) => void) {
  const checkCreditPurchase = useAppStore((s) => s.checkCreditPurchase);
  const timer = useRef<ReturnType<typeof setInterval> | null>(null);
  const stop = () => {
    if (timer.current) clearInterval(timer.current);
    timer.current = null;
  };
  const start = () => {
    stop();
    const until = Date.now() + AUTO_CHECK_FOR_MS;
    const tick = async () => {
      if (Date.now() > until) return stop();
      try {
        const check = await checkCreditPurchase();
        if (check.confirmed && timer.current === handle) {
          stop();
          onConfirmed(check.creditos);
        }
      } catch {
        // the next tick tries again
      }
    };
    const handle = setInterval(() => void tick(), AUTO_CHECK_MS);
    timer.current = handle;
  };
  useEffect(() => stop, []);
  return { start, stop };
}

function PurchaseView({ onHistory, onClose }: { onHistory: () => void; onClose: () => void }) {
  const loadCreditOffer = useAppStore((s) => s.loadCreditOffer);
  const startCreditPurchase = useAppStore((s) => s.startCreditPurchase);
  const checkCreditPurchase = useAppStore((s) => s.checkCreditPurchase);
  const [pacotes, setPacotes] = useState<CreditPackage[]>([]);
  const [formas, setFormas] = useState<string[]>(BOTH_METHODS);
  const [email, setEmail] = useState<string | null>(null);
  const [pacote, setPacote] = useState(PRESELECTED_PACKAGE);
  const [forma, setForma] = useState("pix");
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);

  const confirmed = (creditos: number | null) => {
    window.dispatchEvent(new Event("focus"));
    setMessage(confirmedText(creditos));
  };
  const auto = useAutoCheck(confirmed);

  useEffect(() => {
    let live = true;
    loadCreditOffer().then(
      (offer) => {
        if (!live) return;
        setPacotes(offer.pacotes);
        setEmail(offer.email_suporte);
        if (offer.formas) {
          setFormas(offer.formas);
          setForma(preselectedMethod(offer.formas));
        }
      },
      () => live && setMessage("Não foi possível carregar os pacotes."),
    );
    return () => {
      live = false;
    };
  }, [loadCreditOffer]);

  const pay = async () => {
    setMessage("");
    setBusy(true);
    try {
      await startCreditPurchase(pacote, forma);
      setMessage(OPENED_TEXT);
      auto.start();
    } catch (err) {
      setMessage(messageOf(err, "Não foi possível iniciar a compra."));
    } finally {
      setBusy(false);
    }
  };

  const verify = async () => {
    setBusy(true);
    try {
      const check = await checkCreditPurchase();
      if (check.confirmed) {
        auto.stop();
        confirmed(check.creditos);
      } else {
        setMessage(NOT_YET_TEXT);
      }
    } catch (err) {
      setMessage(messageOf(err, "Não foi possível verificar agora."));
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      <h2 className="compra-titulo">Comprar créditos</h2>
      <div className="compra-opcoes" role="group" aria-label="Pacotes">
        {pacotes.map((p) => (
          <button
            key={p.id}
            type="button"
            className={p.id === pacote ? "compra-opcao on" : "compra-opcao"}
            aria-pressed={p.id === pacote}
            onClick={() => setPacote(p.id)}
          >
            {wholeReais(p.valor_reais)}
            <small> · {credits(p.creditos)} créditos</small>
          </button>
        ))}
      </div>
      <div className="compra-opcoes" role="group" aria-label="Forma de pagamento">
        {BOTH_METHODS.filter((f) => formas.includes(f)).map((f) => (
          <button
            key={f}
            type="button"
            className={f === forma ? "compra-opcao on" : "compra-opcao"}
            aria-pressed={f === forma}
            onClick={() => setForma(f)}
          >
            {METHOD_LABELS[f]}
          </button>
        ))}
      </div>
      {message && (
        <p className="viewer-note" role="status">
          {message}
        </p>
      )}
      {email && (
        <p className="compra-suporte">
          Pedido de estorno ou contestação cancela na hora os créditos daquela compra. Problemas com
          pagamento ou créditos: <a href={`mailto:${email}`}>{email}</a>
        </p>
      )}
      <div className="compra-opcoes compra-acoes">
        <button
          type="button"
          className="btn"
          disabled={busy || pacotes.length === 0 || formas.length === 0}
          onClick={() => void pay()}
        >
          Ir para o pagamento
        </button>
        <button
          type="button"
          className="btn secondary"
          title="Confere se o pagamento já foi confirmado"
          disabled={busy}
          onClick={() => void verify()}
        >
          Verificar pagamento
        </button>
        <button
          type="button"
          className="btn secondary"
          title="Histórico de compras e uso de créditos"
          onClick={onHistory}
        >
          Histórico
        </button>
        <button type="button" className="btn secondary" onClick={onClose}>
          Fechar
        </button>
      </div>
    </>
  );
}

export function PurchaseDialog({ onClose }: { onClose: () => void }) {
  const [view, setView] = useState<"compra" | "historico">("compra");
  const box = useRef<HTMLDivElement>(null);
  useDialogFocus(box, onClose);
  return (
    <div className="modal-overlay" onClick={onClose}>
      <div
        ref={box}
        tabIndex={-1}
        className="modal-card compra-card"
        role="dialog"
        aria-modal="true"
        aria-label="Comprar créditos"
        onClick={(event) => event.stopPropagation()}
      >
        {/* kept while the history shows, so its automatic check goes on */}
        <div className="compra-vista" hidden={view !== "compra"}>
          <PurchaseView onHistory={() => setView("historico")} onClose={onClose} />
        </div>
        {view === "historico" && (
          <div className="compra-vista">
            <h2 className="compra-titulo">Histórico de compras</h2>
            <PurchaseHistory />
            <div className="compra-opcoes compra-acoes">
              <button type="button" className="btn secondary" onClick={() => setView("compra")}>
                Voltar
              </button>
              <button type="button" className="btn secondary" onClick={onClose}>
                Fechar
              </button>
            </div>
          </div>
        )}
      </div>
    </div>
  );
}
