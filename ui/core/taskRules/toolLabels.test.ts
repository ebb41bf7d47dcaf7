import { describe, expect, it } from "vitest";
import { toolActivity, toolLabel } from "./toolLabels";

describe("tool labels", () => {
  it.each([
    ["file_read", "lendo arquivo", "Lendo arquivo"],
    ["pdf_ocr", "lendo PDF", "Lendo PDF"],
    ["audio_transcribe", "transcrevendo áudio", "Transcrevendo áudio"],
    ["consultar_reforco", "consultando o reforço", "Consultando o reforço"],
    ["unknown_tool", "processando", "Processando"],
    ["", "processando", "Processando"],
    [undefined, "processando", "Processando"],
    // inherited object keys are not tools
    ["toString", "processando", "Processando"],
    ["__proto__", "processando", "Processando"],
  ])("%s reads %s / %s", (name, inline, alone) => {
    expect(toolActivity(name)).toBe(inline);
    expect(toolLabel(name)).toBe(alone);
  });
});
