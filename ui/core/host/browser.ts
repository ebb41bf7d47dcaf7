// Opens an address in the system browser through the host's shell-open
// command; outside the host (or when it fails) the web view opens a window.

export async function openInBrowser(url: string): Promise<void> {
  try {
    const { openUrl } = await import("./opener");
    await openUrl(url);
  } catch {
    window.open(url, "_blank");
  }
}
