import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { StagedChange } from "../../core/api";
import { AppStoreProvider } from "../../core/store";
import { TERMINAL_WARNING } from "../plan/TerminalSections";
import { followPendingChanges } from "./pending";
import { ReviewPane } from "./ReviewPane";
import { change, storeOn, testCloud, type TestCloud } from "./testCloud";

const stops: (() => void)[] = [];
afterEach(() => {
  cleanup();
  while (stops.length) stops.pop()!();
});

/** The review as the workspace shows it: the pending changes lead the preview. */
async function showReview(cloud: TestCloud) {
  const store = storeOn(cloud);
  await store.getState().refreshStaged();
  stops.push(followPendingChanges(store));
  const view = render(
    <AppStoreProvider store={store}>
      <ReviewPane />
    </AppStoreProvider>,
  );
  return { store, view };
}

const card = () => screen.getByRole("article");
const button = (name: string | RegExp) => screen.getByRole("button", { name });
const maybeButton = (name: string | RegExp) => screen.queryByRole("button", { name });
const shownId = (store: Awaited<ReturnType<typeof showReview>>["store"]) => {
  const preview = store.getState().preview;
  return preview?.kind === "staged" ? `${preview.change.id} ${preview.change.status}` : preview;
};

describe("review card", () => {
  const script = "Get-ChildItem | Remove-Item";
  const cases: {
    name: string;
    change: StagedChange;
    shows: string[];
    hides: string[];
    buttons: string[];
  }[] = [
    {
      name: "a file write: header, path, before and after",
      change: change("c1", {
        scope_path: "C:/w/nota.txt",
        before: "velho",
        after: { texto: "novo" },
      } as Partial<StagedChange>),
      shows: [
        "Escrevendo arquivo",
        " · C:/w/nota.txt",
        'Antes: "velho"',
        'Depois: {\n  "texto": "novo"\n}',
        "aguardando aprovação",
      ],
      hides: ["plano", "terminal · sem undo", "Conteúdo real a ser gravado:"],
      buttons: ["Aprovar", "Rejeitar"],
    },
    {
      name: "a file that cannot keep its encoding says so",
      change: change("c1", {
        before: "Relatório",
        after: "Relatório → 2025",
        detail: {
          params: { path: "C:/w/relatorio.txt" },
          aviso_codificacao: "o arquivo estava em Windows-1252, que não tem →",
        },
      } as Partial<StagedChange>),
      shows: [
        "Atenção: o arquivo estava em Windows-1252, que não tem →.",
        'Antes: "Relatório"',
        'Depois: "Relatório → 2025"',
      ],
      hides: [],
      buttons: ["Aprovar", "Rejeitar"],
    },
    {
      name: "a new file: empty before, after pending",
      change: change("c1"),
      shows: ["Antes: (vazio)", "Depois: (pendente de aprovação)"],
      hides: [],
      buttons: ["Aprovar", "Rejeitar"],
    },
    {
      name: "a plan: badge, plan text and comment, no values",
      change: change("p1", {
        type: "plan",
        tool_name: "propose_plan",
        detail: { plan_text: "1. ler\n2. escrever" },
      }),
      shows: [
        "Propondo um plano",
        "plano",
        "Plano proposto para aprovação:",
        "1. ler\n2. escrever",
      ],
      hides: ["Antes:", "Depois:"],
      buttons: ["Aprovar", "Rejeitar"],
    },
    {
      name: "a plan without text",
      change: change("p1", { type: "plan", tool_name: "propose_plan", detail: { plan_text: " " } }),
      shows: ["(o Zavo não descreveu o plano em texto desta vez)"],
      hides: [],
      buttons: ["Aprovar", "Rejeitar"],
    },
    {
      name: "a terminal confirmation: badge, motive, script and warning, no values",
      change: change("s1", {
        tool_name: "shell_execute",
        detail: { kind: "shell_confirm", motivo: "apaga arquivos", params: { script } },
      }),
      shows: [
        "Executando comando",
        "terminal · sem undo",
        "Pede sua aprovação porque apaga arquivos.",
        "Script proposto para aprovação:",
        script,
        TERMINAL_WARNING,
      ],
      hides: ["Antes:"],
      buttons: ["Aprovar", "Rejeitar"],
    },
    {
      name: "a terminal confirmation without motive",
      change: change("s1", {
        tool_name: "shell_execute",
        detail: { kind: "shell_confirm", motivo: "", params: { script } },
      }),
      shows: [script],
      hides: ["Pede sua aprovação porque"],
      buttons: ["Aprovar", "Rejeitar"],
    },
    {
      name: "the tests the agent wants to run: motive and script, like a terminal command",
      change: change("t1", {
        tool_name: "run_tests",
        detail: {
          kind: "shell_confirm",
          motivo: "rodar os testes executa o código do projeto no seu computador",
          params: { script: "python3 -m unittest 2>&1", path: "C:/w/calc" },
        },
      }),
      shows: [
        "Rodando os testes",
        "terminal · sem undo",
        "Pede sua aprovação porque rodar os testes executa o código do projeto no seu computador.",
        "python3 -m unittest 2>&1",
      ],
      hides: ["Antes:"],
      buttons: ["Aprovar", "Rejeitar"],
    },
    {
      name: "a generated document shows what it will write",
      change: change("d1", {
        tool_name: "docx_generate",
        detail: { params: { content: { title: "Ata", sections: [{ body: "Presentes." }] } } },
      }),
      shows: ["Gerando documento", "Conteúdo real a ser gravado:", "# Ata\n\nPresentes."],
      hides: [],
      buttons: ["Aprovar", "Rejeitar"],
    },
    {
      name: "a filled template shows what changes in its text",
      change: change("f1", {
        tool_name: "docx_fill_template",
        detail: {
          params: { path: "/w/laudo.docx", values: { cliente: "Maria" } },
          alteracoes: [
            { where: "parágrafo 2", before: "Cliente: {{cliente}}", after: "Cliente: Maria" },
            { where: "Dados!B2", before: "", after: "31/03/2024" },
          ],
        },
      }),
      shows: [
        "Preenchendo documento",
        "O que muda no texto:",
        "parágrafo 2: “Cliente: {{cliente}}” → “Cliente: Maria”\nDados!B2: “” → “31/03/2024”",
      ],
      hides: ["Conteúdo real a ser gravado:"],
      buttons: ["Aprovar", "Rejeitar"],
    },
    {
      name: "a photo edit shows its steps and a picture of the copy",
      change: change("e1", {
        tool_name: "photo_edit",
        detail: {
          params: {
            fotos: [
              {
                origem: "fotos/a.jpg",
                copia: "fotos/editadas/a.jpg",
                tamanho_original: "400 × 300",
                tamanho: "200 × 150 px",
                etapas: ["redimensionada para 200 × 150 px"],
                previa_jpeg: "/9j/4AAQ",
              },
            ],
          },
        },
      }),
      shows: ["Editando foto", "Prévia da cópia:"],
      hides: [],
      buttons: ["Aprovar", "Rejeitar"],
    },
    {
      name: "an applied file change can be undone",
      change: change("c1", { status: "applied" }),
      shows: ["aplicado"],
      hides: [],
      buttons: ["Desfazer (undo)"],
    },
    {
      name: "an applied terminal command cannot",
      change: change("s1", { status: "applied", tool_name: "shell_execute" }),
      shows: ["aplicado"],
      hides: [],
      buttons: [],
    },
    {
      name: "nor an applied package install",
      change: change("i1", {
        status: "applied",
        tool_name: "install_packages",
        detail: { kind: "shell_confirm", motivo: "instala", params: { script: "pip install x" } },
      }),
      shows: ["aplicado"],
      hides: [],
      buttons: [],
    },
    {
      name: "an applied batch of photo renames is undone in one step",
      change: change("f1", {
        status: "applied",
        tool_name: "photos_rename",
        before: ["IMG_2.jpg", "IMG_1.jpg"],
        after: ["foto_01.jpg", "foto_02.jpg"],
      }),
      shows: ["Renomeando fotos", "aplicado"],
      hides: [],
      buttons: ["Desfazer (undo)"],
    },
    {
      name: "an applied plan cannot",
      change: change("p1", { status: "applied", type: "plan" }),
      shows: ["aplicado"],
      hides: [],
      buttons: [],
    },
    {
      name: "a rejected change",
      change: change("c1", { status: "rejected" }),
      shows: ["rejeitado"],
      hides: [],
      buttons: [],
    },
    {
      name: "a reverted change",
      change: change("c1", { status: "reverted" }),
      shows: ["desfeito"],
      hides: [],
      buttons: [],
    },
    {
      name: "another status reads as its own word",
      change: change("c1", { status: "failed" }),
      shows: ["failed"],
      hides: [],
      buttons: [],
    },
  ];

  it("a batch of photo edits shows each copy it will write", async () => {
    const staged = change("e2", {
      tool_name: "photo_edit",
      detail: {
        params: {
          fotos: [
            { copia: "r/a.jpg", previa_jpeg: "/9j/4AAQ" },
            { copia: "r/b.jpg", previa_jpeg: "/9j/4BBB" },
          ],
        },
      },
    });
    const { store } = await showReview(testCloud([staged]));
    act(() => store.getState().setPreview({ kind: "staged", change: staged }));
    const imgs = [...card().querySelectorAll("img.review-photo")];
    expect(imgs.map((img) => [img.getAttribute("src"), img.getAttribute("alt")])).toEqual([
      ["data:image/jpeg;base64,/9j/4AAQ", "Prévia de r/a.jpg"],
      ["data:image/jpeg;base64,/9j/4BBB", "Prévia de r/b.jpg"],
    ]);
    expect(card().textContent).toContain("Prévia das cópias:");
  });

  it.each(cases)("$name", async ({ change: staged, shows, hides, buttons }) => {
    const cloud = testCloud([staged]);
    const { store } = await showReview(cloud);
    act(() => store.getState().setPreview({ kind: "staged", change: staged }));
    const texts = [...card().querySelectorAll("*")].map((el) => el.textContent);
    for (const text of shows) expect(texts).toContain(text);
    const all = card().textContent ?? "";
    for (const text of hides) expect(all).not.toContain(text);
    const offered = within(card())
      .queryAllByRole("button")
      .map((b) => b.textContent);
    expect(offered).toEqual(buttons);
  });

  it("shows what the agent wrote as text, never as markup", async () => {
    const hostile = '<img src=x onerror="alert(1)"><script>alert(2)</script>';
    const cloud = testCloud([
      change("p1", { type: "plan", detail: { plan_text: hostile } }),
      change("s1", {
        tool_name: "shell_execute",
        detail: { kind: "shell_confirm", motivo: hostile, params: { script: hostile } },
      }),
    ]);
    const { store } = await showReview(cloud);
    expect(card().textContent).toContain(hostile);
    act(() => store.getState().setPreview({ kind: "staged", change: cloud.staged[1] }));
    expect(card().textContent).toContain(`Pede sua aprovação porque ${hostile}.`);
    expect(card().querySelector("img, script")).toBeNull();
  });
});

