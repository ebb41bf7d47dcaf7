// The system the program runs on, as the web engine reports its host. Texts
// that name the system's own programs (its terminal, its shell) follow it.

interface NavigatorWithHints {
  userAgentData?: { platform?: string };
  platform?: string;
  userAgent?: string;
}

export function hostIsWindows(nav: NavigatorWithHints = navigator): boolean {
  const platform = nav.userAgentData?.platform || nav.platform || "";
  if (platform) return /^win/i.test(platform);
  return /\bWindows\b/.test(nav.userAgent ?? "");
}
