import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AppStoreProvider, appStore, type AppStore, type CreditOffer } from "../../core/store";
import { createAppStore } from "../../core/store/createAppStore";
import { initialState } from "../../core/store/state";
import { CreditBalance } from "./CreditBalance";
import { chipView, creditsUsed, creditUseLine, dateAndTime } from "./creditRules";
import { PurchaseDialog } from "./PurchaseDialog";
import { PurchaseHistory } from "./PurchaseHistory";

const pristine = appStore.getState();

const OFFER: CreditOffer = {
  pacotes: [
    { id: "20", valor_reais: 20, creditos: 2000 },
    { id: "50", valor_reais: 50, creditos: 5500 },
  ],
  email_suporte: "suporte@zavo.exemplo",
  formas: ["pix", "cartao"],
};

let actions: {
  [
    K in
      | "refreshBalance"
      | "loadCreditOffer"
      | "startCreditPurchase"
      | "checkCreditPurchase"
      | "loadCreditHistory"
  ]: ReturnType<typeof vi.fn>;
};

beforeEach(() => {
  actions = {
    refreshBalance: vi.fn(async () => {}),
    loadCreditOffer: vi.fn(async () => OFFER),
    startCreditPurchase: vi.fn(async () => {}),
    checkCreditPurchase: vi.fn(async () => ({ confirmed: false, creditos: null })),
    loadCreditHistory: vi.fn(async () => ({ compras: [], extrato: [], vencimento: null })),
  };
  appStore.setState({ ...pristine, ...initialState(), ...actions } as AppStore, true);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  appStore.setState(pristine, true);
});

describe("credits chip", () => {
  it.each([
    [499, 0, "warning", "low", "499 créditos (saldo baixo)", "Saldo baixo"],
    [1, 0, "warning", "low", "1 créditos (saldo baixo)", "Saldo baixo"],
    [500, 0, "credit-card", "normal", "500 créditos", "Créditos Zavo disponíveis"],
    [12000, 1, "credit-card", "normal", "12000 créditos", "Créditos Zavo disponíveis"],
    [0, 0, "warning", "out", "0 créditos", "Sem créditos"],
    [-30, 0, "warning", "out", "-30 créditos", "Sem créditos"],
  ])("balance %d after %d failures", (saldo, falhas, icon, tone, text, title) => {
    act(() => appStore.setState({ saldo, saldoFalhas: falhas }));
    render(<CreditBalance />);
    const chip = screen.getByRole("button");
    expect(chip.textContent?.trim()).toBe(text);
    expect(chip.className).toContain(tone);
    expect(chip.querySelector(`.codicon-${icon}`)).toBeTruthy();
    expect(chip.title.startsWith(title)).toBe(true);
  });

  it.each([
    [null, 0, null],
    [null, 2, " saldo indisponível"],
    [800, 2, " saldo indisponível"],
    [800, 1, "800 créditos"],
  ])("balance %s after %d failures reads %j", (saldo, falhas, text) => {
    const view = chipView(saldo, falhas);
    if (text === null) return expect(view).toBeNull();
    act(() => appStore.setState({ saldo, saldoFalhas: falhas }));
    const { container } = render(<CreditBalance />);
    expect(container.textContent).toBe(text === "800 créditos" ? " 800 créditos" : text);
  });

  it("refreshes on focus, and every 4 s after a payment page opened until the balance moves", () => {
    vi.useFakeTimers();
    act(() => appStore.setState({ saldo: 100 }));
    render(<CreditBalance />);
    act(() => void window.dispatchEvent(new Event("focus")));
    expect(actions.refreshBalance).toHaveBeenCalledTimes(1);
    act(() => void window.dispatchEvent(new Event("zavo:creditos-comprando")));
    act(() => vi.advanceTimersByTime(12_000));
    expect(actions.refreshBalance).toHaveBeenCalledTimes(4);
    act(() => appStore.setState({ saldo: 5600 }));
    act(() => vi.advanceTimersByTime(60_000));
    expect(actions.refreshBalance).toHaveBeenCalledTimes(4);
  });

  it("refreshes and watches the balance of the store a provider hands it", () => {
    vi.useFakeTimers();
    const own = createAppStore();
    const ownRefresh = vi.fn(async () => {});
    own.setState({ saldo: 100, refreshBalance: ownRefresh });
    render(
      <AppStoreProvider store={own}>
        <CreditBalance />
      </AppStoreProvider>,
    );
    act(() => void window.dispatchEvent(new Event("focus")));
    expect(ownRefresh).toHaveBeenCalledTimes(1);
    act(() => void window.dispatchEvent(new Event("zavo:creditos-comprando")));
    act(() => vi.advanceTimersByTime(4_000));
    expect(ownRefresh).toHaveBeenCalledTimes(2);
    // the provided store's balance moving ends the fast refresh
    act(() => own.setState({ saldo: 5600 }));
    act(() => vi.advanceTimersByTime(60_000));
    expect(ownRefresh).toHaveBeenCalledTimes(2);
    expect(actions.refreshBalance).not.toHaveBeenCalled();
  });

  it("fast refresh gives up after 15 minutes", () => {
    vi.useFakeTimers();
    act(() => appStore.setState({ saldo: 100 }));
    render(<CreditBalance />);
    act(() => void window.dispatchEvent(new Event("zavo:creditos-comprando")));
    act(() => vi.advanceTimersByTime(15 * 60_000));
    const calls = actions.refreshBalance.mock.calls.length;
    expect(calls).toBeGreaterThanOrEqual(224);
    act(() => vi.advanceTimersByTime(60_000));
    expect(actions.refreshBalance.mock.calls.length).toBe(calls);
  });

  it("a click opens the purchase dialog", async () => {
    act(() => appStore.setState({ saldo: 900 }));
    render(<CreditBalance />);
    await userEvent.click(screen.getByRole("button"));
    expect(screen.getByRole("dialog", { name: "Comprar créditos" })).toBeTruthy();
  });
});

