// Puts the model profile settings into the side bar the gear button opens.
// In package mode the service supplies the models, so no profile is shown.
import { useAppStore } from "../../core/store";
import { sidebarViews } from "../../core/workbench/slots";
import { ProfilesView } from "./ProfilesView";

function SettingsSlot() {
  const modoPacote = useAppStore((s) => s.modoPacote);
  if (modoPacote === true) return <section className="slot-empty" aria-label="Configurações" />;
  return <ProfilesView />;
}

sidebarViews.settings = SettingsSlot;
