// The task flow end to end in real Chromium: the real cloud service runs the
// agent engine on a scripted model, the real local worker is linked through
// the channel and holds the work folder, and the test drives the app as a
// user: it sends tasks, follows them live, answers, approves, rejects, undoes,
// pauses, interrupts, audits and reviews a protected text, and checks the
// result on disk and in what the model was told. Screenshots of the main
// moments go to ZAVO_E2E_SHOTS (default: a new temporary folder).
// Run after building zavo-cloud and zavo-worker: node ui/e2e/tasks.mjs
// (ZAVO_CLOUD_BIN and ZAVO_WORKER_BIN point at other builds; --pending also
// runs the scenarios listed in PENDING.)
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { call } from "./scriptedModel.mjs";
import { check, repoDir, until } from "./support.mjs";
import { appAddress, chooseWorkFolder, runScenarios, startTaskBench } from "./taskSupport.mjs";
import { forTask, isAudit, lastToolResult, taskPage, userTexts } from "./tasksPage.mjs";

// Scenarios named here run only with --pending and never count towards the
// result: a scenario whose view is known to fail stays in the suite without
// failing the run.
const PENDING = new Set([]);

const ORIGINAL_CONTRACT = Buffer.from(
  "Cláusula 1: prazo de 30 dias.\r\nAssinado: São Paulo\r\n",
  "latin1",
);

// 30 bytes of Windows-1252 text with CRLF line endings
const LATIN1_BUDGET = Buffer.from("Orçamento: R$ 300\r\né à vista\r\n", "latin1");

const FILES = {
  "vendas/jan.csv": "mes;total\njan;10\n",
  "vendas/fev.csv": "mes;total\nfev;20\n",
  "rascunho.txt": "rascunho que deve ficar\n",
  "contrato.txt": ORIGINAL_CONTRACT,
  "orcamento.txt": LATIN1_BUDGET,
  "notas.md": "# Notas\n\n- item\n",
  "ficha.txt": "Paciente: João Souza\nCPF 529.982.247-25\n",
};

const done = (summary, criticidade = "baixa") =>
  call("task_complete", { summary, criticidade, criticidade_motivo: "tarefa simples" });

/** Waits until the cloud service reports the task in one of the statuses. */
const taskStatus = (bench, id, ...statuses) =>
  until(
    () => bench.api.task(id),
    (t) => statuses.includes(t.status),
    `task ${id} ${statuses.join("/")}`,
    400,
  );

/** The id of the newest task whose description holds the phrase. */
async function taskOf(bench, phrase) {
  const tasks = await until(
    () => bench.api.tasks(),
    (list) => list.some((t) => t.description.includes(phrase)),
    `a task for "${phrase}"`,
  );
  return tasks.find((t) => t.description.includes(phrase)).id;
}

const readText = (path) => (existsSync(path) ? readFileSync(path, "utf8") : null);

// ---------------------------------------------------------------- scenarios

