// Query strings: values are percent-encoded, empty ones left out, and no `?`
// when nothing is left.

export function query(params: Record<string, string | null | undefined>): string {
  const pairs = Object.entries(params)
    .filter((pair): pair is [string, string] => typeof pair[1] === "string" && pair[1] !== "")
    .map(([key, value]) => `${key}=${encodeURIComponent(value)}`);
  return pairs.length ? `?${pairs.join("&")}` : "";
}

export function jsonBody(fields: Record<string, unknown>): string {
  return JSON.stringify(fields);
}
