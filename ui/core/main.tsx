// Start-up, in order: freeze diagnostics, clients (with the stored token),
// store, channel bootstrap, host marker, root view.
import "./diagnostics/install";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { isInsideHost } from "./host/bridge";
import { appStore } from "./store";
import { createChannelBootstrap } from "./startup/channel";
import { RootView } from "./startup/RootView";
import { LazyWorkbench } from "./workbench/LazyWorkbench";
import { CompletionScreen } from "../settings/account/CompletionScreen";
import { SignInScreen } from "../settings/account/SignInScreen";
import "../tasks/explorer/register";
import "../tasks/viewer/register";
import "../tasks/activity/register";
import "../tasks/agent/register";
import "../tasks/review/register";

createChannelBootstrap().attach(appStore);

if (isInsideHost()) document.documentElement.classList.add("desktop-app");

const screens = {
  SignIn: SignInScreen,
  Completion: CompletionScreen,
  Workbench: LazyWorkbench,
};

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <RootView store={appStore} screens={screens} />
    </StrictMode>,
  );
}
