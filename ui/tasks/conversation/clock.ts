// Clock texts of the conversation: hh:mm for today, dd/mm hh:mm otherwise,
// nothing for a missing or unreadable time stamp.

const pad = (n: number) => String(n).padStart(2, "0");

export function clockTime(stamp: string | null | undefined, now: Date = new Date()): string {
  if (!stamp) return "";
  const date = new Date(stamp);
  if (Number.isNaN(date.getTime())) return "";
  const time = `${pad(date.getHours())}:${pad(date.getMinutes())}`;
  const today =
    date.getFullYear() === now.getFullYear() &&
    date.getMonth() === now.getMonth() &&
    date.getDate() === now.getDate();
  return today ? time : `${pad(date.getDate())}/${pad(date.getMonth() + 1)} ${time}`;
}
