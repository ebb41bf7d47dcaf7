import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import { cloudApi } from "../../core/testing/storeServices";
import { appStore, type AppStore } from "../../core/store";
import { SignInScreen } from "./SignInScreen";

const TERMS = { versao: "2026-01", texto: "# Termos" };

function type(label: string, value: string) {
  fireEvent.change(screen.getByLabelText(label), { target: { value } });
}
const button = (name: string) => screen.getByRole("button", { name });

let login: Mock<AppStore["login"]>;
let register: Mock<AppStore["register"]>;
let resetPassword: Mock<AppStore["resetPassword"]>;

beforeEach(() => {
  login = vi.fn<AppStore["login"]>().mockResolvedValue(undefined);
  register = vi.fn<AppStore["register"]>().mockResolvedValue(undefined);
  resetPassword = vi.fn<AppStore["resetPassword"]>().mockResolvedValue(undefined);
  appStore.setState({ login, register, resetPassword });
  vi.spyOn(cloudApi, "getTermos").mockResolvedValue(TERMS);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function registerMode() {
  render(<SignInScreen />);
  fireEvent.click(screen.getByRole("tab", { name: "Criar conta" }));
  await screen.findByText(/versão 2026-01/);
}

describe("sign in", () => {
  it("enables Entrar only with an e-mail and a password, and sends the e-mail trimmed", async () => {
    render(<SignInScreen />);
    expect(button("Entrar")).toHaveProperty("disabled", true);
    type("Email", "  ana@x.com ");
    expect(button("Entrar")).toHaveProperty("disabled", true);
    type("Senha", " segredo ");
    expect(button("Entrar")).toHaveProperty("disabled", false);
    fireEvent.keyDown(screen.getByLabelText("Senha"), { key: "Enter" });
    await waitFor(() => expect(login).toHaveBeenCalledWith("ana@x.com", " segredo "));
  });

  it("shows the service's error text and keeps the fields", async () => {
    login.mockRejectedValue(new Error("E-mail ou senha incorretos."));
    render(<SignInScreen />);
    type("Email", "ana@x.com");
    type("Senha", "errada123");
    fireEvent.click(button("Entrar"));
    expect((await screen.findByRole("alert")).textContent).toBe("E-mail ou senha incorretos.");
    expect(screen.getByLabelText("Senha")).toHaveProperty("value", "errada123");
  });
});

describe("create account", () => {
  it("needs the confirmation and the ticked terms box before the button enables", async () => {
    await registerMode();
    type("Email", "ana@x.com");
    type("Senha (mínimo 8 caracteres)", "12345678");
    expect(button("Criar conta")).toHaveProperty("disabled", true);
    type("Confirmar senha", "12345678");
    expect(button("Criar conta")).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByRole("checkbox"));
    expect(button("Criar conta")).toHaveProperty("disabled", false);
  });

  it.each([
    [
      "a short password reports only the length, even with a wrong confirmation",
      { password: "1234567", confirm: "x" },
      "A senha precisa de pelo menos 8 caracteres.",
    ],
    [
      "different passwords",
      { password: "12345678", confirm: "12345679" },
      "As duas senhas não são iguais.",
    ],
    ["a short name", { name: "Al" }, "Informe o nome completo ou a razão social."],
    ["a twelve-digit document", { documento: "123456789012" }, "Informe o CPF ou o CNPJ."],
  ])("%s", async (_case, fields, message) => {
    await registerMode();
    const f = {
      name: "Ana Souza",
      documento: "12345678901",
      password: "12345678",
      confirm: "12345678",
      ...fields,
    };
    type("Nome completo ou razão social", f.name);
    type("CPF ou CNPJ", f.documento);
    type("Email", "ana@x.com");
    type("Senha (mínimo 8 caracteres)", f.password);
    type("Confirmar senha", f.confirm);
    fireEvent.click(screen.getByRole("checkbox"));
    fireEvent.click(button("Criar conta"));
    expect(screen.getByRole("alert").textContent).toBe(message);
    expect(register).not.toHaveBeenCalled();
  });

  it("sends the trimmed name, the masked document and the loaded terms version", async () => {
    await registerMode();
    type("Nome completo ou razão social", "  Ana Souza ");
    type("CPF ou CNPJ", "12345678901");
    expect(screen.getByLabelText("CPF ou CNPJ")).toHaveProperty("value", "123.456.789-01");
    type("Email", "ana@x.com");
    type("Senha (mínimo 8 caracteres)", "12345678");
    type("Confirmar senha", "12345678");
    fireEvent.click(screen.getByRole("checkbox"));
    fireEvent.click(button("Criar conta"));
    await waitFor(() =>
      expect(register).toHaveBeenCalledWith(
        "ana@x.com",
        "12345678",
        "Ana Souza",
        "123.456.789-01",
        "2026-01",
      ),
    );
  });

  it("keeps the terms box disabled and says why when the terms cannot load", async () => {
    vi.mocked(cloudApi.getTermos).mockRejectedValue(new Error("502 Bad Gateway"));
    render(<SignInScreen />);
    fireEvent.click(screen.getByRole("tab", { name: "Criar conta" }));
    expect((await screen.findByText(/Não foi possível carregar os termos/)).textContent).toBe(
      "Não foi possível carregar os termos: 502 Bad Gateway",
    );
    expect(screen.getByRole("checkbox")).toHaveProperty("disabled", true);
    expect(screen.getByText(/carregando…/)).toBeTruthy();
  });
});

describe("password recovery", () => {
  async function codeStep() {
    vi.spyOn(cloudApi, "esqueciSenha").mockResolvedValue({ mensagem: "Código enviado." });
    render(<SignInScreen />);
    type("Email", "ana@x.com");
    type("Senha", "velha");
    fireEvent.click(button("Esqueci minha senha"));
    expect(screen.getByRole("heading").textContent).toBe("Esqueci minha senha");
    expect(screen.getByLabelText("Email")).toHaveProperty("value", "ana@x.com");
    fireEvent.click(button("Enviar código"));
    await screen.findByText("Código enviado.");
  }

  it("keeps only six digits of the code and ignores Enter until all six are there", async () => {
    await codeStep();
    type("Código de 6 dígitos", "12a3-4");
    expect(screen.getByLabelText("Código de 6 dígitos")).toHaveProperty("value", "1234");
    type("Nova senha (mínimo 8 caracteres)", "novasenha1");
    type("Confirmar nova senha", "novasenha1");
    fireEvent.keyDown(screen.getByLabelText("Confirmar nova senha"), { key: "Enter" });
    expect(button("Trocar senha e entrar")).toHaveProperty("disabled", true);
    type("Código de 6 dígitos", "12345678");
    expect(screen.getByLabelText("Código de 6 dígitos")).toHaveProperty("value", "123456");
    expect(resetPassword).not.toHaveBeenCalled();
    fireEvent.keyDown(screen.getByLabelText("Confirmar nova senha"), { key: "Enter" });
    await waitFor(() =>
      expect(resetPassword).toHaveBeenCalledWith("ana@x.com", "123456", "novasenha1"),
    );
  });

  it("going back keeps the e-mail and drops the password", async () => {
    await codeStep();
    fireEvent.click(button("Voltar para o login"));
    expect(screen.getByLabelText("Email")).toHaveProperty("value", "ana@x.com");
    expect(screen.getByLabelText("Senha")).toHaveProperty("value", "");
  });
});
