import { describe, expect, it } from "vitest";
import { toolActivity } from "../../core/taskRules/toolLabels";
import CATALOGUE from "./catalogue.json";
import { MODULES } from "./catalogue";

// The catalogue file is shared with the agent engine, which lists each
// module's tools to the model: every tool named there is one the activity
// can name too, and the toolbox reads the same file.
describe("module catalogue file", () => {
  it("names only tools with an activity label", () => {
    for (const module of CATALOGUE) {
      for (const tool of module.tools) {
        expect(toolActivity(tool), `${module.id}: ${tool}`).not.toBe("processando");
      }
    }
  });

  it("is what the toolbox shows", () => {
    expect(MODULES.map((m) => m.id)).toEqual(CATALOGUE.map((m) => m.id));
    expect(MODULES.find((m) => m.id === "forms")?.templates).toEqual([
      {
        label: "Preencher laudo a partir de dados",
        text: "Preencha o laudo <template.docx> com os dados de <fonte>.",
      },
    ]);
  });
});
