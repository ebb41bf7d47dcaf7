// What the account menu shows for a user: initials and a name.

export function initialsOf(displayName: string | null | undefined, email: string): string {
  const source = displayName?.trim() ? displayName : email;
  return source
    .split(/[\s@._-]+/)
    .filter((piece) => piece !== "")
    .slice(0, 2)
    .map((piece) => piece[0].toUpperCase())
    .join("");
}

export function shownName(displayName: string | null | undefined, email: string): string {
  return displayName?.trim() ? displayName : email.split("@")[0];
}
