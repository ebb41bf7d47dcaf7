// Where images and PDF pages are read, as the cloud service keeps it.

import type { VisionActions, VisionMode } from "./contract";
import type { StoreContext } from "./context";

const MODES: readonly string[] = ["local", "ask", "cloud"];

export function visionActions({ deps }: StoreContext): VisionActions {
  const api = deps.cloudApi;
  return {
    async getVisionRouting() {
      const routing = await api.getVisionRouting();
      return {
        mode: MODES.includes(routing.mode) ? (routing.mode as VisionMode) : "local",
        cloud_profile_id: routing.cloud_profile_id ?? null,
        local_model: routing.local_model ?? null,
        local_base_url: routing.local_base_url ?? null,
      };
    },
    async setVisionRouting(mode, cloudProfileId) {
      await api.setVisionRouting(mode, cloudProfileId);
    },
    async setVisionRoutingLocal(localModel, localBaseUrl) {
      await api.setVisionRoutingLocal(localModel, localBaseUrl);
    },
  };
}
