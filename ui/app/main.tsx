// Start-up, in order: freeze diagnostics, clients (with the stored token),
// store, channel bootstrap, host marker, workbench prefetch, root view and,
// beside it, the update prompt.
import "../core/diagnostics/install";
import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { isInsideHost } from "../core/host/bridge";
import { appStore } from "../core/store";
import { createChannelBootstrap } from "../core/startup/channel";
import { RootView } from "../core/startup/RootView";
import { UpdateModal } from "../core/startup/UpdateModal";
import { LazyWorkbench, loadWorkbench } from "./LazyWorkbench";
import { CompletionScreen } from "../settings/account/CompletionScreen";
import { SignInScreen } from "../settings/account/SignInScreen";

createChannelBootstrap().attach(appStore);

if (isInsideHost()) document.documentElement.classList.add("desktop-app");

// A stored session most likely opens the workbench: fetch it while the
// session is checked. Otherwise the first focus on the sign-in screen starts
// the download, and the typing hides it.
const prefetchWorkbench = () => void loadWorkbench().catch(() => undefined);
if (appStore.getState().token) prefetchWorkbench();
else document.addEventListener("focusin", prefetchWorkbench, { once: true });

const screens = {
  SignIn: SignInScreen,
  Completion: CompletionScreen,
  Workbench: LazyWorkbench,
};

// The first screen renders while this script runs, not in a task queued after
// it, so that it is already there for the page's first paint.
const root = document.getElementById("root");
if (root) {
  const reactRoot = createRoot(root);
  flushSync(() =>
    reactRoot.render(
      <StrictMode>
        <RootView screens={screens} />
        <UpdateModal />
      </StrictMode>,
    ),
  );
}
