// The status of a staged change as a coloured pill.

const PILLS: Readonly<Record<string, { text: string; tone: string }>> = {
  pending: { text: "aguardando aprovação", tone: "amber" },
  applied: { text: "aplicado", tone: "green" },
  rejected: { text: "rejeitado", tone: "red" },
  reverted: { text: "desfeito", tone: "neutral" },
};

export function StatusPill({ status }: { status: string }) {
  const pill = Object.hasOwn(PILLS, status) ? PILLS[status] : { text: status, tone: "neutral" };
  return <span className={`status-pill ${pill.tone}`}>{pill.text}</span>;
}
