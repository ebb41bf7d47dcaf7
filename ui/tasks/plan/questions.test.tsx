import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, onTestFinished, vi } from "vitest";
import type { StagedChange, Task } from "../../core/api";
import { change, storeOn, testCloud, type TestCloud } from "../review/testCloud";
import { QuestionAlert } from "./QuestionAlert";
import { QuestionBanner } from "./QuestionBanner";
import { QuestionBox } from "./QuestionBox";
import { AppStoreProvider, type PendingQuestion } from "../../core/store";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const question = (fields: Partial<PendingQuestion> = {}): PendingQuestion => ({
  change_id: "q1",
  question: "Qual pasta?",
  options: ["Relatórios", "Notas"],
  allow_free_text: true,
  pasta_pedida: null,
  ...fields,
});

function showQuestion(pending: PendingQuestion | null, cloud: TestCloud = testCloud()) {
  const order: string[] = [];
  const authorize = vi.fn<(folder: string) => Promise<void>>(async () => {
    order.push("authorize");
  });
  cloud.api.answerQuestion.mockImplementation(async () => {
    order.push("answer");
    return {};
  });
  const store = storeOn(cloud, { authorizeChannelFolder: authorize });
  store.setState({ pendingQuestion: pending, activeTaskId: "t1" });
  render(
    <AppStoreProvider store={store}>
      <QuestionBanner />
      <QuestionBox />
    </AppStoreProvider>,
  );
  const answers = () =>
    cloud.api.answerQuestion.mock.calls.map(([id, choice]) => `${id}: ${choice}`);
  return { store, cloud, authorize, order, answers };
}

const field = () => screen.getByRole("textbox", { name: "Resposta livre" }) as HTMLInputElement;
const send = () => screen.getByRole("button", { name: "Enviar resposta" });

