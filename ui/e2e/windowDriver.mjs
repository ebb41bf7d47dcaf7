// The user of the desktop-window test, as a script that runs inside the
// window's page (the desktop test program injects it after every page load
// and polls its `step`). It plays a new user's path through the page's own
// controls — sign-up, a model profile added, tested and activated from the
// gear, then a task — and asks for a screenshot at each main moment. Progress
// is kept in session storage, so a reload does not start it over.

/** The driver script for the desktop test program, with its settings. */
export function driverScript(config) {
  return `(${installDriver.toString()})(${JSON.stringify(config)});`;
}

// Runs in the page: no imports, nothing from the enclosing module.
function installDriver(config) {
  const PROGRESS = "zavo-e2e:step";
  const SHOT_TAKEN = "zavo-e2e:shot";
  // the text as the page holds it: layout may drop blanks between flex items
  const pageText = () => document.body.textContent.replace(/\s+/g, " ");
  const has = (text) => pageText().includes(text);
  const state = () => document.querySelector(".root-view")?.getAttribute("data-state");
  const composer = () => document.querySelector(`textarea[placeholder="${config.placeholder}"]`);
  // a push button, not a tab that reads the same ("Criar conta")
  const button = (name) =>
    [...document.querySelectorAll('button:not([role="tab"])')].find(
      (b) => b.textContent.trim() === name && !b.disabled && b.getClientRects().length > 0,
    );

  const visible = (el) => el && el.getClientRects().length > 0;
  /** A form control by its accessible name: its aria-label or its label's text. */
  const field = (name) => {
    const labelled = [...document.querySelectorAll(`[aria-label="${name}"]`)].find(visible);
    if (labelled) return labelled;
    // the name is the label's own text or its name span's
    const label = [...document.querySelectorAll("label")].find(
      (l) => visible(l) && (l.querySelector(".campo-nome") ?? l).textContent.trim() === name,
    );
    return label?.control ?? null;
  };
  const tab = (name) =>
    [...document.querySelectorAll('[role="tab"]')].find((t) => t.textContent.trim() === name);

  // what a keyboard does to a React-controlled text box
  function type(box, text) {
    const proto = box instanceof HTMLTextAreaElement ? HTMLTextAreaElement : HTMLInputElement;
    const setter = Object.getOwnPropertyDescriptor(proto.prototype, "value").set;
    box.focus();
    setter.call(box, text);
    box.dispatchEvent(new Event("input", { bubbles: true }));
  }
  function pressEnter(box) {
    const key = { key: "Enter", code: "Enter", keyCode: 13, bubbles: true, cancelable: true };
    box.dispatchEvent(new KeyboardEvent("keydown", key));
    box.dispatchEvent(new KeyboardEvent("keyup", key));
  }

  const { account, profile } = config;
  const steps = [
    {
      what: "the sign-up tab",
      ready: () => state() === "signed-out" && tab("Criar conta"),
      act: () => tab("Criar conta").click(),
    },
    {
      what: "the sign-up form filled",
      ready: () => field("Confirmar senha") && document.querySelector('input[type="checkbox"]'),
      act: () => {
        type(field("Nome completo ou razão social"), account.name);
        type(field("CPF ou CNPJ"), account.documento);
        type(field("Email"), account.email);
        type(field("Senha (mínimo 8 caracteres)"), account.password);
        type(field("Confirmar senha"), account.password);
        document.querySelector('input[type="checkbox"]').click();
      },
    },
    {
      what: "the account created",
      ready: () => button("Criar conta"),
      act: () => button("Criar conta").click(),
    },
    {
      what: "the settings opened from the gear",
      ready: () =>
        state() === "workbench" && document.querySelector('[aria-label="Alternar Configurações"]'),
      act: () => document.querySelector('[aria-label="Alternar Configurações"]').click(),
    },
    {
      what: "the profile form filled",
      ready: () => has("Nenhum perfil de modelo configurado ainda.") && field("URL do endpoint"),
      act: () => {
        type(field("Nome do perfil"), profile.label);
        type(field("URL do endpoint"), profile.url);
        type(field("Modelo"), profile.model);
        type(field("Chave de API"), profile.key);
      },
    },
    {
      what: "the connection tested",
      ready: () => button("Testar conexão"),
      act: () => button("Testar conexão").click(),
    },
    {
      what: "the profile added once the model answered",
      ready: () => has('respondeu: "ok"') && button("Adicionar"),
      shot: "profile-tested",
      act: () => button("Adicionar").click(),
    },
    {
      what: "the new profile activated",
      ready: () => button("Ativar este perfil"),
      act: () => button("Ativar este perfil").click(),
    },
    {
      what: "the profile in use",
      ready: () => has(profile.label) && !button("Ativar este perfil"),
    },
    {
      // the native folder picker is not driven: the test sets the folder
      // through the service, and a reload shows it as chosen in an earlier session
      what: "the work folder chosen",
      ready: async () => {
        const token = localStorage.getItem("zavo:token");
        const scope = await fetch(`${config.cloud}/api/scope`, {
          headers: { Authorization: `Bearer ${token}` },
        }).then(
          (r) => r.json(),
          () => ({}),
        );
        return scope?.root_path === config.folder;
      },
      act: () => location.reload(),
    },
    {
      what: "the workbench on the work folder",
      ready: () => state() === "workbench" && has(`Pronto para trabalhar em ${config.folderName}`),
      shot: "folder",
    },
    {
      what: "the worker linked and holding the work folder",
      ready: async () => {
        // the page's own way to the secret: the host's bridge
        const secret = await window.__ZAVO_HOST__.invoke("plugin:worker|token");
        const channel = await fetch(`${config.worker}/canal/estado`, {
          headers: { Authorization: `Bearer ${secret}` },
        }).then(
          (r) => r.json(),
          () => ({}),
        );
        return channel.conectado === true && (channel.pastas ?? []).includes(config.folder);
      },
    },
    {
      what: "the explorer showing the work folder's entries once the worker holds it",
      ready: () =>
        [...document.querySelectorAll("[data-path]")].some(
          (row) => row.dataset.path === config.treeEntry,
        ),
    },
    {
      what: "the task sent from the composer",
      ready: () => composer() && !composer().disabled,
      act: () => {
        type(composer(), config.request);
        pressEnter(composer());
      },
    },
    {
      what: "the answer streaming",
      ready: () => has(config.streamed) && !has(config.notYetStreamed),
      shot: "streaming",
    },
    {
      what: "the tool calls grouped",
      ready: () => config.toolRows.every(has),
      shot: "tool-rows",
    },
    {
      what: "the write approved on the review card",
      ready: () => has(config.reviewTab) && button("Aprovar"),
      shot: "review",
      act: () => button("Aprovar").click(),
    },
    {
      what: "the task done, its turns and summary loaded",
      ready: () => has("Tarefa concluída") && has(config.summary),
      shot: "done",
    },
  ];

  window.__zavoDriver = {
    async step() {
      const index = Number(sessionStorage.getItem(PROGRESS) ?? "0");
      const step = steps[index];
      if (!step) return "done";
      // once photographed, the moment counts as seen: the page may move on meanwhile
      const photographed = sessionStorage.getItem(SHOT_TAKEN) === String(index);
      if (!photographed && !(await step.ready())) return "wait";
      if (step.shot && !photographed) {
        sessionStorage.setItem(SHOT_TAKEN, String(index));
        return `shot:${step.shot}`;
      }
      sessionStorage.setItem(PROGRESS, String(index + 1));
      step.act?.();
      return `step:${step.what}`;
    },
  };
}
