// Puts the model profile settings into the side bar the gear button opens.
import { sidebarViews } from "../../core/workbench/slots";
import { ProfilesView } from "./ProfilesView";

sidebarViews.settings = ProfilesView;
