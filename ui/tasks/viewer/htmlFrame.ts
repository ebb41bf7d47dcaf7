// An HTML file of the work folder is shown as a document in a frame that
// runs nothing and reaches nothing: the frame's sandbox blocks scripts,
// forms, pop-ups and its own origin, and a content policy placed before
// anything else in the page blocks every request to the network. A
// dashboard the agent wrote needs neither; a page from elsewhere shows its
// text and inline pictures only.

/** What a page shown here may load: its inline styles and data pictures. */
export const FRAME_POLICY =
  "default-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src data:; media-src data:";

const POLICY_META = `<meta http-equiv="Content-Security-Policy" content="${FRAME_POLICY}">`;

/**
 * The page with the policy as its first element. Placed before `<html>`,
 * the parser moves it into the head it opens, so it governs everything the
 * page asks for, whatever the page's own head says.
 */
export function framedDocument(html: string): string {
  const text = html.startsWith("\uFEFF") ? html.slice(1) : html;
  const doctype = /^\s*<!doctype[^>]*>/i.exec(text);
  if (!doctype) return POLICY_META + text;
  const end = doctype[0].length;
  return text.slice(0, end) + POLICY_META + text.slice(end);
}
