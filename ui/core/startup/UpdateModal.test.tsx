// The update prompt with a stand-in desktop bridge: the real updater client
// and store actions talk to it as they would to the host's plug-in.

import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Task } from "../api";
import type { HostBridge } from "../host/bridge";
import { AppStoreProvider } from "../store";
import { createAppStore } from "../store/createAppStore";
import type { UpdatePrompt } from "../store/contract";
import { UPDATE_CHECK_INTERVAL_MS, UpdateModal } from "./UpdateModal";

const FOUND = {
  rid: 1,
  version: "1.0.3",
  currentVersion: "1.0.2",
  date: "2026-12-01T10:00:00Z",
  body: "Correções:\n  - menos memória",
  rawJson: { version: "1.0.3" },
};

type DownloadScript = (emit: (message: unknown) => void) => Promise<void>;

/** A desktop bridge that records every call and answers as the plug-in does. */
function fakeHost(options: { found?: unknown; download?: DownloadScript } = {}) {
  const calls: string[] = [];
  let found: unknown = options.found === undefined ? FOUND : options.found;
  const bridge: HostBridge = {
    async invoke(command, args = {}) {
      calls.push(command);
      if (command === "plugin:updater|check") return found;
      if (command === "plugin:updater|download") {
        const channel = args.onEvent;
        const emit = (message: unknown) =>
          window.dispatchEvent(
            new CustomEvent("zavo:host-event", { detail: JSON.stringify({ channel, message }) }),
          );
        return (options.download ?? (async () => undefined))(emit);
      }
      if (command === "plugin:updater|install") return new Promise(() => undefined);
      return null;
    },
  };
  window.__ZAVO_HOST__ = bridge;
  return {
    calls,
    setFound: (value: unknown) => (found = value),
  };
}

const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const dialog = () => screen.queryByRole("dialog", { name: "Atualização do Zavo" });
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

function busyTask(status: string): Task {
  return { id: "t1", status, description: "x" } as unknown as Task;
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__ZAVO_HOST__;
});

