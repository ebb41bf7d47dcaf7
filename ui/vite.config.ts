/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";

const uiDir = fileURLToPath(new URL(".", import.meta.url));
const repoDir = fileURLToPath(new URL("..", import.meta.url));

// The entry page lives in ui/assets; the host compiles ../dist into its asset table.
export default defineConfig({
  root: `${uiDir}assets`,
  base: "/",
  plugins: [react()],
  server: { port: 1420, strictPort: true, fs: { allow: [repoDir] } },
  build: {
    outDir: `${repoDir}dist`,
    emptyOutDir: true,
    assetsDir: "assets",
    chunkSizeWarningLimit: 4096,
  },
  test: {
    root: uiDir,
    include: ["**/*.test.ts", "**/*.test.tsx"],
    exclude: ["e2e/**", "node_modules/**"],
    environment: "jsdom",
  },
});
