// Fills the side bar the gear button opens. In package mode the service
// supplies the models, so only the working mode is offered; otherwise the
// model profiles come first, then the sections that depend on them.
import { useAppStore } from "../../core/store";
import { sidebarViews } from "../../core/workbench/slots";
import { ComponentsSection } from "../components/ComponentsSection";
import { PackageView } from "../package/PackageView";
import "../settings.css";
import { HardwareSection } from "../team/HardwareSection";
import { TeamRolesSection } from "../team/TeamRolesSection";
import { VisionSection } from "../vision/VisionSection";
import { ProfilesView } from "./ProfilesView";

function SettingsSlot() {
  const modoPacote = useAppStore((s) => s.modoPacote);
  const profiles = useAppStore((s) => s.modelProfiles);
  if (modoPacote === true) return <PackageView />;
  return (
    <ProfilesView>
      <HardwareSection />
      <ComponentsSection />
      <TeamRolesSection profiles={profiles} />
      <VisionSection profiles={profiles} />
    </ProfilesView>
  );
}

sidebarViews.settings = SettingsSlot;
