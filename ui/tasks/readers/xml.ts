// Small helpers over the browser's XML parser.

export function parseXml(text: string): Document {
  return new DOMParser().parseFromString(text, "application/xml");
}

export function isBroken(doc: Document): boolean {
  return doc.getElementsByTagName("parsererror").length > 0;
}

/** Direct child elements with this local name, in any namespace unless one is given. */
export function childElements(parent: Element, localName: string, ns?: string): Element[] {
  const out: Element[] = [];
  for (let child = parent.firstElementChild; child; child = child.nextElementSibling) {
    if (child.localName === localName && (ns === undefined || child.namespaceURI === ns)) {
      out.push(child);
    }
  }
  return out;
}

export function firstChild(parent: Element, localName: string, ns?: string): Element | null {
  for (let child = parent.firstElementChild; child; child = child.nextElementSibling) {
    if (child.localName === localName && (ns === undefined || child.namespaceURI === ns)) {
      return child;
    }
  }
  return null;
}

/** The concatenated text of every descendant with this local name. */
export function joinedText(parent: Element | Document, localName: string, ns = "*"): string {
  let text = "";
  const found = parent.getElementsByTagNameNS(ns, localName);
  for (let i = 0; i < found.length; i++) text += found[i].textContent ?? "";
  return text;
}
