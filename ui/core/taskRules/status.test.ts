import { describe, expect, it } from "vitest";
import {
  isTaskBusy,
  isTaskTerminal,
  TASK_STATUSES,
  taskStatusColor,
  taskStatusLabel,
} from "./status";

describe("task status model", () => {
  it.each([
    ["pending", true, "Pendente — ainda não começou a rodar"],
    ["running", true, "Em execução"],
    ["awaiting_confirmation", true, "Esperando sua aprovação"],
    ["paused", true, "Pausada"],
    ["background_job", true, "Trabalho em segundo plano em andamento"],
    ["awaiting_worker", true, "Aguardando o Zavo deste computador reconectar — continua sozinha"],
    ["done", false, "Concluída"],
    ["error", false, "Terminou com erro"],
    ["cancelled", false, "Cancelada"],
    ["partial", false, "Executada parcialmente — interrompida antes do fim, não é um erro"],
  ])("%s: busy %s, label %s", (status, busy, label) => {
    expect(isTaskBusy(status)).toBe(busy);
    expect(isTaskTerminal(status)).toBe(!busy);
    expect(taskStatusLabel(status)).toBe(label);
  });

  it("covers exactly ten values with the dot colours", () => {
    expect(TASK_STATUSES).toHaveLength(10);
    expect(
      ["running", "awaiting_confirmation", "paused", "done", "error", "partial"].map(
        taskStatusColor,
      ),
    ).toEqual(["#f0ab00", "#cca700", "#3794ff", "#89d185", "#f14c4c", "#e2985c"]);
    // the theme variable that exists in both themes
    expect(taskStatusColor("pending")).toBe("var(--description-foreground)");
  });

  it.each(["finished", "", "toString", "DONE"])("raises for the unknown value %j", (status) => {
    const text = `TaskStatus não coberto por isTaskBusy/isTaskTerminal: ${status}`;
    expect(() => isTaskBusy(status)).toThrow(text);
    expect(() => isTaskTerminal(status)).toThrow(text);
    expect(() => taskStatusLabel(status)).toThrow(text);
  });
});