async function openDialog(offer: Partial<CreditOffer> = {}) {
  actions.loadCreditOffer.mockResolvedValue({ ...OFFER, ...offer });
  const onClose = vi.fn();
  render(<PurchaseDialog onClose={onClose} />);
  await act(async () => {});
  return onClose;
}

const pressed = (group: string) =>
  within(screen.getByRole("group", { name: group }))
    .queryAllByRole("button")
    .filter((b) => b.getAttribute("aria-pressed") === "true")
    .map((b) => b.textContent);
const methods = () =>
  within(screen.getByRole("group", { name: "Forma de pagamento" }))
    .queryAllByRole("button")
    .map((b) => b.textContent);
const payButton = () => screen.getByRole("button", { name: "Ir para o pagamento" });

describe("purchase dialog", () => {
  it.each([
    ["both offered", ["pix", "cartao"], ["PIX", "Cartão"], ["PIX"], false],
    ["card only", ["cartao"], ["Cartão"], ["Cartão"], false],
    ["nothing offered", [], [], [], true],
    ["the service silent", null, ["PIX", "Cartão"], ["PIX"], false],
  ])("methods with %s", async (_, formas, shown, chosen, payDisabled) => {
    await openDialog({ formas });
    expect(methods()).toEqual(shown);
    expect(pressed("Forma de pagamento")).toEqual(chosen);
    expect(payButton()).toHaveProperty("disabled", payDisabled);
  });

  it("packages read as price and credits, the one of id 50 chosen", async () => {
    await openDialog();
    expect(
      within(screen.getByRole("group", { name: "Pacotes" }))
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["R$ 20 · 2.000 créditos", "R$ 50 · 5.500 créditos"]);
    expect(pressed("Pacotes")).toEqual(["R$ 50 · 5.500 créditos"]);
    expect(screen.getByRole("link", { name: "suporte@zavo.exemplo" }).getAttribute("href")).toBe(
      "mailto:suporte@zavo.exemplo",
    );
  });

  it("without a package of id 50 none is marked, yet 50 is what goes", async () => {
    await openDialog({
      pacotes: [{ id: "20", valor_reais: 20, creditos: 2000 }],
      formas: ["cartao"],
    });
    expect(pressed("Pacotes")).toEqual([]);
    await userEvent.click(payButton());
    expect(actions.startCreditPurchase).toHaveBeenCalledWith("50", "cartao");
  });

  it("a failed offer says so", async () => {
    actions.loadCreditOffer.mockRejectedValue(new Error("x"));
    render(<PurchaseDialog onClose={() => {}} />);
    await act(async () => {});
    expect(screen.getByRole("status").textContent).toBe("Não foi possível carregar os pacotes.");
    expect(payButton()).toHaveProperty("disabled", true);
  });

  it.each([
    [
      { confirmed: false, creditos: null },
      "Ainda não há pagamento confirmado. Tente novamente em instantes.",
    ],
    [
      { confirmed: true, creditos: 5500 },
      "Pagamento confirmado: +5.500 créditos. Seu saldo já foi atualizado.",
    ],
    [{ confirmed: true, creditos: null }, "Pagamento confirmado. Seu saldo já foi atualizado."],
  ])("checking on demand (%j)", async (check, text) => {
    actions.checkCreditPurchase.mockResolvedValue(check);
    const focus = vi.fn();
    window.addEventListener("focus", focus);
    await openDialog();
    await userEvent.click(screen.getByRole("button", { name: "Verificar pagamento" }));
    window.removeEventListener("focus", focus);
    expect(screen.getByRole("status").textContent).toBe(text);
    expect(focus).toHaveBeenCalledTimes(check.confirmed ? 1 : 0);
  });

  it.each([
    [
      new Error("Os pagamentos ainda não estão configurados neste servidor."),
      "Os pagamentos ainda não estão configurados neste servidor.",
    ],
    [new Error(""), "Não foi possível iniciar a compra."],
  ])("a purchase that cannot start shows why", async (err, text) => {
    actions.startCreditPurchase.mockRejectedValue(err);
    await openDialog();
    await userEvent.click(payButton());
    expect(screen.getByRole("status").textContent).toBe(text);
  });

  it("after the page opened it checks every 5 s until confirmed, also from the history", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    await openDialog();
    fireEvent.click(payButton());
    await act(async () => {});
    expect(screen.getByRole("status").textContent).toContain("Pagamento aberto no navegador.");
    fireEvent.click(screen.getByRole("button", { name: "Histórico" }));
    await act(async () => vi.advanceTimersByTime(10_000));
    expect(actions.checkCreditPurchase).toHaveBeenCalledTimes(2);
    actions.checkCreditPurchase.mockResolvedValue({ confirmed: true, creditos: 2000 });
    await act(async () => vi.advanceTimersByTime(5_000));
    await act(async () => vi.advanceTimersByTime(20_000));
    expect(actions.checkCreditPurchase).toHaveBeenCalledTimes(3);
    fireEvent.click(screen.getByRole("button", { name: "Voltar" }));
    expect(screen.getByRole("status").textContent).toBe(
      "Pagamento confirmado: +2.000 créditos. Seu saldo já foi atualizado.",
    );
  });

  it("closing stops the automatic check; the backdrop closes too", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const onClose = await openDialog();
    fireEvent.click(payButton());
    await act(async () => {});
    fireEvent.click(document.querySelector(".modal-overlay")!);
    expect(onClose).toHaveBeenCalledTimes(1);
    cleanup();
    await act(async () => vi.advanceTimersByTime(30_000));
    expect(actions.checkCreditPurchase).not.toHaveBeenCalled();
  });
});

