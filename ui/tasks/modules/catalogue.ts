// The agent's modules: families of work, each with ready-made requests whose
// "<…>" runs are slots for the user to fill. The identifier travels with the
// task as `module_id`. The catalogue itself is catalogue.json, which the
// agent engine embeds too (its `catalogo` tool, with each module's tools),
// so the model reads the same texts the toolbox shows.

import CATALOGUE from "./catalogue.json";

export interface ModuleTemplate {
  label: string;
  text: string;
}

export interface AgentModule {
  id: string;
  title: string;
  icon: string;
  onAtStart: boolean;
  description: string;
  templates: ModuleTemplate[];
}

export const MODULES: AgentModule[] = CATALOGUE;

/** The switches every fresh toolbox starts from. */
export const initialSwitches = (): Record<string, boolean> =>
  Object.fromEntries(MODULES.map((m) => [m.id, m.onAtStart]));

const PREVIEW_CHARS = 200;

/** A procedure's card shows the start of its script, line breaks kept. */
export const scriptPreview = (script: string) =>
  script.length > PREVIEW_CHARS ? `${script.slice(0, PREVIEW_CHARS)}…` : script;