describe("UpdateModal", () => {
  it("in an ordinary browser checks nothing, starts no timer and shows nothing", async () => {
    const store = createAppStore();
    const check = vi.fn(async () => undefined);
    store.setState({ checkForUpdate: check });
    render(
      <AppStoreProvider store={store}>
        <UpdateModal />
      </AppStoreProvider>,
    );
    await flush();
    vi.advanceTimersByTime(3 * UPDATE_CHECK_INTERVAL_MS);
    expect(check).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
    expect(dialog()).toBeNull();
  });

  it("checks at once and every six hours; no update or a failed check shows nothing", async () => {
    const host = fakeHost({ found: null });
    const store = createAppStore();
    render(
      <AppStoreProvider store={store}>
        <UpdateModal />
      </AppStoreProvider>,
    );
    await flush();
    const checks = () => host.calls.filter((c) => c === "plugin:updater|check").length;
    expect(checks()).toBe(1);
    vi.advanceTimersByTime(UPDATE_CHECK_INTERVAL_MS - 1);
    expect(checks()).toBe(1);
    vi.advanceTimersByTime(1);
    await flush();
    expect(checks()).toBe(2);
    expect(dialog()).toBeNull();

    host.setFound(Promise.reject("sem rede"));
    vi.advanceTimersByTime(UPDATE_CHECK_INTERVAL_MS);
    await flush();
    expect(dialog()).toBeNull();
  });

  it("a dismissed update comes back with the next check that still finds it", async () => {
    fakeHost();
    const store = createAppStore();
    render(
      <AppStoreProvider store={store}>
        <UpdateModal />
      </AppStoreProvider>,
    );
    await flush();
    expect(dialog()).not.toBeNull();
    fireEvent.click(button("Depois"));
    expect(dialog()).toBeNull();
    vi.advanceTimersByTime(UPDATE_CHECK_INTERVAL_MS);
    await flush();
    expect(dialog()).not.toBeNull();
  });

  const base: UpdatePrompt = {
    update: null,
    dismissed: false,
    phase: "pergunta",
    received: 0,
    total: null,
    error: null,
  };
  it.each<{
    what: string;
    prompt: Partial<UpdatePrompt>;
    busy?: boolean;
    texts: string[];
    absent?: string[];
    buttons: string[];
  }>([
    {
      what: "asking",
      prompt: {},
      texts: [
        "Nova versão do Zavo: 1.0.3",
        "A atualização é baixada e instalada automaticamente, e o Zavo abre de novo em seguida.",
      ],
      absent: ["Há uma tarefa em andamento"],
      buttons: ["Depois", "Atualizar agora"],
    },
    {
      what: "asking while a task is busy",
      prompt: {},
      busy: true,
      texts: [
        "Há uma tarefa em andamento. Atualize quando ela terminar, para não interromper o trabalho.",
      ],
      buttons: ["Depois", "Atualizar agora"],
    },
    {
      what: "downloading with a known size",
      prompt: { phase: "baixando", received: 420, total: 1000 },
      texts: ["Baixando a atualização… 42% Não feche o Zavo."],
      buttons: [],
    },
    {
      what: "downloading, rounded to the nearest whole",
      prompt: { phase: "baixando", received: 2, total: 3 },
      texts: ["Baixando a atualização… 67% Não feche o Zavo."],
      buttons: [],
    },
    {
      what: "downloading, more than announced",
      prompt: { phase: "baixando", received: 1500, total: 1000 },
      texts: ["Baixando a atualização… 100% Não feche o Zavo."],
      buttons: [],
    },
    {
      what: "downloading without a size",
      prompt: { phase: "baixando", received: 5000, total: null },
      texts: ["Baixando a atualização… Não feche o Zavo."],
      absent: ["%"],
      buttons: [],
    },
    {
      what: "installing",
      prompt: { phase: "instalando" },
      texts: ["Instalando… o Zavo vai fechar e abrir de novo."],
      buttons: [],
    },
    {
      what: "failed, even while a task is busy",
      prompt: { phase: "erro", error: "assinatura da atualização inválida" },
      busy: true,
      texts: ["Não foi possível atualizar agora: assinatura da atualização inválida"],
      absent: ["Há uma tarefa em andamento"],
      buttons: ["Fechar", "Tentar de novo"],
    },
  ])("$what", async ({ prompt, busy, texts, absent = [], buttons }) => {
    fakeHost({ found: null });
    const store = createAppStore();
    store.setState({
      updatePrompt: { ...base, update: { ...FOUND } as never, ...prompt },
      tasks: busy ? [busyTask("running")] : [],
    });
    render(
      <AppStoreProvider store={store}>
        <UpdateModal />
      </AppStoreProvider>,
    );
    await flush();
    const shown = dialog()!.textContent!.replace(/\s+/g, " ");
    for (const text of texts) expect(shown).toContain(text);
    for (const text of absent) expect(shown).not.toContain(text);
    expect(shown).toContain("Correções: - menos memória");
    expect(screen.queryAllByRole("button").map((b) => b.textContent)).toEqual(buttons);
    if (buttons.includes("Atualizar agora")) {
      expect(button("Atualizar agora").disabled).toBe(busy === true);
    }
    if (buttons.includes("Tentar de novo")) expect(button("Tentar de novo").disabled).toBe(false);
  });

  it("colours the busy warning and the error as their meaning", async () => {
    fakeHost({ found: null });
    const store = createAppStore();
    store.setState({ updatePrompt: { ...base, update: { ...FOUND } as never } });
    store.setState({ tasks: [busyTask("awaiting_confirmation")] });
    render(
      <AppStoreProvider store={store}>
        <UpdateModal />
      </AppStoreProvider>,
    );
    await flush();
    expect(screen.getByText(/Há uma tarefa em andamento/).style.color).toBe("rgb(226, 185, 61)");
    act(() =>
      store.setState({ updatePrompt: { ...store.getState().updatePrompt, phase: "erro" } }),
    );
    expect(screen.getByRole("alert").style.color).toBe("rgb(241, 76, 76)");
  });

  it("enables 'Atualizar agora' when the busy task ends, without a new check", async () => {
    const host = fakeHost();
    const store = createAppStore();
    store.setState({ tasks: [busyTask("running")] });
    render(
      <AppStoreProvider store={store}>
        <UpdateModal />
      </AppStoreProvider>,
    );
    await flush();
    expect(button("Atualizar agora").disabled).toBe(true);
    act(() => store.setState({ tasks: [busyTask("done")] }));
    expect(button("Atualizar agora").disabled).toBe(false);
    expect(host.calls.filter((c) => c === "plugin:updater|check")).toHaveLength(1);
  });

  it("downloads with the percentage, stops the worker, then installs", async () => {
    let finish = () => {};
    const host = fakeHost({
      download: async (emit) => {
        emit({ event: "Started", data: { contentLength: 1000 } });
        emit({ event: "Progress", data: { chunkLength: 300 } });
        emit({ event: "Progress", data: { chunkLength: 120 } });
        await new Promise<void>((resolve) => (finish = resolve));
        emit({ event: "Progress", data: { chunkLength: 580 } });
        emit({ event: "Finished" });
      },
    });
    const store = createAppStore();
    render(
      <AppStoreProvider store={store}>
        <UpdateModal />
      </AppStoreProvider>,
    );
    await flush();
    fireEvent.click(button("Atualizar agora"));
    await flush();
    expect(dialog()!.textContent).toContain("Baixando a atualização… 42% Não feche o Zavo.");
    expect(host.calls).not.toContain("encerrar_worker");
    act(() => finish());
    await flush();
    expect(dialog()!.textContent).toContain("Instalando… o Zavo vai fechar e abrir de novo.");
    expect(host.calls.slice(-3)).toEqual([
      "plugin:updater|download",
      "encerrar_worker",
      "plugin:updater|install",
    ]);
    expect(store.getState().updatePrompt.received).toBe(1000);
  });

  it("a refused download shows the plug-in's message, installs nothing, and can be retried", async () => {
    let attempts = 0;
    const host = fakeHost({
      download: async (emit) => {
        attempts++;
        emit({ event: "Started", data: {} });
        emit({ event: "Progress", data: { chunkLength: 10 } });
        if (attempts === 1) {
          throw "assinatura da atualização inválida: a assinatura foi feita com outra chave";
        }
        await new Promise(() => undefined);
      },
    });
    const store = createAppStore();
    render(
      <AppStoreProvider store={store}>
        <UpdateModal />
      </AppStoreProvider>,
    );
    await flush();
    fireEvent.click(button("Atualizar agora"));
    await flush();
    expect(screen.getByRole("alert").textContent).toBe(
      "Não foi possível atualizar agora: assinatura da atualização inválida: a assinatura foi feita com outra chave",
    );
    expect(host.calls).not.toContain("plugin:updater|install");
    expect(host.calls).not.toContain("encerrar_worker");
    fireEvent.click(button("Tentar de novo"));
    await flush();
    expect(dialog()!.textContent).toContain("Baixando a atualização… Não feche o Zavo.");
    expect(store.getState().updatePrompt).toMatchObject({ received: 10, error: null });
  });
});
