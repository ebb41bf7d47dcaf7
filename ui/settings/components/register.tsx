// Puts the scanned-document reading prompt into the status bar.
import { workbenchSlots } from "../../core/workbench/slots";
import { OcrPrompt } from "./OcrPrompt";

workbenchSlots.VisionPrompt = OcrPrompt;