describe("question box", () => {
  it("an option with free text fills the field, selected, and sends nothing; Enter sends the edit", async () => {
    const { answers, store } = showQuestion(question());
    expect(screen.getByText("O Zavo parou e está esperando sua resposta")).toBeTruthy();
    expect(field().placeholder).toBe("Resposta livre…");
    expect(send().title).toBe("Enviar resposta");
    fireEvent.click(screen.getByRole("button", { name: "Relatórios" }));
    expect(field().value).toBe("Relatórios");
    expect(document.activeElement).toBe(field());
    expect([field().selectionStart, field().selectionEnd]).toEqual([0, "Relatórios".length]);
    expect(answers()).toEqual([]);

    fireEvent.change(field(), { target: { value: "  Relatórios de 2024 " } });
    fireEvent.keyDown(field(), { key: "Enter" });
    expect(field().value).toBe("");
    await waitFor(() => expect(answers()).toEqual(["q1: Relatórios de 2024"]));
    await waitFor(() => expect(store.getState().pendingQuestion).toBeNull());
    expect(screen.queryByRole("region", { name: "Pergunta do Zavo" })).toBeNull();
  });

  it("without free text an option answers at once and no field shows", async () => {
    const { answers } = showQuestion(question({ allow_free_text: false }));
    expect(screen.queryByRole("textbox")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Notas" }));
    await waitFor(() => expect(answers()).toEqual(["q1: Notas"]));
  });

  it.each([
    ["blank text", "   ", "click", []],
    ["the send button", " sim ", "click", ["q1: sim"]],
    ["Enter", "não", "enter", ["q1: não"]],
    ["Shift+Enter still sends a one-line answer", "talvez", "shift-enter", ["q1: talvez"]],
  ])("free text by %s", async (_name, text, how, sent) => {
    const { answers } = showQuestion(question({ options: [] }));
    fireEvent.change(field(), { target: { value: text } });
    if (how === "click") fireEvent.click(send());
    else fireEvent.keyDown(field(), { key: "Enter", shiftKey: how === "shift-enter" });
    await act(async () => {});
    expect(answers()).toEqual(sent);
  });

  it("disables the options and the send button while a task is being submitted", () => {
    const { store } = showQuestion(question());
    act(() => store.setState({ busy: true }));
    for (const name of ["Relatórios", "Notas", "Enviar resposta"]) {
      expect(screen.getByRole("button", { name }).hasAttribute("disabled")).toBe(true);
    }
  });

  it.each([
    ["the option 'Sim, autorizar'", "Sim, autorizar", ["authorize", "answer"]],
    ["the option 'Não'", "Não", ["answer"]],
    ["the typed text 'sim, autorizar'", "sim, autorizar", ["answer"]],
  ])("a scope question answered by %s", async (_name, choice, steps) => {
    const pending = question({ options: ["Sim, autorizar", "Não"], pasta_pedida: "D:/Contratos" });
    const { order, authorize, answers } = showQuestion(pending);
    if (pending.options.includes(choice))
      fireEvent.click(screen.getByRole("button", { name: choice }));
    else fireEvent.change(field(), { target: { value: choice } });
    fireEvent.keyDown(field(), { key: "Enter" });
    await waitFor(() => expect(answers()).toEqual([`q1: ${choice}`]));
    expect(order).toEqual(steps);
    if (steps.includes("authorize")) expect(authorize).toHaveBeenCalledWith("D:/Contratos");
  });

  it("a failed answer keeps the question and shows the message in the conversation", async () => {
    const cloud = testCloud();
    const { store } = showQuestion(question(), cloud);
    cloud.api.answerQuestion.mockRejectedValueOnce(new Error("já respondida"));
    fireEvent.change(field(), { target: { value: "ok" } });
    fireEvent.click(send());
    await waitFor(() => expect(store.getState().error).toBe("já respondida"));
    expect(store.getState().pendingQuestion?.change_id).toBe("q1");
    expect(screen.getByRole("region", { name: "Pergunta do Zavo" })).toBeTruthy();
  });

  it("renders the question's Markdown with the extensions, without raw HTML or unsafe links", async () => {
    const text = [
      "Escolha **uma** opção ~~ou não~~:",
      "",
      "| a | b |",
      "|---|---|",
      "| 1 | 2 |",
      "",
      '<img src=x onerror="alert(1)"> <script>alert(2)</script>',
      "[site](https://exemplo.com.br) [mail](mailto:ana@x.com) [js](javascript:alert(3))",
      "[rel](../../etc) [arquivo](file:///C:/w/a.txt) www.exemplo.org",
    ].join("\n");
    showQuestion(question({ question: text }));
    const box = screen.getByRole("region", { name: "Pergunta do Zavo" });
    await within(box).findByRole("table", {}, { timeout: 5000 });
    expect(box.querySelector("strong")?.textContent).toBe("uma");
    expect(box.querySelector("del")?.textContent).toBe("ou não");
    expect(box.querySelector("img, script")).toBeNull();
    expect(box.textContent).toContain('<img src=x onerror="alert(1)">');
    const links = [...box.querySelectorAll("a")].map((a) => [
      a.textContent,
      a.getAttribute("href"),
    ]);
    expect(links).toEqual([
      ["site", "https://exemplo.com.br"],
      ["mail", "mailto:ana@x.com"],
      ["www.exemplo.org", "http://www.exemplo.org"],
    ]);
    for (const a of box.querySelectorAll("a")) expect(a.target).toBe("_blank");
    expect(box.textContent).toContain("js");
  });
});

describe("question banner", () => {
  it("shows while a question waits and scrolls the question box into view", () => {
    const scroll = vi.fn();
    const original = Element.prototype.scrollIntoView;
    Element.prototype.scrollIntoView = scroll;
    onTestFinished(() => {
      Element.prototype.scrollIntoView = original;
    });
    const { store } = showQuestion(question());
    const banner = screen.getByRole("button", { name: "O Zavo está esperando sua resposta" });
    expect(banner.title).toBe("Clique para ir até a pergunta");
    scroll.mockClear();
    fireEvent.click(banner);
    expect(scroll).toHaveBeenCalledWith({ behavior: "smooth", block: "start" });
    expect(scroll.mock.contexts[0]).toBe(screen.getByRole("region", { name: "Pergunta do Zavo" }));
    act(() => store.setState({ pendingQuestion: null }));
    expect(screen.queryByRole("button", { name: /esperando sua resposta/ })).toBeNull();
  });
});

describe("questions of other tasks", () => {
  const q = (id: string, task: string | null, status = "pending"): StagedChange =>
    change(id, {
      type: "question",
      tool_name: "ask_user",
      task_id: task,
      status,
      detail: { params: { question: `Pergunta ${id}?`, options: ["Sim"] } },
    });

  it.each([
    ["none", [], null],
    ["only the active task's", [q("q1", "t1")], null],
    ["one of another task", [q("q1", "t1"), q("q2", "t2")], "1 pergunta aguardando"],
    ["two of other tasks", [q("q2", "t2"), q("q3", "t3")], "2 perguntas aguardando"],
    ["answered or without a task", [q("q2", "t2", "applied"), q("q3", null)], null],
    ["a pending change is not a question", [change("c1", { task_id: "t2" })], null],
  ])("%s", (_name, staged, text) => {
    const store = storeOn(testCloud());
    store.setState({ staged, activeTaskId: "t1" });
    render(
      <AppStoreProvider store={store}>
        <QuestionAlert />
      </AppStoreProvider>,
    );
    const alert = screen.queryByRole("button");
    expect(alert?.textContent?.trim() ?? null).toBe(text);
    if (alert) {
      expect(alert.title).toBe(
        "Outra tarefa está esperando você responder uma pergunta — clique para abri-la",
      );
    }
  });

  it("a click opens the waiting task, whose question then shows", async () => {
    const task = (id: string): Task => ({
      id,
      status: "awaiting_confirmation",
      description: id,
      created_at: "2026-01-01T10:00:00Z",
      updated_at: "2026-01-01T10:00:00Z",
    });
    const cloud = testCloud([q("q2", "t2")], [task("t1"), task("t2")]);
    const store = storeOn(cloud);
    await store.getState().refreshStaged();
    store.setState({ activeTaskId: "t1" });
    render(
      <AppStoreProvider store={store}>
        <QuestionAlert />
        <QuestionBox />
      </AppStoreProvider>,
    );
    fireEvent.click(screen.getByRole("button", { name: /1 pergunta aguardando/ }));
    await waitFor(() => expect(store.getState().activeTaskId).toBe("t2"));
    const box = await screen.findByRole("region", { name: "Pergunta do Zavo" });
    expect(await within(box).findByText("Pergunta q2?", {}, { timeout: 5000 })).toBeTruthy();
    expect(screen.queryByRole("button", { name: /pergunta aguardando/ })).toBeNull();
  });
});
