// The WordprocessingML namespace and its attributes, shared by the document
// reader and its style lookup.

export const W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

export function wAttr(element: Element | null, name: string): string | null {
  if (!element) return null;
  return element.getAttributeNS(W, name) ?? element.getAttribute(`w:${name}`);
}
