// The outcome of a connection test, beside the button that started it.

import { useEffect, useRef } from "react";
import { testOutcome, type TestState } from "./feedback";

export function TestResultLine({ state }: { state: TestState | undefined }) {
  const line = useRef<HTMLParagraphElement>(null);
  // the form's result lands below the fold of the side bar: bring each new one up
  useEffect(() => {
    if (state && state !== "testing") line.current?.scrollIntoView?.({ block: "nearest" });
  }, [state]);
  if (!state || state === "testing") return null;
  const { ok, text } = testOutcome(state);
  return (
    <p ref={line} className={`profile-test ${ok ? "ok" : "failed"}`} role="status">
      {text}
    </p>
  );
}

export function TestButton({
  state,
  disabled,
  title,
  onTest,
}: {
  state: TestState | undefined;
  disabled?: boolean;
  title?: string;
  onTest: () => void;
}) {
  const testing = state === "testing";
  return (
    <button
      type="button"
      className="btn secondary"
      disabled={disabled || testing}
      title={title}
      onClick={onTest}
    >
      <i
        className={`codicon ${testing ? "codicon-loading codicon-modifier-spin" : "codicon-debug-start"}`}
        aria-hidden="true"
      />
      {testing ? "Testando…" : "Testar conexão"}
    </button>
  );
}
