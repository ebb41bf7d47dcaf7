// Probes of a model profile: connection tests and model discovery. Their
// answers belong to the view that asked, so nothing here touches the state;
// a failed call comes back as a failed answer in the same shape.

import type { ModelDiscovery, ProfileActions, ProfileProbe, ProfileTestResult } from "./contract";
import { messageOf, type StoreContext } from "./context";

const failedTest = (err: unknown): ProfileTestResult => ({
  ok: false,
  response: "",
  error: messageOf(err),
});

export function profileActions({ deps }: StoreContext): ProfileActions {
  const api = deps.cloudApi;
  return {
    async testModelProfile(probe: ProfileProbe) {
      try {
        return await api.testModelProfile(
          probe.wire_format,
          probe.base_url,
          probe.model,
          probe.api_key,
        );
      } catch (err) {
        return failedTest(err);
      }
    },
    async testSavedModelProfile(id) {
      try {
        return await api.testSavedModelProfile(id);
      } catch (err) {
        return failedTest(err);
      }
    },
    async discoverModels(wire_format, base_url, api_key) {
      try {
        const found: ModelDiscovery = await api.discoverModels(wire_format, base_url, api_key);
        return { models: found.models ?? [], error: found.error ?? null };
      } catch (err) {
        return { models: [], error: messageOf(err) };
      }
    },
  };
}
