// Puts the set-up assistant into the side bar the light-bulb button opens.
import { sidebarViews } from "../../core/workbench/slots";
import { AssistantView } from "./AssistantView";

sidebarViews.assistant = AssistantView;
