// The user of the update test, run inside the window's page by the desktop
// test program. The harness puts the role first: "update" (take the offered
// update), "new-version" (the program the installer started: report the
// version), "refused" (an update whose signature fails) or "bounded" (an
// update the download refuses; the harness also puts the expected error
// and the offered version first), which reports how long the error took.
(() => {
  const role = window.__zavoUpdateRole;
  const expected = window.__zavoExpectedError;
  const offered = window.__zavoOfferedVersion;
  let clickedAt = 0;
  let shownAfter = 0;
  const pageText = () => document.body.textContent.replace(/\s+/g, " ");
  const dialog = () => document.querySelector('[role="dialog"][aria-label="Atualização do Zavo"]');
  const button = (name) =>
    [...document.querySelectorAll("button")].find(
      (b) => b.textContent.trim() === name && !b.disabled,
    );
  const version = () => window.__ZAVO_HOST__.invoke("plugin:app|version");

  const steps = {
    update: [
      { what: "running 1.0.2", ready: async () => (await version()) === "1.0.2" },
      {
        what: "the newer version offered",
        ready: () => dialog() && pageText().includes("Nova versão do Zavo: 1.0.3"),
        shot: "update-asking",
      },
      {
        what: "'Atualizar agora' clicked",
        ready: () => button("Atualizar agora"),
        act: () => button("Atualizar agora").click(),
      },
      {
        what: "the download's percentage shown",
        // a figure between the first and the last piece: mid-download
        ready: () => /Baixando a atualização… [1-9]\d?% Não feche o Zavo\./.test(pageText()),
        shot: "update-downloading",
      },
      // "Instalando…" lasts only until the installer ends this program, so
      // nothing more is awaited here.
      { what: "handed over", ready: () => false },
    ],
    "new-version": [
      {
        what: "version " + "1.0.3",
        ready: async () => (await version()) === "1.0.3",
        shot: "update-new-version",
      },
    ],
    refused: [
      {
        what: "the forged update offered",
        ready: () => dialog() && pageText().includes("Nova versão do Zavo: 1.0.4"),
      },
      {
        what: "'Atualizar agora' clicked",
        ready: () => button("Atualizar agora"),
        act: () => button("Atualizar agora").click(),
      },
      {
        what: "the refusal shown",
        ready: () =>
          pageText().includes(
            "Não foi possível atualizar agora: assinatura da atualização inválida",
          ),
        shot: "update-refused",
      },
      {
        what: "closed the prompt",
        ready: () => button("Fechar"),
        act: () => button("Fechar").click(),
      },
      { what: "the prompt gone", ready: () => !dialog() },
    ],
    bounded: [
      {
        what: "the update offered",
        ready: () => dialog() && pageText().includes("Nova versão do Zavo: " + offered),
      },
      {
        what: "'Atualizar agora' clicked",
        ready: () => button("Atualizar agora"),
        act: () => {
          clickedAt = performance.now();
          button("Atualizar agora").click();
        },
      },
      {
        get what() {
          return `the error shown after ${Math.round(shownAfter)} ms`;
        },
        ready: () => {
          if (!pageText().includes("Não foi possível atualizar agora: " + expected)) return false;
          shownAfter = performance.now() - clickedAt;
          return true;
        },
        shot: window.__zavoShot,
      },
      {
        what: "closed the prompt",
        ready: () => button("Fechar"),
        act: () => button("Fechar").click(),
      },
      { what: "the prompt gone", ready: () => !dialog() },
    ],
  }[role];

  let index = 0;
  let photographed = -1;
  window.__zavoDriver = {
    async step() {
      if (!steps) return `fail:unknown role ${role}`;
      const step = steps[index];
      if (!step) return "done";
      if (photographed !== index && !(await step.ready())) return "wait";
      if (step.shot && photographed !== index) {
        photographed = index;
        return `shot:${step.shot}`;
      }
      index++;
      step.act?.();
      return `step:${step.what}`;
    },
  };
})();
