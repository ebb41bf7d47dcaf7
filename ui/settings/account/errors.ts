// The text shown for a failed account operation: the client's message as it came.

export function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

/** Enter runs the form's action, but only while its button is enabled. */
export function onEnter(enabled: boolean, action: () => void) {
  return (event: { key: string; preventDefault(): void }) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    if (enabled) action();
  };
}