function scenarios(bench, ui) {
  const { page, model } = bench;
  const at = (name) => join(bench.work, name);

  return {
    async "the services run a task on the scripted model and write through the worker"() {
      const phrase = "Verificação pela API";
      model.push(
        {
          ...call("file_write", { path: "api.txt", content: "pela api\n" }),
          when: forTask(phrase),
        },
        { ...done("ok"), when: forTask(phrase) },
      );
      await bench.api.post("/api/scope", {
        root_path: bench.work,
        allowed_paths: [],
        autonomy_level: "ask_on_irreversible",
      });
      await bench.worker.request("POST", "/canal/pastas", { pastas: [bench.work] });
      const { task_id: id } = await bench.api.post("/api/tasks", { description: phrase });
      const seen = await until(
        async () => ({
          task: (await bench.api.task(id)).status,
          staged: await bench.api.staged(id),
        }),
        ({ staged }) => staged.some((c) => c.status === "pending"),
        "a staged change",
      );
      const [change] = seen.staged;
      check(change.tool_name === "file_write", JSON.stringify(change));
      check(!existsSync(at("api.txt")), "written before the approval");
      await bench.api.post(`/api/staged/${change.id}/approve`);
      await taskStatus(bench, id, "done");
      check(readText(at("api.txt")) === "pela api\n", "the approved file is not on disk");
      const stream = await fetch(
        `${bench.cloud.url}/api/tasks/${id}/events?token=${bench.api.token}`,
      ).then((r) => r.text());
      const events = stream
        .split("\n")
        .filter((line) => line.startsWith("data:"))
        .map((line) => JSON.parse(line.slice(5)));
      check(events.at(-1).status === "done" && !events.at(-1).tool_name, "no final event");
      check(
        events.some((e) => e.tool_name === "file_write" && e.status === "awaiting_confirmation"),
        "no event for the staged write",
      );
    },

    async "choose the work folder through the explorer: the service and the worker hold it"() {
      await chooseWorkFolder(bench);
      await ui.text(`Pronto para trabalhar em ${bench.work.split("/").at(-1)}`).waitFor();
      await ui.shot("folder");
    },

    async "send a task: pending bubble, streaming text, grouped tool rows, result and summary"() {
      const phrase = "Resuma as vendas do bimestre";
      const intro = "Vou listar a pasta e ler os dois arquivos de vendas antes de escrever.";
      model.push(
        {
          ...call("dir_list", { path: "vendas" }, intro, {
            size: 8,
            delayMs: 60, // above the engine's 40 ms coalescing of streamed pieces
            holdAt: { after: 3, name: "meio-do-texto" },
          }),
          when: forTask(phrase),
        },
        {
          text: [],
          toolCalls: [
            { name: "file_read", arguments: { path: "vendas/jan.csv" } },
            { name: "file_read", arguments: { path: "vendas/fev.csv" } },
            { name: "text_search", arguments: { query: "total", path: "vendas" } },
          ],
          when: forTask(phrase),
        },
        {
          ...done("Vendas do bimestre: **30** (jan 10, fev 20)."),
          holdBefore: "antes-de-concluir",
          when: forTask(phrase),
        },
      );
      await ui.send(`${phrase} em poucas linhas.`);
      await ui.text(`${phrase} em poucas linhas.`).waitFor();
      await model.reached("meio-do-texto");
      // 3 pieces of 8 characters have streamed; the rest is held back
      await ui.text("Vou listar a pasta e ler").waitFor();
      check(!(await page.getByText("os dois arquivos").count()), "text shown before it streamed");
      await ui.shot("streaming");
      model.release("meio-do-texto");
      await model.reached("antes-de-concluir");
      await ui.text("Lendo arquivo × 2").waitFor();
      await ui.text("Listando pasta vendas").waitFor();
      await ui.text('Buscando texto "total"').waitFor();
      await ui.shot("tool-rows");
      await ui.text("Lendo arquivo × 2").click();
      await ui.text("Lendo arquivo vendas/jan.csv").waitFor();
      await ui.text("Lendo arquivo vendas/fev.csv").waitFor();
      await ui.shot("tool-group-open");
      model.release("antes-de-concluir");
      // three answers of the model, each with 800 of 1 200 prompt tokens from its cache
      await ui.text("Tarefa concluída — 3 turnos · 67% cache-hit").waitFor();
      await ui.text("Vendas do bimestre:").waitFor();
      await ui.text("Risco: baixo — tarefa simples").waitFor();
      // the holds above kept the run working for seconds: the home view's table times it
      await page
        .locator(".recent-tasks-table tr", { hasText: phrase })
        .locator("td:nth-child(3)", { hasText: /^\d+(s|min)/ })
        .waitFor();
      await ui.shot("done");
    },

    async "agent text is Markdown with tables, but its HTML and script links run nothing"() {
      const phrase = "Monte a tabela de vendas";
      const hostile = [
        'Tabela pronta <img src=x onerror="window.__agentRan = 1">',
        "<script>window.__agentRan = 2</script>",
        "[abrir](javascript:window.__agentRan=3) e ~~antigo~~ e https://exemplo.com.br",
        "",
        "| mês | total |",
        "|---|---|",
        "| jan | 10 |",
      ].join("\n");
      model.push({
        ...call("task_complete", { summary: "Tabela.", criticidade: "baixa" }, hostile, {
          size: 40,
        }),
        when: forTask(phrase),
      });
      await ui.newChat();
      await ui.send(phrase);
      await ui.text("Tarefa concluída").waitFor();
      const turn = page.locator('[id^="chat-turn-"]').filter({ hasText: "Tabela pronta" });
      await turn.locator("table td", { hasText: "jan" }).waitFor();
      const seen = await turn.evaluate((el) => ({
        ran: window.__agentRan ?? null,
        images: el.querySelectorAll("img").length,
        scripts: el.querySelectorAll("script").length,
        hrefs: [...el.querySelectorAll("a")].map((a) => a.getAttribute("href")),
        struck: el.querySelector("del, s")?.textContent ?? null,
      }));
      check(seen.ran === null, `agent text ran script ${seen.ran}`);
      check(
        seen.images === 0 && seen.scripts === 0,
        `agent HTML became elements: ${JSON.stringify(seen)}`,
      );
      check(
        seen.hrefs.every((h) => h === null || /^(https?:|mailto:)/.test(h)),
        `unsafe links: ${seen.hrefs}`,
      );
      check(seen.hrefs.includes("https://exemplo.com.br"), `no auto-link: ${seen.hrefs}`);
      check(seen.struck === "antigo", `no strike-through: ${seen.struck}`);
      await ui.shot("markdown");
    },

    async "answer a question: an option fills the free text, Enter sends the edited answer"() {
      const phrase = "Organize as notas do trimestre";
      model.push(
        {
          ...call("ask_user", {
            question: "Qual **trimestre** devo usar?",
            options: ["1º trimestre", "2º trimestre"],
            allow_free_text: true,
          }),
          when: forTask(phrase),
        },
        { ...done("Notas organizadas."), when: forTask(phrase) },
      );
      await ui.newChat();
      await ui.send(phrase);
      const box = ui.questionBox();
      await box.getByText("O Zavo parou e está esperando sua resposta").waitFor();
      await ui.text("O Zavo está esperando sua resposta", true).waitFor();
      await box.locator("strong", { hasText: "trimestre" }).waitFor(); // the question is Markdown
      await ui.text("Esperando você", true).waitFor(); // the status bar
      await ui.shot("question");
      const asked = model.requests.length;
      await box.getByRole("button", { name: "2º trimestre" }).click();
      const field = box.getByPlaceholder("Resposta livre…");
      check((await field.inputValue()) === "2º trimestre", "the option did not fill the field");
      check(model.requests.length === asked, "clicking an option answered at once");
      await field.press("End");
      await field.pressSequentially(" de 2025");
      await field.press("Enter");
      await box.waitFor({ state: "detached" });
      await model.waitRequests(asked + 1);
      const told = lastToolResult(model.requests[asked]);
      check(told === "Resposta do usuário: 2º trimestre de 2025", `the model was told ${told}`);
      await ui.text("Tarefa concluída").waitFor();
    },

    async "approve a plan with a comment: the model gets the trimmed comment"() {
      const phrase = "Reorganize a pasta de contratos";
      model.push(
        {
          ...call("propose_plan", { plan_text: "1. Ler os contratos\n2. Criar um índice" }),
          when: forTask(phrase),
        },
        { ...done("Índice criado."), when: forTask(phrase) },
      );
      await ui.newChat();
      await ui.send(phrase);
      const card = ui.reviewCard();
      await card.getByText("Plano proposto para aprovação:").waitFor();
      await ui.text("Revisar: Propondo um plano").waitFor();
      await card.getByText("plano", { exact: true }).waitFor();
      await card.getByText("2. Criar um índice").waitFor();
      await card
        .getByPlaceholder(
          "Complemente ou ajuste o plano antes de decidir — vai junto com sua aprovação/rejeição…",
        )
        .fill("  só os contratos de 2025  ");
      await ui.shot("plan");
      const asked = model.requests.length;
      await ui.decide("Aprovar");
      await model.waitRequests(asked + 1);
      const told = lastToolResult(model.requests[asked]);
      check(
        told ===
          "Plano aprovado pelo usuário. Execute-o. Comentário do usuário: só os contratos de 2025",
        `the model was told ${told}`,
      );
      await ui.text("Plano proposto:").waitFor();
      await ui.text("Tarefa concluída").waitFor();
    },

    async "approve a file write from the review card: the file is on disk"() {
      const phrase = "Escreva o relatório de vendas";
      model.push(
        {
          ...call("file_write", { path: "relatorio.md", content: "# Vendas\n\nTotal: 30\n" }),
          when: forTask(phrase),
        },
        { ...done("Relatório escrito."), when: forTask(phrase) },
      );
      await ui.newChat();
      await ui.send(phrase);
      await ui.text("Revisar: Escrevendo arquivo").waitFor();
      const card = ui.reviewCard();
      await card.getByText("aguardando aprovação").waitFor();
      // the new file reads as it will on disk, line breaks and all
      await card
        .locator("pre.review-document")
        .filter({ hasText: /^# Vendas\n\nTotal: 30\n?$/ })
        .waitFor();
      check(!existsSync(at("relatorio.md")), "written before the approval");
      await ui.shot("review-write");
      await ui.decide("Aprovar");
      await until(
        () => readText(at("relatorio.md")),
        (text) => text === "# Vendas\n\nTotal: 30\n",
        "relatorio.md on disk",
      );
      await ui.text("Tarefa concluída").waitFor();
    },

    async "reject a change: the file stays and the model hears it"() {
      const phrase = "Apague o rascunho";
      model.push(
        { ...call("file_delete", { path: "rascunho.txt" }), when: forTask(phrase) },
        { ...done("Rascunho mantido."), when: forTask(phrase) },
      );
      await ui.newChat();
      await ui.send(phrase);
      await ui.text("Revisar: Apagando arquivo").waitFor();
      const asked = model.requests.length;
      await ui.decide("Rejeitar");
      await model.waitRequests(asked + 1);
      const told = lastToolResult(model.requests[asked]);
      check(told.startsWith("O usuário rejeitou a alteração de rascunho.txt"), told);
      check(readText(at("rascunho.txt")) === "rascunho que deve ficar\n", "the file changed");
      await ui.text("Tarefa concluída").waitFor();
    },

    async "a change applied in another window shows as applied; undo brings the original bytes"() {
      const phrase = "Atualize o prazo do contrato";
      model.push(
        {
          ...call("file_edit", {
            path: "contrato.txt",
            old_text: "prazo de 30 dias",
            new_text: "prazo de 45 dias",
          }),
          when: forTask(phrase),
        },
        { ...done("Prazo atualizado."), when: forTask(phrase) },
      );
      await ui.newChat();
      await ui.send(phrase);
      await ui.text("Revisar: Editando arquivo").waitFor();
      const id = await taskOf(bench, phrase);
      const [change] = (await bench.api.staged(id)).filter((c) => c.status === "pending");
      await bench.api.post(`/api/staged/${change.id}/approve`);
      await until(
        () => readFileSync(at("contrato.txt")).toString("latin1"),
        (text) => text.includes("prazo de 45 dias"),
        "the edit on disk",
      );
      const card = ui.reviewCard();
      await card.getByText("aplicado", { exact: true }).waitFor({ timeout: 12_000 });
      await ui.shot("applied");
      await ui.decide("Desfazer (undo)");
      await until(
        () => readFileSync(at("contrato.txt")),
        (bytes) => bytes.equals(ORIGINAL_CONTRACT),
        "the original bytes back",
      );
      await until(
        async () => (await bench.api.staged(id)).find((c) => c.id === change.id)?.status,
        (status) => status === "reverted",
        "the change recorded as reverted",
      );
      await taskStatus(bench, id, "done");
    },

    async "the window that approved an edit undoes it from the conversation"() {
      const phrase = "Acrescente um item às notas";
      model.push(
        {
          ...call("file_edit", {
            path: "notas.md",
            old_text: "- item\n",
            new_text: "- item\n- outro\n",
          }),
          when: forTask(phrase),
        },
        { ...done("Item acrescentado."), when: forTask(phrase) },
      );
      await ui.newChat();
      await ui.send(phrase);
      await ui.text("Revisar: Editando arquivo").waitFor();
      await ui.decide("Aprovar");
      await until(
        () => readText(at("notas.md")),
        (t) => t.includes("- outro"),
        "the edit on disk",
      );
      await ui.text("Tarefa concluída").waitFor();
      // the card went with the approval; the conversation keeps the change and its undo
      check(!(await ui.reviewCard().count()), "the review card stayed after the approval");
      const applied = page.getByRole("region", { name: "Alterações aplicadas nesta tarefa" });
      const row = applied.getByRole("listitem").filter({ hasText: "notas.md" });
      await row.getByText("aplicado", { exact: true }).waitFor();
      await ui.shot("applied-in-conversation");
      await row.getByRole("button", { name: "Desfazer (undo)" }).click();
      await until(
        () => readText(at("notas.md")),
        (text) => text === "# Notas\n\n- item\n",
        "the original notes back",
      );
      await row.getByText("desfeito", { exact: true }).waitFor();
      check(
        !(await row.getByRole("button", { name: "Desfazer (undo)" }).count()),
        "an undone change still offers undo",
      );
      const id = await taskOf(bench, phrase);
      const [change] = await bench.api.staged(id);
      check(change.status === "reverted", `the service holds ${change.status}`);
      await ui.shot("undone-in-conversation");
    },

    async "a Latin-1 file is read as text, reviewed decoded and written back in Latin-1"() {
      const phrase = "Corrija o valor do orçamento";
      model.push(
        { ...call("file_read", { path: "orcamento.txt" }), when: forTask(phrase) },
        {
          ...call("file_edit", {
            path: "orcamento.txt",
            old_text: "R$ 300",
            new_text: "R$ 450 (revisão)",
          }),
          when: forTask(phrase),
        },
        { ...done("Orçamento corrigido."), when: forTask(phrase) },
      );
      await ui.newChat();
      await ui.send(phrase);
      await ui.text("Revisar: Editando arquivo").waitFor();
      const [, afterRead] = model.requests.filter(forTask(phrase));
      const read = lastToolResult(afterRead);
      check(read === "Orçamento: R$ 300\né à vista\n", `the model read ${JSON.stringify(read)}`);
      const card = ui.reviewCard();
      const values = await card.locator("pre.review-value").allTextContents();
      check(
        values[0] === `Antes: ${JSON.stringify("Orçamento: R$ 300\r\né à vista\r\n")}` &&
          values[1] === `Depois: ${JSON.stringify("Orçamento: R$ 450 (revisão)\r\né à vista\r\n")}`,
        `the card shows ${JSON.stringify(values)}`,
      );
      check(readFileSync(at("orcamento.txt")).equals(LATIN1_BUDGET), "changed before the approval");
      await ui.shot("review-latin1");
      await ui.decide("Aprovar");
      const latin1 = Buffer.from("Orçamento: R$ 450 (revisão)\r\né à vista\r\n", "latin1");
      await until(
        () => readFileSync(at("orcamento.txt")),
        (bytes) => bytes.equals(latin1),
        "the Latin-1 bytes on disk",
      );
      await ui.text("Tarefa concluída").waitFor();
    },

    async "approve everything pending across two tasks at once"() {
      const first = "Crie o arquivo de clientes";
      const second = "Crie o arquivo de fornecedores";
      model.push(
        {
          ...call("file_write", { path: "clientes.txt", content: "clientes\n" }),
          when: forTask(first),
        },
        { ...done("Clientes."), when: forTask(first) },
        {
          ...call("file_write", { path: "fornecedores.txt", content: "fornecedores\n" }),
          when: forTask(second),
        },
        { ...done("Fornecedores."), when: forTask(second) },
      );
      await ui.newChat();
      await ui.send(first);
      await ui.text("Revisar: Escrevendo arquivo").waitFor();
      await ui.newChat();
      await ui.send(second);
      const all = ui.button("Aprovar tudo (2)");
      await all.waitFor();
      await ui.shot("batch");
      await all.click();
      await until(
        () => [readText(at("clientes.txt")), readText(at("fornecedores.txt"))],
        ([a, b]) => a === "clientes\n" && b === "fornecedores\n",
        "both files on disk",
      );
      await taskStatus(bench, await taskOf(bench, first), "done");
      await taskStatus(bench, await taskOf(bench, second), "done");
      await ui.text("Revisar:").waitFor({ state: "detached" });
    },

    async "pause a running task and resume it"() {
      const phrase = "Conte as linhas dos arquivos";
      model.push(
        {
          ...call("dir_list", { path: "." }, "Listando."),
          holdBefore: "pausa",
          when: forTask(phrase),
        },
        { ...done("Contagem feita."), when: forTask(phrase) },
      );
      await ui.newChat();
      await ui.send(phrase);
      await model.reached("pausa");
      const pause = ui.button("Pausar");
      await until(() => pause.isEnabled(), Boolean, "Pausar enabled while running");
      const asked = model.requests.length;
      await Promise.all([
        page.waitForResponse((r) => r.url().endsWith("/pause") && r.ok()),
        pause.click(),
      ]);
      model.release("pausa");
      await ui.text("Tarefa pausada — clique em Retomar para continuar").waitFor();
      await ui.text("Pausada", true).waitFor();
      const id = await taskOf(bench, phrase);
      check((await bench.api.task(id)).status === "paused", "the service has not paused");
      check(model.requests.length === asked, "the model was called while paused");
      await ui.shot("paused");
      await ui.button("Retomar").click();
      await ui.text("Tarefa concluída").waitFor();
      await taskStatus(bench, id, "done");
    },

    async "interrupt a task waiting on a question: the question box goes at once and stays gone"() {
      const phrase = "Renomeie as fotos da viagem";
      model.push({
        ...call("ask_user", { question: "Qual padrão de nome?", allow_free_text: true }),
        when: forTask(phrase),
      });
      await ui.newChat();
      await ui.send(phrase);
      const box = ui.questionBox();
      await box.waitFor();
      const id = await taskOf(bench, phrase);
      const ended = page.waitForEvent("requestfinished", {
        predicate: (r) => r.url().includes(`/api/tasks/${id}/events`),
      });
      await ui.button("Interromper").click();
      await box.waitFor({ state: "detached", timeout: 2000 });
      await taskStatus(bench, id, "cancelled");
      await ui.text("Tarefa cancelada").waitFor();
      await ui.shot("cancelled");
      // the stream of a cancelled task has ended for good: it is not opened
      // again (an event stream retries after 3 s), so no replay brings the question back
      await ended;
      const reopened = await page
        .waitForRequest((r) => r.url().includes(`/api/tasks/${id}/events`), { timeout: 4000 })
        .then(
          () => true,
          () => false,
        );
      check(!reopened, "the stream of the cancelled task was opened again");
      check(!(await box.count()), "the question came back");
    },

    async "a task reopened from the history shows its turns, and its answered question stays answered"() {
      const phrase = "Organize as notas do trimestre";
      await ui.newChat();
      await ui.button("Histórico").click();
      const menu = page.getByRole("dialog", { name: "Histórico" });
      // the stream of a finished task replays its run and then ends
      const replayed = page.waitForEvent("requestfinished", {
        predicate: (r) => r.url().includes("/events?"),
        timeout: 15_000,
      });
      await menu.locator(".history-choose", { hasText: phrase }).first().click();
      await ui.text("Tarefa concluída").waitFor();
      await page.locator('[id^="chat-turn-"]', { hasText: "→ 2º trimestre de 2025" }).waitFor();
      await replayed;
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
      check(!(await ui.questionBox().count()), "an answered question came back");
      await ui.shot("history");
    },

    async "a wider folder authorised from the question is read through the worker"() {
      const phrase = "Compare com a pasta do ano passado";
      const other = bench.otherFolder;
      model.push(
        {
          ...call("request_scope_expansion", { path: other, motivo: "ler o balanço anterior" }),
          when: forTask(phrase),
        },
        { ...call("file_read", { path: `${other}/balanco.txt` }), when: forTask(phrase) },
        { ...done("Comparado."), when: forTask(phrase) },
      );
      await ui.newChat();
      await ui.send(phrase);
      const box = ui.questionBox();
      await box.getByText("ler o balanço anterior").waitFor();
      check(!(await box.getByPlaceholder("Resposta livre…").count()), "free text offered");
      const asked = model.requests.length;
      await box.getByRole("button", { name: "Sim, autorizar" }).click();
      await model.waitRequests(asked + 2);
      const held = await bench.worker.request("GET", "/canal/estado");
      check(held.pastas.includes(other), `the worker holds ${held.pastas}`);
      const read = lastToolResult(model.requests[asked + 1]);
      check(read === "saldo 2025: 77\n", `the model read ${JSON.stringify(read)}`);
      await ui.text("Tarefa concluída").waitFor();
    },

    async "request an audit from the summary card: its turn and verdict arrive"() {
      const phrase = "Some os totais de vendas";
      model.push(
        { ...done("Total: **30**.", "media"), when: forTask(phrase) },
        {
          ...call("critic_verdict", {
            verdict: "aprovado_com_ressalvas",
            justificativa: "Os totais conferem; faltou citar as fontes.",
          }),
          when: isAudit,
        },
      );
      await ui.newChat();
      await ui.send(phrase);
      // a medium risk asks first whether to audit now; the user declines
      const box = ui.questionBox();
      await box.getByRole("button", { name: "Não auditar" }).click();
      await ui.text("Tarefa concluída").waitFor();
      await ui.text("Auditoria independente recomendada.").waitFor();
      const audit = ui.button("Auditar agora");
      await audit.click();
      await ui.text("veredito: aprovado com ressalvas").waitFor({ timeout: 20_000 });
      await ui.text("faltou citar as fontes").waitFor();
      const id = await taskOf(bench, phrase);
      check((await bench.api.task(id)).verdict === "aprovado_com_ressalvas", "no verdict stored");
      check(model.requests.some(isAudit), "the critic was never asked");
      await ui.shot("audit");
    },

    async "an approved terminal command runs in the folder through the worker"() {
      const phrase = "Conte as linhas das notas";
      const script = "wc -l < notas.md > contagem.txt && cat contagem.txt && ls vendas";
      model.push(
        {
          ...call("shell_execute", { script, motivo: "contar linhas" }),
          when: forTask(phrase),
        },
        { ...done("Linhas contadas."), when: forTask(phrase) },
      );
      await ui.newChat();
      await ui.send(phrase);
      const card = ui.reviewCard();
      await card.getByText("terminal · sem undo").waitFor();
      await card.getByText(script).waitFor();
      check(!existsSync(at("contagem.txt")), "the command ran before the approval");
      await ui.decide("Aprovar");
      await until(
        () => readText(at("contagem.txt")),
        (text) => text?.trim() === "3",
        "contagem.txt written by the command",
      );
      // its output comes back to the model and into the conversation
      await ui.text("Tarefa concluída").waitFor();
      const told = model.requests.filter(forTask(phrase)).map(lastToolResult).join("\n");
      check(told.includes("Código de saída 0.") && told.includes("jan.csv"), told);
      await page.locator(".chat-terminal").getByText("fev.csv").waitFor();
      await ui.shot("terminal-command");
    },

    async "protection notices: sensitive data in an unprotected folder, a key that came back unknown"() {
      await bench.worker.request("POST", "/protecao/nivel", {
        pasta: bench.work,
        nivel: "desligada",
      });
      const phrase = "Confira a ficha do paciente";
      model.push(
        { ...call("file_read", { path: "ficha.txt" }), when: forTask(phrase) },
        { ...done("Ficha conferida."), when: forTask(phrase) },
      );
      await ui.newChat();
      await ui.send(phrase);
      await ui
        .text(
          "Este material parece conter dados sensíveis, mas a proteção de dados desta pasta está desligada.",
        )
        .waitFor();
      await ui.text("Tarefa concluída").waitFor();
      // protection is off: the model read the file as it is on disk
      const read = model.requests.filter(forTask(phrase)).map(lastToolResult).join("\n");
      check(read.includes("529.982.247-25"), `the model read ${read}`);
      await ui.shot("protection-notice");
      await ui.button("Fechar aviso").click();

      await bench.worker.request("POST", "/protecao/nivel", { pasta: bench.work, nivel: "padrao" });
      const write = "Resuma a ficha em resumo.txt";
      model.push(
        {
          ...call("file_write", {
            path: "resumo.txt",
            content: "Paciente <NOME_98>, sem retorno.\n",
          }),
          when: forTask(write),
        },
        { ...done("Resumo escrito."), when: forTask(write) },
      );
      await ui.newChat();
      await ui.send(write);
      await ui.text("Revisar: Escrevendo arquivo").waitFor();
      await ui.decide("Aprovar");
      // a placeholder the worker never gave out is written as it came, and the user is told
      await until(
        () => readText(at("resumo.txt")),
        (text) => text === "Paciente <NOME_98>, sem retorno.\n",
        "resumo.txt on disk",
      );
      await ui
        .text(
          "Algo não foi restaurado (<NOME_98>): o modelo alterou uma chave e o texto ficou como veio.",
        )
        .waitFor();
      await ui.text("Tarefa concluída").waitFor();
    },

    async "at the strict level the protection review holds a text with a name"() {
      await bench.worker.request("POST", "/protecao/nivel", {
        pasta: bench.work,
        nivel: "rigoroso",
      });
      const phrase = "sobre o reajuste do contrato";
      model.push({
        when: forTask(phrase),
        // the model answers with the placeholder it was given for the name
        reply: (request) => {
          const key =
            userTexts(request)
              .join(" ")
              .match(/<NOME_\d+>/)?.[0] ?? "<NOME_?>";
          return call(
            "task_complete",
            { summary: "E-mail escrito.", criticidade: "baixa" },
            `Prezada ${key}, segue o reajuste.`,
          );
        },
      });
      await ui.newChat();
      const asked = model.requests.length;
      const request = `Escreva para a cliente Mariana Duarte, da Tecelagem Quixabeira, ${phrase}.`;
      await ui.send(request);
      const dialog = page.getByRole("dialog", { name: "Revisar texto protegido" });
      // cancelled: nothing leaves, the words stay in the composer, no error
      await dialog.getByRole("button", { name: "Cancelar" }).click();
      await dialog.waitFor({ state: "detached" });
      check((await ui.composer().inputValue()) === request, "the composer lost the text");
      check(model.requests.length === asked, "a cancelled review sent the text");
      await ui.composer().press("Enter");
      await dialog.getByRole("heading", { name: "Revisar antes de enviar" }).waitFor();
      const toSend = dialog.locator("pre").first();
      const shown = await toSend.textContent();
      check(!shown.includes("Mariana") && /<NOME_\d+>/.test(shown), `the dialog shows ${shown}`);
      check(shown.includes("Quixabeira"), `a name the worker cannot know was replaced: ${shown}`);
      check(model.requests.length === asked, "the text left before the review");
      // the name the worker missed goes into the folder's glossary
      await dialog
        .getByLabel("Faltou algum nome? Acrescente ao glossário (um por linha)")
        .fill("Quixabeira\n");
      await dialog.getByRole("button", { name: "Acrescentar e proteger de novo" }).click();
      await dialog
        .getByText("Nomes acrescentados ao glossário e texto protegido de novo.")
        .waitFor();
      await until(
        () => toSend.textContent(),
        (t) => !t.includes("Quixabeira"),
        "Quixabeira protected",
      );
      await ui.shot("protection-review");
      check(model.requests.length === asked, "the text left before the review ended");
      await dialog.getByRole("button", { name: "Enviar", exact: true }).click();
      await model.waitRequests(asked + 1);
      const sent = userTexts(model.requests[asked]).join("\n");
      check(
        sent.includes(phrase) && !sent.includes("Mariana") && !sent.includes("Quixabeira"),
        `the model got ${sent}`,
      );
      await ui.text("Tarefa concluída").waitFor();
      // the conversation shows the user's own words back, and the name in the answer
      await ui.text("para a cliente Mariana Duarte").waitFor();
      await ui.text("Prezada Mariana Duarte, segue o reajuste.").waitFor();
      const keysLeft = page.locator('[id^="chat-turn-"]').filter({ hasText: /<NOME_\d+>/ });
      check(!(await keysLeft.count()), "a placeholder is left in the conversation");
      await bench.worker.request("POST", "/protecao/nivel", { pasta: bench.work, nivel: "padrao" });
    },

    async "under protection the plan, question, preview, summary and task lists read the names"() {
      await bench.worker.request("POST", "/protecao/nivel", { pasta: bench.work, nivel: "padrao" });
      const phrase = "Confira o cadastro da ficha";
      const keys = { name: "<NOME_?>", cpf: "<CPF_?>" };
      const when = forTask(phrase);
      // the model answers with the placeholders the file was read with
      const echo = (step) => () => step(keys.name, keys.cpf);
      model.push(
        { ...call("file_read", { path: "ficha.txt" }), when },
        {
          when,
          reply: (request) => {
            const read = lastToolResult(request);
            keys.name = read.match(/<NOME_\d+>/)?.[0] ?? keys.name;
            keys.cpf = read.match(/<CPF_\d+>/)?.[0] ?? keys.cpf;
            return call("propose_plan", { plan_text: `1. Conferir o cadastro de ${keys.name}` });
          },
        },
        {
          when,
          reply: echo((name) =>
            call("ask_user", {
              question: `O titular é ${name}?`,
              options: [`Sim, ${name}`, "Não"],
              allow_free_text: false,
            }),
          ),
        },
        {
          when,
          reply: echo((name, cpf) =>
            call("file_write", { path: "cadastro.txt", content: `Cliente ${name}, CPF ${cpf}\n` }),
          ),
        },
        {
          when,
          reply: echo((name, cpf) =>
            call("task_complete", {
              summary: `Cadastro lido: ${name}, ${cpf}.`,
              criticidade: "baixa",
              criticidade_motivo: `dados pessoais de ${name}`,
            }),
          ),
        },
      );
      await ui.newChat();
      const asked = model.requests.length;
      await ui.send(`${phrase} do cliente, cpf 529.982.247-25.`);
      const card = ui.reviewCard();
      await card.getByText("1. Conferir o cadastro de João Souza").waitFor();
      const read = lastToolResult(model.requests[asked + 1]);
      check(!read.includes("João Souza") && !read.includes("529.982.247-25"), `read ${read}`);
      check(keys.name !== "<NOME_?>" && keys.cpf !== "<CPF_?>", `placeholders ${read}`);
      await ui.shot("protected-plan");
      await ui.decide("Aprovar");
      const box = ui.questionBox();
      await box.getByText("O titular é João Souza?").waitFor();
      await ui.shot("protected-question");
      await box.getByRole("button", { name: "Sim, João Souza" }).click();
      await box.waitFor({ state: "detached" });
      await card.getByText("Cliente João Souza, CPF 529.982.247-25").first().waitFor();
      await ui.shot("protected-preview");
      await ui.decide("Aprovar");
      await until(
        () => readText(at("cadastro.txt")),
        (text) => text === "Cliente João Souza, CPF 529.982.247-25\n",
        "cadastro.txt on disk with the names",
      );
      await ui.text("Tarefa concluída").waitFor();
      const summary = page.getByRole("region", { name: "Resumo" });
      await summary.getByText("Cadastro lido: João Souza, 529.982.247-25.").waitFor();
      await summary.getByText("Risco: baixo — dados pessoais de João Souza").waitFor();
      // the service keeps the description protected; the lists show it restored
      const id = await taskOf(bench, phrase);
      const stored = (await bench.api.task(id)).description;
      check(!stored.includes("529.982.247-25"), `the service holds ${stored}`);
      const described = `${phrase} do cliente, cpf 529.982.247-25.`;
      await page.locator(".recent-tasks-table td", { hasText: described }).first().waitFor();
      await ui.button("Histórico").click();
      const menu = page.getByRole("dialog", { name: "Histórico" });
      await menu.locator(".history-choose", { hasText: described }).first().waitFor();
      await ui.shot("protected-lists");
      const placeholders = /<(NOME|CPF)_\d+>/;
      const shown = await page.locator("body").innerText();
      check(!placeholders.test(shown), `a placeholder is on screen: ${shown.match(placeholders)}`);
      await ui.button("Histórico").click();
      await menu.waitFor({ state: "detached" });
    },

    async "under protection a Word document and a PDF reach the model masked; the summary reads the names"() {
      await bench.worker.request("POST", "/protecao/nivel", { pasta: bench.work, nivel: "padrao" });
      const corpus = join(repoDir, "services/documents/tests/corpus");
      copyFileSync(join(corpus, "contrato.docx"), at("contrato.docx"));
      copyFileSync(join(corpus, "contrato.pdf"), at("contrato.pdf"));
      const phrase = "Resuma o contrato em Word e em PDF";
      const when = forTask(phrase);
      const reads = [];
      const keys = { cpf: "<CPF_?>", email: "<EMAIL_?>" };
      model.push(
        { ...call("file_read", { path: "contrato.docx" }), when },
        {
          when,
          reply: (request) => {
            reads.push(lastToolResult(request));
            return call("file_read", { path: "contrato.pdf" });
          },
        },
        {
          when,
          reply: (request) => {
            const read = lastToolResult(request);
            reads.push(read);
            keys.cpf = read.match(/<CPF_\d+>/)?.[0] ?? keys.cpf;
            keys.email = read.match(/<EMAIL_\d+>/)?.[0] ?? keys.email;
            return call("task_complete", {
              summary: `Contratante com CPF ${keys.cpf} e e-mail ${keys.email}.`,
              criticidade: "baixa",
              criticidade_motivo: "contrato lido",
            });
          },
        },
      );
      await ui.newChat();
      await ui.send(`${phrase}.`);
      await ui.text("Tarefa concluída").waitFor();
      check(reads.length === 2, `two reads, got ${reads.length}`);
      for (const read of reads) {
        for (const secret of [
          "529.982.247-25",
          "graca.ferreira@exemplo.com.br",
          "Maria das Graças",
        ])
          check(!read.includes(secret), `the model read ${secret}: ${read}`);
        check(/<CPF_\d+>/.test(read) && read.includes("Cláusula segunda"), `masked text ${read}`);
      }
      check(reads[0].includes("| Primeira | 10/02/2027 | R$ 16.250,00 |"), `the table ${reads[0]}`);
      const summary = page.getByRole("region", { name: "Resumo" });
      await summary
        .getByText("Contratante com CPF 529.982.247-25 e e-mail graca.ferreira@exemplo.com.br.")
        .waitFor();
      await ui.shot("protected-documents");
    },

    async "a second window and a reload leave the worker's link to the service alone"() {
      const linkChanges = () => bench.cloud.log().match(/"worker_(un)?linked"/g)?.length ?? 0;
      const before = linkChanges();
      const configured = (tab) =>
        tab.waitForResponse((r) => r.url() === `${bench.worker.url}/canal/configurar`);
      const second = await page.context().newPage();
      try {
        const sent = configured(second);
        // a new tab of its own: the secret comes with the address, as from `make run`
        await second.goto(appAddress(bench.worker));
        check((await sent).ok(), "the second window could not configure the channel");
      } finally {
        await second.close();
      }
      const sent = configured(page);
      await page.reload();
      check((await sent).ok(), "the reloaded window could not configure the channel");
      await ui.text(`Pronto para trabalhar em ${bench.work.split("/").at(-1)}`).waitFor();
      // a replaced link drops before the worker answers and is back within a moment
      await new Promise((resolve) => setTimeout(resolve, 1500));
      check(
        linkChanges() === before,
        `the service saw the link drop and come back: ${linkChanges() - before} changes`,
      );
      // the reloaded page hands the folder over again once it has read its scope
      await until(
        () => bench.worker.request("GET", "/canal/estado"),
        (state) => state.conectado && state.pastas.includes(bench.work),
        "the worker linked and holding the work folder",
      );
      check(linkChanges() === before, "the link dropped while the folder came back");
    },
  };
}

// ---------------------------------------------------------------- runner

async function main() {
  const runPending = process.argv.includes("--pending");
  const shotsDir = process.env.ZAVO_E2E_SHOTS ?? mkdtempSync(join(tmpdir(), "zavo-tasks-shots-"));
  mkdirSync(shotsDir, { recursive: true });
  const bench = await startTaskBench({
    files: FILES,
    otherFiles: { "balanco.txt": "saldo 2025: 77\n" },
  });
  const ui = taskPage(bench.page, shotsDir);
  let failures;
  try {
    // ZAVO_E2E_ONLY picks scenarios by a piece of their name (the folder is always chosen)
    const only = process.env.ZAVO_E2E_ONLY;
    failures = await runScenarios(bench, scenarios(bench, ui), {
      shoot: ui.shot,
      skip: (name) => {
        if (only && !name.includes(only) && !name.startsWith("choose the work folder")) {
          return "not picked";
        }
        return PENDING.has(name) && !runPending ? "pending" : null;
      },
      counts: (name) => !PENDING.has(name),
    });
  } finally {
    await bench.stop();
  }
  console.log(`screenshots: ${shotsDir}`);
  console.log(failures ? `tasks e2e: ${failures} failed` : "tasks e2e: ok");
  process.exitCode = failures ? 1 : 0;
}

await main();
