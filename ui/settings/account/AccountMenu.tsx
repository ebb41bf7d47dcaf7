// The account button at the foot of the activity bar and its pop-up:
// identity, password set/change, a copy of the account's data, closing the
// account, sign-out.
// Closing the pop-up by a click outside or Escape keeps the open sub-form;
// closing it with its own button starts over.

import { useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import type { User } from "../../core/api";
import { useAppStore } from "../../core/store";
import { errorText, onEnter } from "./errors";
import { initialsOf, shownName } from "./initials";
import { exportFileName, saveDownload } from "./saveDownload";

type SubForm = "none" | "password" | "close";

/** The account record as the menu reads it; older services may omit the flags. */
type AccountUser = User & { display_name?: string | null; has_google?: boolean };

export function passwordProblem(
  next: string,
  confirm: string,
  current: string,
  hasPassword: boolean,
): string | null {
  if (next !== confirm) return "As duas senhas novas não são iguais.";
  if (next.length < 8) return "A nova senha precisa de pelo menos 8 caracteres.";
  if (hasPassword && current === "") return "Informe a senha atual.";
  return null;
}

export function formatGigabytes(gb: number): string {
  return gb.toLocaleString("pt-BR", { minimumFractionDigits: 1, maximumFractionDigits: 1 });
}

const EMPTY = {
  form: "none" as SubForm,
  current: "",
  next: "",
  confirm: "",
  typedEmail: "",
  closePassword: "",
  wipeAssistant: false,
  assistantGb: null as number | null,
  error: null as string | null,
  success: null as string | null,
};

export function AccountMenu() {
  const user = useAppStore((s) => s.user) as AccountUser | null;
  const setUser = useAppStore((s) => s.setUser);
  const logout = useAppStore((s) => s.logout);
  const assistantSetupStatus = useAppStore((s) => s.assistantSetupStatus);
  const changePassword = useAppStore((s) => s.changePassword);
  const deleteAccount = useAppStore((s) => s.deleteAccount);
  const exportMyData = useAppStore((s) => s.exportMyData);
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [state, setState] = useState(EMPTY);
  const wrapper = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const update = (changes: Partial<typeof EMPTY>) => setState((s) => ({ ...s, ...changes }));

  useEffect(() => {
    if (!open) return;
    const onPress = (e: MouseEvent) => {
      if (!wrapper.current?.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      // the keyboard goes back to the button that opened the pop-up
      if (wrapper.current?.contains(document.activeElement)) button.current?.focus();
      setOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  // an opened menu takes the keyboard on its first item
  useEffect(() => {
    if (open && state.form === "none") {
      menu.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
    }
  }, [open, state.form]);

  if (!user) return null;
  const hasPassword = user.has_password === true;

  const toggle = () => {
    if (open) setState(EMPTY);
    setOpen(!open);
  };

  // up and down move between the items, as in any menu
  const moveWithArrows = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    const items = [...(menu.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? [])];
    const index = items.indexOf(document.activeElement as HTMLElement);
    const step = { ArrowDown: 1, ArrowUp: -1 }[event.key];
    if (step === undefined || items.length === 0) return;
    event.preventDefault();
    items[(index + step + items.length) % items.length].focus();
  };

  const openPasswordForm = () => update({ form: "password", success: null });

  const openCloseZone = () => {
    update({ form: "close", error: null, success: null, assistantGb: null });
    assistantSetupStatus().then(
      (answer) => {
        const gb = Number(answer.tamanho_local_gb);
        update({ assistantGb: Number.isFinite(gb) ? gb : null });
      },
      () => update({ assistantGb: null }),
    );
  };

  const savePassword = async () => {
    const problem = passwordProblem(state.next, state.confirm, state.current, hasPassword);
    if (problem) return update({ error: problem });
    setBusy(true);
    update({ error: null });
    try {
      const record = await changePassword(hasPassword ? state.current : null, state.next);
      setUser(record);
      update({ form: "none", current: "", next: "", confirm: "", success: "Senha atualizada." });
    } catch (err) {
      update({ error: errorText(err) });
    } finally {
      setBusy(false);
    }
  };

  const exportData = async () => {
    setBusy(true);
    update({ error: null, success: null });
    try {
      saveDownload(await exportMyData(), exportFileName(new Date()));
      update({ success: "Seus dados foram baixados (um arquivo ZIP)." });
    } catch (err) {
      update({ error: errorText(err) });
    } finally {
      setBusy(false);
    }
  };

  const canClose = !busy && state.typedEmail.trim().toLowerCase() === user.email.toLowerCase();
  const closeAccount = async () => {
    setBusy(true);
    update({ error: null });
    try {
      await deleteAccount(
        state.typedEmail.trim(),
        hasPassword ? state.closePassword : null,
        state.wipeAssistant,
      );
    } catch (err) {
      update({ error: errorText(err) });
      setBusy(false);
      return;
    }
    await logout();
  };

  return (
    <div className="account-menu" ref={wrapper}>
      <button
        ref={button}
        type="button"
        className="activity-button"
        title={`Conta — ${user.email}`}
        aria-label="Conta"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={toggle}
      >
        <i className="codicon codicon-account" aria-hidden="true" />
      </button>
      {open && (
        <div className="account-menu-popup">
          <div className="account-menu-header">
            <div className="account-avatar" aria-hidden="true">
              {initialsOf(user.display_name, user.email)}
            </div>
            <div className="account-menu-identity">
              <div className="account-menu-name">{shownName(user.display_name, user.email)}</div>
              <div className="account-menu-email">{user.email}</div>
              <div className="account-menu-badges">
                {hasPassword && <span className="badge">senha</span>}
                {user.has_google && <span className="badge">Google</span>}
              </div>
            </div>
          </div>
          <div className="account-menu-divider" role="separator" />

          {state.form === "none" && (
            <div role="menu" aria-label="Conta" ref={menu} onKeyDown={moveWithArrows}>
              <button
                type="button"
                role="menuitem"
                className="account-menu-item danger"
                onClick={openCloseZone}
              >
                <i className="codicon codicon-trash" aria-hidden="true" /> Encerrar conta
              </button>
              <div className="account-menu-divider-danger" role="separator" />
              <button
                type="button"
                role="menuitem"
                className="account-menu-item"
                onClick={openPasswordForm}
              >
                <i className="codicon codicon-key" aria-hidden="true" />{" "}
                {hasPassword ? "Trocar senha" : "Definir uma senha"}
              </button>
              <button
                type="button"
                role="menuitem"
                className="account-menu-item"
                disabled={busy}
                onClick={() => void exportData()}
              >
                <i className="codicon codicon-cloud-download" aria-hidden="true" />{" "}
                {busy ? "Preparando…" : "Exportar meus dados"}
              </button>
              <button
                type="button"
                role="menuitem"
                className="account-menu-item"
                onClick={() => void logout()}
              >
                <i className="codicon codicon-sign-out" aria-hidden="true" /> Sair da conta
              </button>
            </div>
          )}

          {state.form === "password" && (
            <div
              className="account-menu-form"
              role="group"
              aria-label={hasPassword ? "Trocar senha" : "Definir uma senha"}
            >
              {hasPassword && (
                <input
                  className="chat-input"
                  type="password"
                  placeholder="Senha atual"
                  aria-label="Senha atual"
                  autoComplete="current-password"
                  autoFocus
                  value={state.current}
                  onChange={(e) => update({ current: e.target.value })}
                />
              )}
              <input
                className="chat-input"
                type="password"
                placeholder="Nova senha (mín. 8 caracteres)"
                aria-label="Nova senha (mín. 8 caracteres)"
                autoComplete="new-password"
                autoFocus={!hasPassword}
                value={state.next}
                onChange={(e) => update({ next: e.target.value })}
              />
              <input
                className="chat-input"
                type="password"
                placeholder="Confirmar nova senha"
                aria-label="Confirmar nova senha"
                autoComplete="new-password"
                value={state.confirm}
                onChange={(e) => update({ confirm: e.target.value })}
                onKeyDown={onEnter(!busy, () => void savePassword())}
              />
              <div className="account-menu-form-actions">
                <button
                  type="button"
                  className="btn"
                  disabled={busy}
                  onClick={() => void savePassword()}
                >
                  {busy ? "Salvando…" : "Salvar"}
                </button>
                <button
                  type="button"
                  className="btn secondary"
                  disabled={busy}
                  onClick={() => update({ form: "none", error: null })}
                >
                  Cancelar
                </button>
              </div>
            </div>
          )}

          {state.form === "close" && (
            <div className="account-menu-danger-zone" role="group" aria-label="Encerrar conta">
              <p className="aviso">
                <strong>Isto apaga tudo e não tem como desfazer.</strong>
              </p>
              <ul className="aviso">
                <li>todas as suas tarefas e seus históricos</li>
                <li>seus perfis de modelo e as chaves de API salvas</li>
                <li>seus procedimentos e configurações</li>
              </ul>
              {state.assistantGb !== null && state.assistantGb > 0 && (
                <label className="account-menu-checkbox">
                  <input
                    type="checkbox"
                    checked={state.wipeAssistant}
                    onChange={(e) => update({ wipeAssistant: e.target.checked })}
                  />
                  {`Também apagar o assistente local baixado nesta máquina (${formatGigabytes(
                    state.assistantGb,
                  )}\u00a0GB)`}
                </label>
              )}
              <p>
                Para confirmar, digite <strong>{user.email}</strong>:
              </p>
              <div className="account-menu-form">
                <input
                  className="chat-input"
                  type="email"
                  placeholder="seu e-mail"
                  aria-label="seu e-mail"
                  autoFocus
                  value={state.typedEmail}
                  onChange={(e) => update({ typedEmail: e.target.value })}
                />
                {hasPassword && (
                  <input
                    className="chat-input"
                    type="password"
                    placeholder="sua senha"
                    aria-label="sua senha"
                    autoComplete="current-password"
                    value={state.closePassword}
                    onChange={(e) => update({ closePassword: e.target.value })}
                    onKeyDown={onEnter(canClose, () => void closeAccount())}
                  />
                )}
                <div className="account-menu-form-actions">
                  <button
                    type="button"
                    className="btn destrutivo"
                    disabled={!canClose}
                    onClick={() => void closeAccount()}
                  >
                    {busy ? "Encerrando…" : "Encerrar conta"}
                  </button>
                  <button
                    type="button"
                    className="btn secondary"
                    disabled={busy}
                    onClick={() =>
                      update({ form: "none", typedEmail: "", closePassword: "", error: null })
                    }
                  >
                    Cancelar
                  </button>
                </div>
              </div>
            </div>
          )}

          {state.error && (
            <div className="account-menu-feedback error" role="alert">
              {state.error}
            </div>
          )}
          {state.success && (
            <div className="account-menu-feedback" role="status">
              {state.success}
            </div>
          )}
        </div>
      )}
    </div>
  );
}
