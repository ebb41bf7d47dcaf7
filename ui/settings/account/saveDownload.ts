// Hands binary data to the web view as a download under a file name.

export function saveDownload(data: Blob, fileName: string): void {
  const url = URL.createObjectURL(data);
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  link.rel = "noopener";
  document.body.appendChild(link);
  link.click();
  link.remove();
  // the download has taken the data by the next turns of the event loop
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

/** "zavo-meus-dados-2026-12-31.zip" for the day of `now`, in local time. */
export function exportFileName(now: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `zavo-meus-dados-${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}.zip`;
}