describe("decisions on the card", () => {
  it("approving moves to the next pending change, and the last one empties the workspace", async () => {
    const cloud = testCloud([change("c1"), change("c2", { tool_name: "file_edit" })]);
    const { store } = await showReview(cloud);
    expect(shownId(store)).toBe("c1 pending");
    fireEvent.click(button("Aprovar"));
    await waitFor(() => expect(shownId(store)).toBe("c2 pending"));
    expect(card().textContent).toContain("Editando arquivo");
    fireEvent.click(button("Rejeitar"));
    await waitFor(() => expect(store.getState().preview).toBeNull());
    expect(cloud.decisions).toEqual(["approve c1", "reject c2"]);
  });

  it("reads 'Executando…' with both buttons disabled while the change is being decided", async () => {
    const cloud = testCloud([change("c1")]);
    let release = () => {};
    cloud.hold.until = new Promise<void>((resolve) => (release = resolve));
    const { store } = await showReview(cloud);
    fireEvent.click(button("Aprovar"));
    const running = await screen.findByRole("button", { name: "Executando…" });
    expect(running.hasAttribute("disabled")).toBe(true);
    expect(running.querySelector(".spinner-ring")).not.toBeNull();
    expect(button("Rejeitar").hasAttribute("disabled")).toBe(true);
    await act(async () => release());
    await waitFor(() => expect(store.getState().preview).toBeNull());
  });

  const ALREADY_APPLIED =
    "Esta alteração já tinha sido aplicada por outra aprovação — use Desfazer se quiser revertê-la.";
  it.each([
    {
      name: "rejecting a change that another approval applied",
      button: "Rejeitar",
      elsewhere: "applied",
      failing: null,
      alert: ALREADY_APPLIED,
      after: "c1 applied",
    },
    {
      name: "approving a change that another path rejected",
      button: "Aprovar",
      elsewhere: "rejected",
      failing: null,
      alert: "Esta alteração já tinha sido resolvida por outro caminho (situação: rejected).",
      after: "c1 rejected",
    },
    {
      name: "approving a change that another window approved",
      button: "Aprovar",
      elsewhere: "applied",
      failing: null,
      alert: null,
      after: null,
    },
    {
      name: "an approval that failed to apply and was recorded so",
      button: "Aprovar",
      elsewhere: null,
      failing: "Não foi possível aplicar a alteração: falha ao aplicar — arquivo aberto.",
      alert: null,
      after: null,
    },
    {
      name: "an approval that failed while the change stays pending",
      button: "Aprovar",
      elsewhere: null,
      failing: "serviço ocupado",
      alert: "serviço ocupado",
      after: "c1 pending",
    },
  ])("$name", async ({ button: name, elsewhere, failing, alert, after }) => {
    const cloud = testCloud([change("c1")]);
    if (failing) cloud.failing.set("c1", failing);
    const { store } = await showReview(cloud);
    if (elsewhere) cloud.staged[0].status = elsewhere;
    fireEvent.click(button(name));
    await waitFor(() => expect(store.getState().resolvingChangeId).toBeNull());
    await act(async () => {});
    expect(shownId(store)).toBe(after);
    expect(store.getState().error).toBe(alert);
    if (alert) expect(within(card()).getByRole("alert").textContent).toBe(alert);
  });

  it("a conflict on one change moves on to the next pending one, the message in the conversation", async () => {
    const cloud = testCloud([change("c1"), change("c2")]);
    const { store } = await showReview(cloud);
    cloud.staged[0].status = "applied";
    fireEvent.click(button("Rejeitar"));
    await waitFor(() => expect(store.getState().error).toBe(ALREADY_APPLIED));
    expect(shownId(store)).toBe("c2 pending");
    expect(within(card()).queryByRole("alert")).toBeNull();
  });

  it("keeps a card's error to its change and clears it on the next decision", async () => {
    const cloud = testCloud([change("c1"), change("c2")]);
    cloud.failing.set("c1", "falhou");
    const { store } = await showReview(cloud);
    fireEvent.click(button("Aprovar"));
    await within(card()).findByRole("alert");
    act(() => store.getState().setPreview({ kind: "staged", change: cloud.staged[1] }));
    expect(within(card()).queryByRole("alert")).toBeNull();
    act(() => store.getState().setPreview({ kind: "staged", change: cloud.staged[0] }));
    expect(within(card()).getByRole("alert").textContent).toBe("falhou");
    fireEvent.click(button("Rejeitar"));
    expect(within(card()).queryByRole("alert")).toBeNull();
    await waitFor(() => expect(shownId(store)).toBe("c2 pending"));
  });

  it.each([
    ["Aprovar", "", "approveChange", undefined],
    ["Aprovar", "   \n ", "approveChange", undefined],
    ["Aprovar", "  só a pasta A  ", "approveChange", "só a pasta A"],
    ["Rejeitar", " faça em duas etapas ", "rejectChange", "faça em duas etapas"],
  ] as const)("a plan %s with comment %j sends %s(%j)", async (name, comment, op, sent) => {
    const cloud = testCloud([change("p1", { type: "plan", detail: { plan_text: "x" } })]);
    await showReview(cloud);
    const field = screen.getByRole("textbox", { name: "Comentário (opcional)" });
    expect(field.getAttribute("placeholder")).toBe(
      "Complemente ou ajuste o plano antes de decidir — vai junto com sua aprovação/rejeição…",
    );
    fireEvent.change(field, { target: { value: comment } });
    fireEvent.click(button(name));
    await waitFor(() => expect(cloud.api[op]).toHaveBeenCalled());
    expect(cloud.api[op].mock.calls[0]).toEqual(["p1", sent]);
  });

  it("starts the comment empty for the next plan and sends nothing for a file change", async () => {
    const cloud = testCloud([
      change("p1", { type: "plan" }),
      change("p2", { type: "plan" }),
      change("c3"),
    ]);
    await showReview(cloud);
    fireEvent.change(screen.getByRole("textbox"), { target: { value: "ok" } });
    fireEvent.click(button("Aprovar"));
    await waitFor(() => expect(cloud.decisions).toEqual(["approve p1"]));
    await waitFor(() => expect(screen.getByRole("textbox")).toHaveProperty("value", ""));
    fireEvent.click(button("Aprovar"));
    await waitFor(() => expect(screen.queryByRole("textbox")).toBeNull());
    fireEvent.click(button("Aprovar"));
    await waitFor(() => expect(cloud.decisions).toHaveLength(3));
    expect(cloud.api.approveChange.mock.calls.map((c) => c[1])).toEqual([
      "ok",
      undefined,
      undefined,
    ]);
  });

  it("undoes an applied change", async () => {
    const cloud = testCloud([change("c1", { status: "applied" })]);
    const { store } = await showReview(cloud);
    act(() => store.getState().setPreview({ kind: "staged", change: cloud.staged[0] }));
    fireEvent.click(button("Desfazer (undo)"));
    await waitFor(() => expect(cloud.decisions).toEqual(["revert c1"]));
    await waitFor(() => expect(store.getState().preview).toBeNull());
  });
});

