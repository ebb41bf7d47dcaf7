import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { isInsideHost } from "./host/bridge";

if (isInsideHost()) document.documentElement.classList.add("desktop-app");
document.documentElement.dataset.theme = "dark";

function Boot() {
  return (
    <main className="boot">
      <h1>Zavo AI</h1>
      <p>Conectando…</p>
    </main>
  );
}

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <Boot />
    </StrictMode>,
  );
}
