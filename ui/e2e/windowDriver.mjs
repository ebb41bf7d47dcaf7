// The user of the desktop-window test, as a script that runs inside the
// window's page (the desktop test program injects it after every page load
// and polls its `step`). It plays the main task path through the page's own
// controls and asks for a screenshot at each main moment. Progress is kept
// in session storage, so a reload does not start it over.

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
  const button = (name) =>
    [...document.querySelectorAll("button")].find(
      (b) => b.textContent.trim() === name && !b.disabled && b.getClientRects().length > 0,
    );

  // what a keyboard does to a React-controlled text box
  function type(box, text) {
    const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set;
    box.focus();
    setter.call(box, text);
    box.dispatchEvent(new Event("input", { bubbles: true }));
  }
  function pressEnter(box) {
    const key = { key: "Enter", code: "Enter", keyCode: 13, bubbles: true, cancelable: true };
    box.dispatchEvent(new KeyboardEvent("keydown", key));
    box.dispatchEvent(new KeyboardEvent("keyup", key));
  }

  const steps = [
    {
      what: "signed in from an earlier session",
      ready: () => state() === "signed-out" || state() === "workbench",
      act: () => {
        if (state() === "workbench") return;
        localStorage.setItem("zavo:token", config.token);
        location.reload();
      },
    },
    {
      what: "the workbench on the work folder",
      ready: () => state() === "workbench" && has(`Pronto para trabalhar em ${config.folderName}`),
      shot: "folder",
    },
    {
      what: "the worker linked and holding the work folder",
      ready: async () => {
        const channel = await fetch(`${config.worker}/canal/estado`).then(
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
