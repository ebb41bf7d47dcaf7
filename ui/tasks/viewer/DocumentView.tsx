// A word-processing document: headings, paragraphs with bold and italic runs,
// list items and tables.

import type { CSSProperties, ReactNode } from "react";
import type { DocBlock, Run } from "../readers/types";
import { TableView } from "./TableView";

function RunText({ run }: { run: Run }) {
  let node: ReactNode = run.text;
  if (run.italic) node = <em>{node}</em>;
  if (run.bold) node = <strong>{node}</strong>;
  return node;
}

function Paragraph({ block }: { block: Extract<DocBlock, { kind: "paragraph" }> }) {
  const runs = block.runs.map((run, i) => <RunText key={i} run={run} />);
  if (block.level > 0) {
    const Heading = `h${Math.min(block.level, 4)}` as "h1" | "h2" | "h3" | "h4";
    return <Heading>{runs}</Heading>;
  }
  if (block.runs.length === 0) return null;
  if (block.listItem) {
    return (
      <p
        className="doc-list-item"
        data-list-item=""
        data-list-level={block.listLevel}
        style={{ "--list-level": block.listLevel } as CSSProperties}
      >
        {"• "}
        {runs}
      </p>
    );
  }
  return <p>{runs}</p>;
}

export function DocumentView({ blocks }: { blocks: DocBlock[] }) {
  return (
    <div className="document-view">
      {blocks.map((block, i) =>
        block.kind === "table" ? (
          <TableView key={i} sheet={{ name: "", rows: block.rows, cut: false }} />
        ) : (
          <Paragraph key={i} block={block} />
        ),
      )}
    </div>
  );
}
