export { CaptureButton, ProcedureCapture } from "./ProcedureCapture";
