// Puts the file viewer into the workspace, for the previewed file.
import { useAppStore } from "../../core/store";
import { workbenchSlots } from "../../core/workbench/slots";
import { FileViewer } from "./FileViewer";

function PreviewedFile() {
  const preview = useAppStore((s) => s.preview);
  return preview?.kind === "file" ? <FileViewer file={preview.file} /> : null;
}

workbenchSlots.FileViewer = PreviewedFile;
