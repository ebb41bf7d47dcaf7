// One staged change for the user to decide: what it is, what it will do, and
// the buttons that approve, reject or undo it.

import { useEffect, useRef, useState } from "react";
import type { StagedChange } from "../../core/api";
import { Spinner } from "../../core/workbench/Spinner";
import { toolLabel } from "../../core/taskRules/toolLabels";
import { PlanSection } from "../plan/PlanSection";
import { MotiveSection, ScriptSection } from "../plan/TerminalSections";
import {
  calibrationText,
  documentChangesText,
  documentPreview,
  isPlan,
  isShellConfirm,
  isUndoable,
  paramsOf,
  photoPreviews,
  valuePreview,
} from "./preview";
import { StatusPill } from "./StatusPill";
import "../plan/plan.css";
import "./review.css";

export interface ReviewCardProps {
  change: StagedChange;
  resolving: boolean;
  error: string | null;
  onApprove: (text?: string) => void;
  onReject: (text?: string) => void;
  onRevert: () => void;
}

function textField(record: unknown, key: string): string | null {
  if (typeof record !== "object" || record === null) return null;
  const value = (record as Record<string, unknown>)[key];
  return typeof value === "string" ? value : null;
}

export function ReviewCard({
  change,
  resolving,
  error,
  onApprove,
  onReject,
  onRevert,
}: ReviewCardProps) {
  const [comment, setComment] = useState("");
  const errorBox = useRef<HTMLDivElement>(null);
  // a long card keeps its buttons stuck to the bottom: bring the error up to them
  useEffect(() => {
    if (error !== null) errorBox.current?.scrollIntoView?.({ block: "nearest" });
  }, [error]);
  const plan = isPlan(change);
  const shellConfirm = isShellConfirm(change);
  const label = toolLabel(change.tool_name);
  const scopePath = textField(change, "scope_path");
  const motivo = shellConfirm ? (textField(change.detail, "motivo") ?? "") : "";
  // the terminal's commands and the tools that run one (tests, package installs)
  const script =
    change.tool_name === "shell_execute" || shellConfirm
      ? textField(paramsOf(change), "script")
      : null;
  const documentText = documentPreview(change);
  const textChanges = documentChangesText(change);
  const photos = photoPreviews(change);
  const calibration = calibrationText(change);
  const showValues = !plan && !shellConfirm;
  // a file whose encoding cannot hold the new text is written in UTF-8
  const encodingNote = showValues ? textField(change.detail, "aviso_codificacao") : null;
  const note = plan && comment.trim() !== "" ? comment.trim() : undefined;
  const pending = change.status === "pending";
  const undoable = isUndoable(change);

  return (
    <article className="review-card" aria-label={`Revisão: ${label}`}>
      <header className="review-header">
        <strong>{label}</strong>
        {scopePath && <span className="review-path"> · {scopePath}</span>}
        {plan && <span className="badge review-badge">plano</span>}
        {shellConfirm && <span className="badge review-badge">terminal · sem undo</span>}
      </header>
      <div className="review-content">
        {plan && (
          <PlanSection
            planText={textField(change.detail, "plan_text")}
            comment={comment}
            onComment={setComment}
            disabled={resolving}
          />
        )}
        {motivo.trim() !== "" && <MotiveSection motivo={motivo} />}
        {script !== null && <ScriptSection script={script} />}
        {documentText !== null && (
          <div className="review-section">
            <strong>Conteúdo real a ser gravado:</strong>
            <pre className="review-block review-document" tabIndex={0}>
              {documentText}
            </pre>
          </div>
        )}
        {photos.length > 0 && (
          <div className="review-section">
            <strong>{photos.length === 1 ? "Prévia da cópia:" : "Prévia das cópias:"}</strong>
            <div className={photos.length > 1 ? "review-photos several" : "review-photos"}>
              {photos.map((photo, i) => (
                <img
                  key={`${photo.name}-${i}`}
                  className="review-photo"
                  src={photo.source}
                  alt={`Prévia de ${photo.name || "uma cópia"}`}
                  title={photo.name}
                />
              ))}
            </div>
          </div>
        )}
        {textChanges !== null && (
          <div className="review-section">
            <strong>O que muda no texto:</strong>
            <pre className="review-block review-document" tabIndex={0}>
              {textChanges}
            </pre>
          </div>
        )}
        {calibration !== null && (
          <div className="review-section">
            <strong>Calibração dos eixos (confira antes de aprovar):</strong>
            <pre className="review-block review-document" tabIndex={0}>
              {calibration}
            </pre>
          </div>
        )}
        {encodingNote && (
          <div className="review-info" role="note">
            <i className="codicon codicon-warning" aria-hidden="true" />
            <span>Atenção: {encodingNote}.</span>
          </div>
        )}
        {showValues && (
          <div className="review-values">
            <pre className="review-value removed" tabIndex={0}>
              Antes: {valuePreview(change.before, "before")}
            </pre>
            <pre className="review-value inserted" tabIndex={0}>
              Depois: {valuePreview(change.after, "after")}
            </pre>
          </div>
        )}
        {error !== null && (
          <div ref={errorBox} className="review-error" role="alert">
            <i className="codicon codicon-error" aria-hidden="true" />
            <span>{error}</span>
          </div>
        )}
      </div>
      <footer className="review-actions">
        {pending && (
          <>
            <button
              type="button"
              className="btn"
              disabled={resolving}
              onClick={() => onApprove(note)}
            >
              {resolving ? <Spinner /> : <i className="codicon codicon-check" aria-hidden="true" />}
              {resolving ? "Executando…" : "Aprovar"}
            </button>
            <button
              type="button"
              className="btn destrutivo"
              disabled={resolving}
              onClick={() => onReject(note)}
            >
              <i className="codicon codicon-close" aria-hidden="true" />
              Rejeitar
            </button>
          </>
        )}
        {undoable && (
          <button type="button" className="btn secondary" disabled={resolving} onClick={onRevert}>
            <i className="codicon codicon-discard" aria-hidden="true" />
            Desfazer (undo)
          </button>
        )}
        <span className="review-actions-spacer" />
        <StatusPill status={change.status} />
      </footer>
    </article>
  );
}