describe("purchase history", () => {
  const extrato = [
    { tipo: "uso", creditos: -40, created_at: "2026-12-12T18:30:00Z" },
    { tipo: "expiracao", creditos: -500, created_at: "2026-12-12T18:25:00Z" },
    { tipo: "compra", creditos: 5000, created_at: "2026-12-12T18:20:00Z" },
    { tipo: "uso", creditos: -1200, created_at: "2026-12-11T10:00:00Z" },
    { tipo: "boas_vindas", creditos: 1000, created_at: "2026-12-01T10:00:00Z" },
  ];

  it.each([
    ["uses after the latest top-up only", extrato, "2026-12-12T18:20:00Z", 40],
    ["no top-up: every use", extrato.filter((e) => e.creditos < 0), null, 1240],
    ["expiry never counts", [{ tipo: "expiracao", creditos: -9, created_at: "x" }], null, 0],
  ])("%s", (_, entries, since, used) => {
    expect(creditsUsed(entries)).toEqual({ since, used });
  });

  it.each([
    ["2026-12-12T18:20:00", "12/12/2026 18:20"],
    ["ontem", "ontem"],
  ])("time stamp %s reads %s", (stamp, text) => {
    expect(dateAndTime(stamp)).toBe(text);
  });

  it("lists purchases with method, status, price, credits and time", async () => {
    actions.loadCreditHistory.mockResolvedValue({
      compras: [
        {
          id: "c1",
          created_at: "2026-12-12T18:20:00",
          creditos: 5500,
          forma: "pix",
          status: "pago",
          valor_reais: 50,
        },
        {
          id: "c2",
          created_at: "2026-12-13T09:05:00",
          creditos: 2000,
          forma: "boleto",
          status: "estornado",
          valor_reais: 19.9,
        },
      ],
      extrato: [{ tipo: "uso", creditos: -1500, created_at: "2026-12-12T19:00:00" }],
      vencimento: { creditos: 5500, vence_em: "2027-01-11T18:20:00" },
    });
    render(<PurchaseHistory />);
    expect(screen.getByText("Carregando…")).toBeTruthy();
    await act(async () => {});
    const rows = screen
      .getAllByRole("listitem")
      .map((li) => [...li.children].map((c) => c.textContent));
    expect(rows).toEqual([
      ["PIX · pago", "R$ 50.00", "+5.500", "12/12/2026 18:20"],
      ["Cartão · estornado", "R$ 19.90", "+2.000", "13/12/2026 09:05"],
    ]);
    expect(screen.getByText(creditUseLine({ since: null, used: 1500 }))).toBeTruthy();
    expect(screen.getByText("Créditos usados até agora: 1.500")).toBeTruthy();
    expect(
      screen.getByText("5.500 créditos vencem em 11/01/2027 (validade de 30 dias)."),
    ).toBeTruthy();
  });

  it.each([
    [new Error("Sessão expirada"), "Sessão expirada"],
    [new Error(""), "Não foi possível carregar o histórico."],
  ])("a failed history shows why", async (err, text) => {
    actions.loadCreditHistory.mockRejectedValue(err);
    render(<PurchaseHistory />);
    await act(async () => {});
    expect(screen.getByText(text)).toBeTruthy();
  });
});
