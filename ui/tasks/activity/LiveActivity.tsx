// The live activity region at the end of the conversation while the active
// task works.

export function LiveActivity() {
  return <div className="live-activity" aria-label="Atividade ao vivo" />;
}
