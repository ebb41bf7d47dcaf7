import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import type { User } from "../../core/api";
import { cloudApi } from "../../core/testing/storeServices";
import { appStore, type AppStore } from "../../core/store";
import { AccountMenu, passwordProblem } from "./AccountMenu";
import { initialsOf, shownName } from "./initials";
import { exportFileName } from "./saveDownload";

const withPassword: User = {
  email: "Maria@Exemplo.com",
  display_name: "maria da silva",
  cadastro_completo: true,
  termos_pendentes: false,
  has_password: true,
};

let logout: Mock<AppStore["logout"]>;

beforeEach(() => {
  logout = vi.fn<AppStore["logout"]>().mockResolvedValue(undefined);
  appStore.setState({ user: withPassword, logout });
  vi.spyOn(cloudApi, "getAssistantSetupStatus").mockResolvedValue({ tamanho_local_gb: 4.25 });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const openMenu = () => fireEvent.click(screen.getByRole("button", { name: "Conta" }));
const type = (label: string, value: string) =>
  fireEvent.change(screen.getByLabelText(label), { target: { value } });

describe("identity", () => {
  it.each([
    ["maria da silva", "m@x.com", "MD"],
    [null, "joao.pereira@x.com", "JP"],
    ["  ", "ana_b-c@x.com", "AB"],
    ["Zé", "z@x.com", "Z"],
  ])("display name %j and e-mail %j give %j", (name, email, initials) => {
    expect(initialsOf(name, email)).toBe(initials);
  });

  it("the shown name falls back to the part of the e-mail before the at sign", () => {
    expect(shownName(null, "ana@x.com")).toBe("ana");
    expect(shownName("Ana", "ana@x.com")).toBe("Ana");
  });
});

describe("password form", () => {
  it.each([
    ["abc", "abd", "x", true, "As duas senhas novas não são iguais."],
    ["abc", "abc", "x", true, "A nova senha precisa de pelo menos 8 caracteres."],
    ["12345678", "12345678", "", true, "Informe a senha atual."],
    ["12345678", "12345678", "", false, null],
  ])("new %j, confirmation %j, current %j (has password: %s)", (a, b, c, has, problem) => {
    expect(passwordProblem(a, b, c, has)).toBe(problem);
  });

  it("without a password: no current field, 'Definir uma senha', null sent, wording follows", async () => {
    appStore.setState({ user: { ...withPassword, has_password: false } });
    const change = vi
      .spyOn(cloudApi, "changePassword")
      .mockResolvedValue({ ...withPassword, has_password: true });
    render(<AccountMenu />);
    openMenu();
    fireEvent.click(screen.getByRole("menuitem", { name: "Definir uma senha" }));
    expect(screen.queryByLabelText("Senha atual")).toBeNull();
    type("Nova senha (mín. 8 caracteres)", "novasenha");
    type("Confirmar nova senha", "novasenha");
    fireEvent.keyDown(screen.getByLabelText("Confirmar nova senha"), { key: "Enter" });
    expect(await screen.findByText("Senha atualizada.")).toBeTruthy();
    expect(change).toHaveBeenCalledWith(null, "novasenha");
    expect(screen.getByRole("menuitem", { name: "Trocar senha" })).toBeTruthy();
  });

  it("a refused change keeps the form and its fields", async () => {
    vi.spyOn(cloudApi, "changePassword").mockRejectedValue(
      new Error("A senha atual está incorreta."),
    );
    render(<AccountMenu />);
    openMenu();
    fireEvent.click(screen.getByRole("menuitem", { name: "Trocar senha" }));
    type("Senha atual", "errada");
    type("Nova senha (mín. 8 caracteres)", "novasenha");
    type("Confirmar nova senha", "novasenha");
    fireEvent.click(screen.getByRole("button", { name: "Salvar" }));
    expect((await screen.findByRole("alert")).textContent).toBe("A senha atual está incorreta.");
    expect(screen.getByLabelText("Senha atual")).toHaveProperty("value", "errada");
  });
});

describe("menu state", () => {
  it("a click outside keeps the open form; the menu's own button starts over", () => {
    render(
      <div>
        <p>fora</p>
        <AccountMenu />
      </div>,
    );
    openMenu();
    fireEvent.click(screen.getByRole("menuitem", { name: "Trocar senha" }));
    type("Senha atual", "abc");
    fireEvent.mouseDown(screen.getByText("fora"));
    expect(screen.queryByRole("menu")).toBeNull();
    openMenu();
    expect(screen.getByLabelText("Senha atual")).toHaveProperty("value", "abc");
    fireEvent.keyDown(document, { key: "Escape" });
    openMenu();
    expect(screen.getByLabelText("Senha atual")).toHaveProperty("value", "abc");
    openMenu();
    openMenu();
    expect(screen.queryByLabelText("Senha atual")).toBeNull();
    expect(screen.getByRole("menuitem", { name: "Encerrar conta" })).toBeTruthy();
  });
});

describe("closing the account", () => {
  it("enables only for the account's e-mail, up to case and spaces, then signs out", async () => {
    const remove = vi.spyOn(cloudApi, "deleteAccount").mockResolvedValue(undefined);
    render(<AccountMenu />);
    openMenu();
    fireEvent.click(screen.getByRole("menuitem", { name: "Encerrar conta" }));
    const checkbox = await screen.findByRole("checkbox");
    expect(checkbox.parentElement?.textContent).toBe(
      "Também apagar o assistente local baixado nesta máquina (4,3\u00a0GB)",
    );
    const confirm = () => screen.getByRole("button", { name: "Encerrar conta" });
    type("seu e-mail", "maria@exemplo.co");
    type("sua senha", "segredo12");
    fireEvent.keyDown(screen.getByLabelText("sua senha"), { key: "Enter" });
    expect(confirm()).toHaveProperty("disabled", true);
    expect(remove).not.toHaveBeenCalled();
    type("seu e-mail", "  MARIA@exemplo.com ");
    expect(confirm()).toHaveProperty("disabled", false);
    fireEvent.click(checkbox);
    fireEvent.keyDown(screen.getByLabelText("sua senha"), { key: "Enter" });
    await waitFor(() => expect(logout).toHaveBeenCalledOnce());
    expect(remove).toHaveBeenCalledWith("MARIA@exemplo.com", "segredo12", true);
  });

  it.each([
    ["a size of 0", () => Promise.resolve({ tamanho_local_gb: 0 })],
    ["a failed size request", () => Promise.reject(new Error("404 Not Found"))],
  ])("%s hides the local-assistant checkbox", async (_case, answer) => {
    const status = vi.mocked(cloudApi.getAssistantSetupStatus).mockImplementation(answer);
    render(<AccountMenu />);
    openMenu();
    fireEvent.click(screen.getByRole("menuitem", { name: "Encerrar conta" }));
    await waitFor(() => expect(status).toHaveBeenCalled());
    await screen.findByLabelText("seu e-mail");
    expect(screen.queryByRole("checkbox")).toBeNull();
  });
});

describe("a copy of the account's data", () => {
  it("downloads the service's ZIP under the day's name and says so", async () => {
    const zip = new Blob(["PK"], { type: "application/zip" });
    const exported = vi.spyOn(cloudApi, "exportarMeusDados").mockResolvedValue(zip);
    const created = vi.fn<(data: Blob) => string>().mockReturnValue("blob:dados");
    URL.createObjectURL = created;
    URL.revokeObjectURL = vi.fn();
    const clicked: { href: string; download: string }[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (
      this: HTMLAnchorElement,
    ) {
      clicked.push({ href: this.href, download: this.download });
    });
    render(<AccountMenu />);
    openMenu();
    fireEvent.click(screen.getByRole("menuitem", { name: "Exportar meus dados" }));
    await screen.findByText("Seus dados foram baixados (um arquivo ZIP).");
    expect(exported).toHaveBeenCalledOnce();
    expect(created).toHaveBeenCalledWith(zip);
    expect(clicked).toHaveLength(1);
    expect(clicked[0].href).toBe("blob:dados");
    expect(clicked[0].download).toMatch(/^zavo-meus-dados-\d{4}-\d{2}-\d{2}\.zip$/);
  });

  it("a refused export shows the service's text and downloads nothing", async () => {
    vi.spyOn(cloudApi, "exportarMeusDados").mockRejectedValue(new Error("401 Unauthorized"));
    const click = vi.spyOn(HTMLAnchorElement.prototype, "click");
    render(<AccountMenu />);
    openMenu();
    fireEvent.click(screen.getByRole("menuitem", { name: "Exportar meus dados" }));
    expect((await screen.findByRole("alert")).textContent).toBe("401 Unauthorized");
    expect(click).not.toHaveBeenCalled();
    expect(screen.getByRole("menuitem", { name: "Exportar meus dados" })).toHaveProperty(
      "disabled",
      false,
    );
  });

  it("names the file by the local day", () => {
    expect(exportFileName(new Date(2026, 0, 5, 23, 59))).toBe("zavo-meus-dados-2026-01-05.zip");
  });
});
