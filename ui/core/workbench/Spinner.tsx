// The busy ring: a faint full track and a turning arc whose length swings.

export function Spinner({ size = 14, label }: { size?: number; label?: string }) {
  return (
    <svg
      className="spinner-ring"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      role={label ? "img" : undefined}
      aria-label={label}
      aria-hidden={label ? undefined : true}
    >
      <circle className="spinner-track" cx="12" cy="12" r="9" />
      <circle className="spinner-arc" cx="12" cy="12" r="9" />
    </svg>
  );
}
