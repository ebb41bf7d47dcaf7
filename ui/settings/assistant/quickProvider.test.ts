import { describe, expect, it } from "vitest";
import { canTest, emptyForm, fieldsShown } from "../profiles/profileForm";
import { canSend, chooseProvider, QUICK_PROVIDERS, quickFields } from "./quickProvider";

describe("quick provider form over the profile form", () => {
  it.each(QUICK_PROVIDERS.map((p) => [p.id, p] as const))(
    "%s asks for a key exactly when the profile form does",
    (_id, provider) => {
      const { profile } = chooseProvider(provider.id);
      expect(fieldsShown(profile.wire_format).apiKey).toBe(provider.needsKey);
      expect([profile.wire_format, profile.base_url, profile.label]).toEqual([
        provider.wire_format,
        provider.base_url,
        provider.label,
      ]);
    },
  );

  it.each([
    ["no entry", "", { model: "m", base_url: "https://x", api_key: "k" }, false],
    ["glm complete", "glm", { api_key: "k" }, true],
    ["glm with a blank key", "glm", { api_key: "  " }, false],
    ["outro without URL", "outro", { model: "m", api_key: "k" }, false],
    ["ollama without a key", "ollama", { model: "llama3" }, true],
    ["ollama with a blank model", "ollama", { model: " " }, false],
  ])("%s: can send is %s", (_name, id, typed, expected) => {
    const chosen = chooseProvider(id);
    const form = { ...chosen, profile: { ...chosen.profile, ...typed } };
    expect(canSend(form)).toBe(expected);
    // a chosen entry sends exactly when the profile form could test
    if (form.provider) expect(canSend(form)).toBe(canTest(form.profile));
  });

  it.each([
    [
      "trimmed fields",
      { label: " Meu ", base_url: " https://x ", model: " m ", api_key: " k " },
      { label: "Meu", base_url: "https://x", model: "m", api_key: "k" },
    ],
    [
      "blank key and name as null",
      { label: "  ", base_url: "https://x", model: "m", api_key: " " },
      { label: null, base_url: "https://x", model: "m", api_key: null },
    ],
  ])("sends %s", (_name, typed, sent) => {
    expect(quickFields({ ...emptyForm(), wire_format: "anthropic", ...typed })).toEqual({
      wire_format: "anthropic",
      ...sent,
    });
  });
});