describe("batch bar", () => {
  const errorBox = () => screen.queryByRole("alert");

  it.each([
    {
      name: "three of the shown kind in its task",
      staged: [
        change("c1"),
        change("c2"),
        change("c3"),
        change("c4", { tool_name: "file_edit" }),
        change("c5", { task_id: "t2" }),
      ],
      label: "Aprovar 3× 'Escrevendo arquivo' desta tarefa",
    },
    {
      name: "only the shown one",
      staged: [change("c1"), change("c2", { task_id: "t2" })],
      label: null,
    },
    {
      name: "a change without a task",
      staged: [change("c1", { task_id: null }), change("c2", { task_id: null })],
      label: null,
    },
  ])("same-kind approval: $name", async ({ staged, label }) => {
    await showReview(testCloud(staged));
    const sameKind = maybeButton(/desta tarefa$/);
    expect(sameKind?.textContent ?? null).toBe(label);
    if (sameKind) expect(sameKind.title).toBe("Só os pendentes deste tipo, nesta tarefa");
    expect(button(`Aprovar tudo (${staged.length})`)).toBeTruthy();
  });

  it("same-kind approval asks the service once and lists what it could not approve", async () => {
    const cloud = testCloud([change("c1"), change("c2"), change("c3"), change("c4")]);
    cloud.failing.set("c2", "arquivo travado");
    cloud.failing.set("c4", "sem espaço");
    const { store } = await showReview(cloud);
    fireEvent.click(button(/desta tarefa$/));
    await waitFor(() => expect(errorBox()).not.toBeNull());
    expect(cloud.api.approveStagedBatch.mock.calls).toEqual([["t1", { tool_name: "file_write" }]]);
    expect(errorBox()?.textContent).toBe(
      "2 item(ns) não puderam ser aprovados:\narquivo travado\nsem espaço",
    );
    expect(shownId(store)).toBe("c2 pending");
    fireEvent.click(button("Dispensar"));
    expect(errorBox()).toBeNull();
  });

  it("same-kind approval shows a failed call in the box and clears the workspace on success", async () => {
    const cloud = testCloud([change("c1"), change("c2")]);
    cloud.api.approveStagedBatch.mockRejectedValueOnce(new Error("serviço fora do ar"));
    const { store } = await showReview(cloud);
    fireEvent.click(button(/desta tarefa$/));
    await waitFor(() => expect(errorBox()?.textContent).toBe("serviço fora do ar"));
    fireEvent.click(button(/desta tarefa$/));
    await waitFor(() => expect(store.getState().preview).toBeNull());
    expect(cloud.staged.map((c) => c.status)).toEqual(["applied", "applied"]);
  });

  it("'Aprovar tudo' runs in passes, retries a failure after a pass that approved something, and lists it", async () => {
    const cloud = testCloud([change("c1"), change("c2")]);
    cloud.failing.set("c2", "disco cheio");
    cloud.stagesAfter.set("c1", [change("c3", { tool_name: "file_edit" })]);
    cloud.stagesAfter.set("c3", [change("c4")]);
    let release = () => {};
    cloud.hold.until = new Promise<void>((resolve) => (release = resolve));
    const { store } = await showReview(cloud);
    fireEvent.click(button("Aprovar tudo (2)"));
    for (const name of ["Aprovar tudo (2)", "Cancelar tudo"]) {
      expect(button(name).hasAttribute("disabled")).toBe(true);
      expect(button(name).querySelector(".spinner-ring")).not.toBeNull();
    }
    await act(async () => release());
    await waitFor(() => expect(errorBox()).not.toBeNull());
    // pass 1: c1, c2; pass 2: c3 (staged by c1); pass 3: c2 again and c4 (staged by c3)
    expect(cloud.decisions).toEqual([
      "approve c1",
      "approve c2",
      "approve c3",
      "approve c2",
      "approve c4",
    ]);
    expect(errorBox()?.textContent).toBe(
      "1 item(ns) não puderam ser aprovados:\nEscrevendo arquivo: disco cheio",
    );
    expect(shownId(store)).toBe("c2 pending");
  });

  it("'Aprovar tudo' ends when two changes that keep failing are all that is left", async () => {
    const cloud = testCloud([change("a"), change("x")]);
    cloud.failing.set("x", "erro x");
    cloud.failing.set("y", "erro y");
    cloud.stagesAfter.set("a", [change("y", { tool_name: "file_move" })]);
    await showReview(cloud);
    fireEvent.click(button("Aprovar tudo (2)"));
    await waitFor(() => expect(errorBox()).not.toBeNull());
    expect(cloud.decisions).toEqual(["approve a", "approve x", "approve y"]);
    expect(errorBox()?.textContent).toBe(
      "2 item(ns) não puderam ser aprovados:\nEscrevendo arquivo: erro x\nMovendo arquivo: erro y",
    );
  });

  it("'Aprovar tudo' without failures leaves the workspace empty", async () => {
    const cloud = testCloud([change("c1"), change("c2")]);
    cloud.stagesAfter.set("c2", [change("c3")]);
    const { store } = await showReview(cloud);
    fireEvent.click(button("Aprovar tudo (2)"));
    await waitFor(() => expect(cloud.decisions).toHaveLength(3));
    await waitFor(() => expect(store.getState().preview).toBeNull());
    expect(errorBox()).toBeNull();
  });

  it("'Cancelar tudo' rejects each pending change once; a new batch clears the box", async () => {
    const cloud = testCloud([
      change("c1"),
      change("c2", { tool_name: "file_delete" }),
      change("c3"),
    ]);
    const { store } = await showReview(cloud);
    cloud.staged[1].status = "applied"; // approved in another window meanwhile
    fireEvent.click(button("Cancelar tudo"));
    await waitFor(() => expect(errorBox()).not.toBeNull());
    expect(cloud.decisions).toEqual(["reject c1", "reject c2", "reject c3"]);
    expect(errorBox()?.textContent).toBe(
      "1 item(ns) não puderam ser rejeitados:\nApagando arquivo: Esta alteração já tinha sido aplicada por outra aprovação — use Desfazer se quiser revertê-la.",
    );
    // the applied one is no longer pending: the batch bar leaves with the last pending change
    expect(screen.queryByRole("group", { name: "Decidir em lote" })).toBeNull();
    store.setState({ staged: [...store.getState().staged, change("c9")] });
    await waitFor(() => expect(shownId(store)).toBe("c9 pending"));
    cloud.staged.push(change("c9"));
    fireEvent.click(button("Cancelar tudo"));
    expect(errorBox()).toBeNull();
    await waitFor(() => expect(store.getState().preview).toBeNull());
  });
});
